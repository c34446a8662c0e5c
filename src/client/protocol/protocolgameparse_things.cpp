// The records that describe things inside server messages: positions, items, creatures, outfits, speech
// texts and references to things already on the map.
#include <client/protocol/protocolgame.h>

#include <client/appearance/thingtypemanager.h>
#include <client/session/game.h>
#include <client/world/creature.h>
#include <client/world/item.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>
#include <client/world/monster.h>
#include <client/world/npc.h>
#include <client/world/player.h>
#include <client/world/statictext.h>

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

namespace {

// The first 16-bit value of a thing selects its decoder in readThing. The codes 96 to 99 are
// therefore not usable as item ids there. CreatureReference is no record code: getMappedThing
// compares it with an x coordinate.
enum ThingCode : uint16_t {
    SpeechTextCode = 96,
    UnknownCreatureCode = 97,
    KnownCreatureCode = 98,
    CreatureTurnCode = 99,
    CreatureReference = 65535,
};

// The values match the kind byte sent above protocol 909, and kindOfId returns the same ones, so
// getCreature can treat both sources alike.
enum CreatureKind : int { KindPlayer = 0, KindMonster = 1, KindNpc = 2 };

// Before protocol 910 the id range tells the kind.
int kindOfId(uint32_t id)
{
    if(id >= 0x10000000 && id <= 0x3FFFFFFF)
        return KindPlayer;
    if(id >= 0x40000000 && id <= 0x7FFFFFFF)
        return KindMonster;
    // Reached by ids below 0x10000000 and from 0x80000000 up.
    return KindNpc;
}

bool feature(int number)
{
    return g_game.getFeature(Krc::GameFeature(number));
}

// Index into the 6 × 6 × 6 colour cube; 0 and 216 up are black.
Color speechColor(int index)
{
    if(index < 1 || index > 215)
        return Color(0.0f, 0.0f, 0.0f, 1.0f);
    // The three base 6 digits of the index give the channels in steps of 51. Index 100 gives 100 /
    // 36 = 2, so red 102; 100 / 6 % 6 = 4, so green 204; 100 % 6 = 4, so blue 204. The integer
    // division has to come before the multiplication, as it drops the remainder.
    return Color(static_cast<float>(index / 36 * 51) / 255.0f, static_cast<float>(index / 6 % 6 * 51) / 255.0f,
                 static_cast<float>(index % 6 * 51) / 255.0f, 1.0f);
}

// The companion an item record may carry; few items do.
void readCritter(const InputMessagePtr& msg, Item& item)
{
    Item::Critter critter;
    critter.name = msg->getString();
    critter.sex = msg->getU8();
    critter.level = msg->getU8();
    critter.outfit = msg->getU16();
    critter.techniques = msg->getString();
    critter.addon = msg->getU16();
    critter.addonName = msg->getString();
    critter.hitPoints = msg->getU16();
    // Two bytes are consumed and the low 8 bits are kept: 300 becomes 44.
    critter.colorOrder = static_cast<uint8_t>(msg->getU16());
    critter.allAddons = msg->getString();
    item.setCritter(critter);
}

// The rest of an item record after its id; the appearance tells which count fields follow.
ItemPtr readItem(const InputMessagePtr& msg, int id)
{
    const ItemPtr item = Item::create(id);
    // Without a valid item there is no appearance to tell the length of the record, so reading
    // cannot go on.
    if(item->getId() == 0)
        stdext::throw_exception(stdext::format("unable to create item with invalid id %d", id));

    // Dropped, but it has to be consumed or the count would be read from the wrong place. The
    // animation byte below is treated the same way.
    if(feature(41))
        msg->getU8();
    const ThingType* type = item->rawGetThingType();
    // The first match decides: a type that is both stackable and a fluid container reads one
    // 16-bit count. If the loaded appearances disagree with the server's, the wrong number of
    // bytes is read and the rest of the message is out of step.
    if(type->hasAttr(ThingAttrStackable))
        item->setCount(msg->getU16());
    else if(type->hasAttr(ThingAttrFluidContainer) || type->hasAttr(static_cast<ThingAttr>(11)) ||
            type->hasAttr(ThingAttrFeatureFlag))
        item->setCount(msg->getU8());
    if(feature(15) && type->getAnimationPhases() > 1)
        msg->getU8();

    // This flag and the colour order are read for every item. With the 2 byte id they make 5
    // bytes, the smallest item, which parseAddCritters counts on.
    if(msg->getU8() == 1)
        readCritter(msg, *item);
    item->setColorOrder(msg->getU16());
    return item;
}

// Everything a creature record carries after its head, read before anything is applied.
struct CreatureBody {
    uint8_t healthPercent = 0;
    uint8_t direction = 0;
    Light light;
    uint16_t speed = 0;
    uint8_t skull = 0;
    uint8_t shield = 0;
    uint8_t emblem = 0;
    uint8_t greyBalls = 0;
    uint8_t balls = 0;
    uint32_t medals = 0;
    bool highlightedBall = false;
    bool nameMarked = false;
    uint8_t nameMark = 0;
    bool summon = false;
    uint16_t colorOrder = 0;
    uint16_t bottomAura = 0;
    uint16_t topAura = 0;
    // Keeps a byte that was not sent apart from one that was sent as 0; the two lead to opposite
    // passable states in getCreature.
    bool hasUnpassable = false;
    bool unpassable = false;
};

}

