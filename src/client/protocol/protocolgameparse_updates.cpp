// Piecewise changes between map descriptions: things added to, replaced on and removed from tiles, creatures
// moving, the properties of known creatures and items, the camera target and the boss bar.
#include <client/protocol/protocolgame.h>

#include <client/session/game.h>
#include <client/world/creature.h>
#include <client/world/item.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>
#include <client/world/tile.h>

#include <framework/core/logger.h>
#include <framework/core/loglimiter.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/format.h>

#include <algorithm>

namespace {

constexpr int64_t WarningWindowMillis = 60000;
constexpr uint32_t WarningsPerWindow = 3;
// Exceeding this only produces an error line. parseTrappers still reads every entry the count byte
// announces.
constexpr int MaxTrappers = 8;
// Colours past the fourth are taken off the message but not applied.
constexpr int ShaderColorSlots = 4;

// Session protocols whose map has fallen out of step would warn on every message: at most three warnings a
// minute, shared by all of them, and the number held back when the next minute opens.
void warnStreamRateLimited(const std::string& warning)
{
    // A function-local static is built on the first call and then kept, so connections that come
    // and go draw on the same allowance.
    static LogLimiter limiter(WarningsPerWindow, WarningWindowMillis);
    limiter.log(Fw::LogWarning, "[stream] parseCreatureMove warnings", warning);
}

}

// With a null kind the message text itself takes the place of the kind, so a caller whose text
// varies can pass a fixed kind beside it.
void ProtocolGame::logServerError(const std::string& message, const char* prettyFunction, const char* kind)
{
    m_serverErrors.log(Fw::LogError, kind ? kind : message, message, prettyFunction);
}

// What to do when a message names a thing the map does not hold. The main connection asks for a
// fresh map. Any other connection only logs, because asking again would loop. Callers read their
// whole message before coming here.
void ProtocolGame::onUnresolvedReference(const char* handler)
{
    if(isMain()) {
        g_game.requestRefreshMap();
        return;
    }
    warnStreamRateLimited(stdext::format(
        "[stream] %s: reference not found on the session's map - NOT calling requestRefreshMap (would loop)", handler));
}

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // The stack position byte is read only from version 850 on. At 840 nothing is read and -1 is
    // passed on, at 860 the byte is used. Reading it for an older version would shift everything
    // after it.
    const int stackPos = g_game.getProtocolVersion() >= 850 ? msg->getU8() : -1;
    const ThingPtr thing = getThing(msg);
    m_targetMap->addThing(thing, position, stackPos);
}

// Replaces one thing by another in the same stack slot: look up the old thing, decode the new one,
// note where the old one lies, remove it, then add the new one there.
void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    const ThingPtr old = getMappedThing(msg);
    // Decoded before the check on the old thing, so that a failed lookup still leaves the message
    // read to its end.
    const ThingPtr thing = getThing(msg);
    if(!old) {
        onUnresolvedReference("parseTileTransformThing");
        return;
    }
    // Position and stack slot are taken while the old thing is still on its tile, since the
    // removal below ends that link.
    const Position position = old->getPosition();
    // A creature the map knows but holds on no tile has no stack position: its removal fails below, and the
    // line for it is the limited one.
    const TilePtr tile = old->getTile();
    const int stackPos = tile ? tile->getThingStackPos(old) : -1;
    // The order of the test matters: with a stack position of -1 the removal is not even tried,
    // and the new thing is dropped as well.
    if(stackPos < 0 || !m_targetMap->removeThing(old)) {
        logServerError("unable to remove thing", __PRETTY_FUNCTION__);
        return;
    }
    m_targetMap->addThing(thing, position, stackPos);
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    if(!thing) {
        onUnresolvedReference("parseTileRemoveThing");
        return;
    }
    // A failed removal is logged but does not end the method, so the creature check below still
    // runs.
    if(!m_targetMap->removeThing(thing))
        logServerError("unable to remove thing", __PRETTY_FUNCTION__);
    if(!thing->isCreature())
        return;
    const CreaturePtr creature = CreaturePtr(static_cast<Creature*>(thing.get()));
    // The script hook runs only if all three hold: this connection's map follows the creature, it
    // is the game's own critter, and it belongs to the global map. A session with a map of its own
    // therefore does not trigger it.
    if(m_targetMap->isFollowingCreature(creature) && g_game.getOwnCritter() == creature && creature->getMap() == &g_map)
        g_lua.callGlobalField("g_game", "onBattlemodeCreatureDisappear");
}

// Moves a creature by taking it off its old tile and adding it at the new position. The reference
// and the target position are both read before any check, so that each early return leaves the
// message fully consumed.
void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    // Looks at the next two bytes without consuming them. getMappedThing reads the same bytes
    // again, and the value serves only the warning below.
    const uint16_t peeked = msg->peekU16();
    const ThingPtr thing = getMappedThing(msg);
    const Position newPosition = getPosition(msg);
    if(!thing || !thing->isCreature()) {
        if(isMain())
            g_game.requestRefreshMap();
        else
            warnStreamRateLimited(
                stdext::format("[stream] parseCreatureMove: getMappedThing returned %s (lookup peekX=0x%04x) - NOT "
                               "calling requestRefreshMap (would loop)",
                               thing ? "non-creature" : "null", peeked));
        return;
    }
    const CreaturePtr creature = CreaturePtr(static_cast<Creature*>(thing.get()));
    // Position and tile state are noted before the removal is tried, so that the warning describes
    // the creature as the message found it.
    const Position oldPosition = creature->getPosition();
    const bool hadTile = static_cast<bool>(creature->getTile());
    if(!m_targetMap->removeThing(creature)) {
        logServerError("unable to remove creature", __PRETTY_FUNCTION__);
        if(!isMain())
            warnStreamRateLimited(stdext::format("[stream] parseCreatureMove: m_targetMap->removeThing failed - thing "
                                                 "has %s tile, position=(%d,%d,%d)",
                                                 hadTile ? "a" : "NO", oldPosition.x, oldPosition.y, oldPosition.z));
        return;
    }
    // Called between removal and re-adding, so that it has taken effect by the time addThing puts
    // the creature on its new tile. The message has no stack position for the target, hence the
    // -1.
    creature->allowAppearWalk();
    m_targetMap->addThing(creature, newPosition, -1);
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    // The lookup comes after all fields are read. An unknown id costs one error line, and the next
    // message still starts at the right byte.
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setLight(light);
    else
        logServerError("could not get creature", __PRETTY_FUNCTION__);
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The outfit has to be decoded even for an unknown creature, because its bytes come before the
    // next message.
    const Outfit outfit = getOutfit(msg);
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setOutfit(outfit);
    else
        logServerError("could not get creature", __PRETTY_FUNCTION__);
}

void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t color = msg->getU8();
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->addTimedSquare(color);
    else
        logServerError("could not get creature", __PRETTY_FUNCTION__);
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    const int count = msg->getU8();
    if(count > MaxTrappers)
        logServerError("too many trappers", __PRETTY_FUNCTION__);
    // Runs over the announced count and not over MaxTrappers: a count of 9 logs one error and
    // still reads nine ids. Creatures that are found are left as they are.
    for(int i = 0; i < count; ++i) {
        if(!m_targetMap->getCreatureById(msg->getU32()))
            logServerError("could not get creature", __PRETTY_FUNCTION__);
    }
}

void ProtocolGame::parseColorChange(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t colorOrder = msg->getU16();
    // An unknown creature is passed over without a log line, unlike in the light, outfit and mark
    // handlers.
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setColorOrder(colorOrder);
}

void ProtocolGame::parseCreatureNameStyle(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string color = msg->getString();
    const std::string shader = msg->getString();
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id)) {
        creature->setNameColorHex(color);
        creature->setNameShader(shader);
    }
}

void ProtocolGame::parseCreatureOutfitFx(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string shader = msg->getString();
    const int effect = msg->getU8();
    std::array<float, 5> values{};
    // Five values sent as whole hundredths: 150 becomes 1.5, and the largest possible value is
    // 655.35.
    for(float& value : values)
        value = static_cast<float>(msg->getU16()) / 100.0f;
    const int count = msg->getU8();
    std::array<std::array<int, 3>, ShaderColorSlots> colors{};
    // Reads three bytes for each announced colour, whether or not there is a slot for it. A count
    // of 6 takes 18 bytes and drops the last two colours.
    for(int i = 0; i < count; ++i) {
        std::array<int, 3> rgb{};
        for(int& channel : rgb)
            channel = msg->getU8();
        if(i < ShaderColorSlots)
            colors[i] = rgb;
    }
    const CreaturePtr creature = m_targetMap->getCreatureById(id);
    if(!creature)
        return;
    creature->setOutfitShader(shader);
    // An empty shader name is still set on the creature, but the effect, look and colour calls are
    // skipped.
    if(shader.empty())
        return;
    creature->setOutfitShaderFx(effect, values[0], values[1]);
    creature->setOutfitShaderLook(values[2], values[3], values[4]);
    // Sets only the slots the message filled. With a count of 2, slots 2 and 3 are not touched.
    for(int i = 0; i < std::min(count, ShaderColorSlots); ++i)
        creature->setOutfitShaderColorRGB(i, colors[i][0], colors[i][1], colors[i][2]);
}