// Takes 5 bytes. The three locals fix the order of the reads, which constructor arguments would
// leave open.
Position ProtocolGame::getPosition(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    return Position(x, y, z);
}

ThingPtr ProtocolGame::getThing(const InputMessagePtr& msg)
{
    return readThing(msg, msg->getU16());
}

// Works on a code that has already been read. Creature and speech text codes go to their own
// readers, and what remains is taken as an item id. An item read here has two offset bytes after
// its record, which getItem does not read.
ThingPtr ProtocolGame::readThing(const InputMessagePtr& msg, int code)
{
    if(code == 0)
        stdext::throw_exception("invalid thing id");
    if(code == UnknownCreatureCode || code == KnownCreatureCode || code == CreatureTurnCode)
        return getCreature(msg, code);
    if(code == SpeechTextCode)
        return getStaticText(msg);
    const ItemPtr item = readItem(msg, code);
    // The cast makes the offsets signed: 252 becomes -4.
    const auto offsetX = static_cast<int8_t>(msg->getU8());
    const auto offsetY = static_cast<int8_t>(msg->getU8());
    item->setDrawOffset(Point(offsetX, offsetY));
    return item;
}

// Finds something on the target map instead of reading a new record. An x of 65535 announces a
// creature id, otherwise y, z and a stack position follow. Both forms take 6 bytes.
ThingPtr ProtocolGame::getMappedThing(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    if(x == CreatureReference)
        return m_targetMap->getCreatureById(msg->getU32());
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const uint8_t stackPos = msg->getU8();
    return m_targetMap->getThing(Position(x, y, z), stackPos);
}

// An id of 0 means that the id is still in the message; a caller that has read it already passes
// it in.
ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, int id)
{
    if(id == 0)
        id = msg->getU16();
    return readItem(msg, id);
}