void ProtocolGame::parseCreatureScale(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const int scale = msg->getU16();
    // The scale travels in hundredths, so 100 means 1.0 and 250 means 2.5.
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->setDrawScale(static_cast<float>(scale) / 100.0f);
}

void ProtocolGame::parseItemColorChange(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    const int slot = msg->getU8();
    const uint16_t colorOrder = msg->getU16();
    // Containers are looked up in the shared game object, so only the main connection may change
    // them. The others have read the fields by now and drop them.
    if(!isMain())
        return;
    if(const ContainerPtr container = g_game.getContainer(containerId)) {
        if(const ItemPtr item = container->getItem(slot))
            item->setColorOrder(colorOrder);
    }
}

void ProtocolGame::parseItemColorChange2(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    const uint16_t colorOrder = msg->getU16();
    // A creature in this place counts as unresolved too, since the cast below is valid only for an
    // item.
    if(thing && thing->isItem())
        static_cast<Item*>(thing.get())->setColorOrder(colorOrder);
    else
        onUnresolvedReference("parseItemColorChange2");
}

void ProtocolGame::parseItemColorChange3(const InputMessagePtr& msg)
{
    const int slot = msg->getU8();
    const uint16_t colorOrder = msg->getU16();
    // The slot is checked before it is cast to the enum. LastInventorySlot itself is already out
    // of range.
    if(!m_localPlayer || slot >= Krc::LastInventorySlot)
        return;
    if(const ItemPtr item = m_localPlayer->getInventoryItem(static_cast<Krc::InventorySlot>(slot)))
        item->setColorOrder(colorOrder);
}

void ProtocolGame::parseChangeCameraCenter(const InputMessagePtr& msg)
{
    const CreaturePtr creature = m_targetMap->getCreatureById(msg->getU32());
    // The main connection passes on whatever the lookup gave, null included. On another connection
    // a creature that is found ends the method here.
    if(!isMain() && creature)
        return;
    g_lua.callGlobalField("g_game", "onChangeCameraCenter", creature);
}

// The operation byte decides which fields follow: 3 names its theme as text, 1 picks it by a
// number, 2 carries only one value and a kind. Any other operation clears the bar and reads
// nothing more.
void ProtocolGame::parseBossBar(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const int operation = msg->getU8();
    if(operation == 3) {
        const std::string theme = msg->getString();
        const uint8_t a = msg->getU8();
        const uint8_t b = msg->getU8();
        const uint8_t c = msg->getU8();
        const uint16_t d = msg->getU16();
        const uint32_t e = msg->getU32();
        const uint32_t f = msg->getU32();
        const std::string name = msg->getString();
        // The fields are first read into locals because C++ does not fix the order in which call
        // arguments are evaluated. The script receives them in a different order from the message.
        g_lua.callGlobalField("g_game", "onBossBar", id, name, e, f, theme, b, c, d, a);
    } else if(operation == 1) {
        const int kind = msg->getU8();
        const uint8_t a = msg->getU8();
        const uint8_t b = msg->getU8();
        const uint16_t d = msg->getU16();
        const uint32_t e = msg->getU32();
        const uint32_t f = msg->getU32();
        const std::string name = msg->getString();
        const char* theme = kind == 1 ? "magma" : kind == 2 ? "marrow" : "generic";
        // Passes the same number of arguments as operation 3, so one script function serves both.
        // This form has one byte less, and the constant 1 fills the last place.
        g_lua.callGlobalField("g_game", "onBossBar", id, name, e, f, std::string(theme), a, b, d, uint8_t(1));
    } else if(operation == 2) {
        const int kind = msg->getU8();
        const uint32_t e = msg->getU32();
        // A double holds every 32-bit unsigned value exactly, so the id and the value lose nothing
        // on the way to the script.
        g_lua.callGlobalField("g_game", "onBossBarHp", static_cast<double>(id), static_cast<double>(e), kind);
    } else {
        g_lua.callGlobalField("g_game", "onBossBarClear", static_cast<double>(id));
    }
}