// Reads one of three records: a turn, a creature the target map knows, or a new one. The last two
// differ in the head that finds or makes the creature and share the long body after it. Returns
// null for a turn of a missing creature and for a new one of invalid kind, and throws for a known
// one that is missing.
CreaturePtr ProtocolGame::getCreature(const InputMessagePtr& msg, int type)
{
    if(type == 0)
        type = msg->getU16();

    if(type == CreatureTurnCode) {
        const uint32_t id = msg->getU32();
        const CreaturePtr creature = m_targetMap->getCreatureById(id);
        if(!creature)
            logServerError("invalid creature", __PRETTY_FUNCTION__);
        // Read even when the creature is missing. The length of a turn record does not depend on
        // the creature, so the message can stay in step.
        const auto direction = static_cast<Krc::Direction>(msg->getU8());
        if(creature)
            creature->turn(direction);
        if(g_game.getProtocolVersion() > 952) {
            const bool unpassable = msg->getU8() != 0;
            if(creature)
                creature->setPassable(!unpassable);
        }
        return creature;
    }
    if(type != UnknownCreatureCode && type != KnownCreatureCode)
        stdext::throw_exception("invalid creature opcode");

    CreaturePtr creature;
    if(type == KnownCreatureCode) {
        const uint32_t id = msg->getU32();
        creature = m_targetMap->getCreatureById(id);
        if(!creature) {
            // Without the creature there is no telling whether its record ends with the NPC byte: the rest of
            // the frame cannot be read in step.
            logServerError("server said that a creature is known, but it's not", __PRETTY_FUNCTION__);
            throw OutOfStep(stdext::format("known-creature record for unknown creature %d", id));
        }
    } else {
        // The first id names a creature to remove from the map, the second the one that this
        // record describes.
        m_targetMap->removeCreatureById(msg->getU32());
        const uint32_t id = msg->getU32();
        // An object that already has this id must leave the map before addCreature enters the
        // creature of this record under it.
        if(const CreaturePtr known = m_targetMap->getCreatureById(id))
            m_targetMap->removeThing(known);
        const int kind = g_game.getProtocolVersion() > 909 ? msg->getU8() : kindOfId(id);
        const std::string name = g_game.formatCreatureName(msg->getString());

        // The existing object is reused, so that m_localPlayer and the map refer to one and the
        // same creature.
        if(m_localPlayer && id == m_localPlayer->getId())
            creature = m_localPlayer;
        else if(kind == KindPlayer) {
            // While its id is still 0, the local player is recognised by name. setId below then
            // gives it the id, and later records match by id. The name compared here has been
            // through formatCreatureName.
            if(m_localPlayer && m_localPlayer->getId() == 0 && m_localPlayer->getName() == name)
                creature = m_localPlayer;
            else
                creature = CreaturePtr(new Player);
        } else if(kind == KindMonster)
            creature = CreaturePtr(new Monster);
        else if(kind == KindNpc)
            creature = CreaturePtr(new Npc);
        else
            logServerError("creature type is invalid", __PRETTY_FUNCTION__);

        // An invalid kind leaves the creature null. The shared body is still read below, and then
        // null is returned.
        if(creature) {
            creature->setId(id);
            creature->setName(name);
            m_targetMap->addCreature(creature);
        }
    }

    CreatureBody body;
    body.healthPercent = msg->getU8();
    body.direction = msg->getU8();
    const Outfit outfit = getOutfit(msg);
    body.light.intensity = msg->getU8();
    body.light.color = msg->getU8();
    body.speed = msg->getU16();
    body.skull = msg->getU8();
    body.shield = msg->getU8();
    body.emblem = msg->getU8();
    body.greyBalls = msg->getU8();
    body.balls = msg->getU8();
    body.medals = msg->getU32();
    body.highlightedBall = msg->getU8() == 1;
    body.nameMarked = msg->getU8() == 1;
    body.nameMark = msg->getU8();
    body.summon = msg->getU8() == 1;
    body.colorOrder = msg->getU16();
    body.bottomAura = msg->getU16();
    body.topAura = msg->getU16();
    // The record has this byte just for NPCs, so the class of the object decides how many bytes
    // are read.
    if(creature && creature->isNpc())
        static_cast<Npc*>(creature.get())->setNpcType(msg->getU8());
    // Feature 41 adds 4 bytes that are consumed and not used.
    if(feature(41)) {
        msg->getU8();
        msg->getU8();
        msg->getU16();
    }
    if(g_game.getProtocolVersion() > 853) {
        body.hasUnpassable = true;
        body.unpassable = msg->getU8() != 0;
    }
    if(!creature)
        return nullptr;

    creature->setHealthPercent(body.healthPercent);
    creature->setDirection(static_cast<Krc::Direction>(body.direction));
    creature->setOutfit(outfit);
    creature->setSpeed(body.speed);
    creature->setSkull(body.skull);
    creature->setShield(body.shield);
    // Passable needs both that the byte was sent and that it was 0. Up to protocol 853 there is no
    // such byte, and the creature is set as not passable.
    creature->setPassable(body.hasUnpassable && !body.unpassable);
    creature->setLight(body.light);
    creature->setEmblem(body.emblem);
    // The first full record of the local player marks it as known; later ones leave the mark as it
    // is.
    if(creature == m_localPlayer && !m_localPlayer->isKnown())
        m_localPlayer->setKnown(true);
    creature->setDuelBalls(body.greyBalls, body.balls);
    creature->setMedals(body.medals);
    creature->setDuelActiveBall(body.highlightedBall);
    creature->setNameMarked(body.nameMarked);
    creature->setNameMark(body.nameMark);
    creature->setSummon(body.summon);
    creature->setColorOrder(body.colorOrder);
    creature->set_bottom_aura_id(body.bottomAura);
    creature->set_top_aura_id(body.topAura);
    // The creature has to be on g_map, so one placed on another target map raises no event. It
    // runs last, when the handler can see the new values.
    if(g_game.getOwnCritter() == creature && creature->getMap() == &g_map)
        g_lua.callGlobalField("g_game", "onBattlemodeCreatureAppear");
    return creature;
}

// A look type other than 0 is a creature look with colours; 0 announces an item or effect look
// instead. Ids the client does not have are replaced and do not throw, so the record is read to
// its end and the message stays in step.
Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg)
{
    Outfit outfit;
    int lookType = feature(42) ? msg->getU16() : msg->getU8();
    if(lookType != 0) {
        outfit.setCategory(ThingCategoryCreature);
        const int head = msg->getU8();
        const int body = msg->getU8();
        const int legs = msg->getU8();
        const int feet = msg->getU8();
        const int addons = feature(44) ? msg->getU8() : 0;
        // Valid ids end one below the count: with 500 types, 499 passes and 500 becomes 0. The
        // value 65535 also becomes 0 but is not logged. Colours and addons are kept in either
        // case.
        if(lookType >= static_cast<int>(g_things.getThingTypeCount(ThingCategoryCreature))) {
            if(lookType != 65535)
                logServerError(stdext::format("invalid outfit looktype %d", lookType), __PRETTY_FUNCTION__,
                               "invalid outfit looktype");
            lookType = 0;
        }
        outfit.setId(lookType);
        outfit.setHead(head);
        outfit.setBody(body);
        outfit.setLegs(legs);
        outfit.setFeet(feet);
        outfit.setAddons(addons);
    } else {
        const int itemLook = msg->getU16();
        // Three bytes follow the item id; they are consumed without being used.
        msg->getU8();
        msg->getU16();
        outfit.setId(0);
        // An item id of 0 selects effect 13. An id beyond the loaded item types is logged and
        // replaced by 0, but stays in the item category.
        if(itemLook == 0) {
            outfit.setCategory(ThingCategoryEffect);
            outfit.setAuxId(13);
        } else if(itemLook < static_cast<int>(g_things.getThingTypeCount(ThingCategoryItem))) {
            outfit.setCategory(ThingCategoryItem);
            outfit.setAuxId(itemLook);
        } else {
            logServerError(stdext::format("invalid outfit looktypeex %d", itemLook), __PRETTY_FUNCTION__,
                           "invalid outfit looktypeex");
            outfit.setCategory(ThingCategoryItem);
            outfit.setAuxId(0);
        }
    }
    // The mount follows both forms of the look, so it is read after the branches join.
    if(feature(12))
        outfit.setMount(msg->getU16());
    return outfit;
}

// The record holds the colour index, the font and the text, in that order. An index outside 1 to
// 215 gives black text through speechColor.
StaticTextPtr ProtocolGame::getStaticText(const InputMessagePtr& msg, int)
{
    const int color = msg->getU8();
    const std::string font = msg->getString();
    const std::string text = msg->getString();
    StaticTextPtr staticText(new StaticText);
    staticText->setText(text);
    staticText->setFont(font);
    staticText->setColor(speechColor(color));
    return staticText;
}
