// Short-lived visual things on the target map: magic effects, missiles, rising texts, special effects built
// from an item's look, creature jumps and auras.
#include <client/protocol/protocolgame.h>

#include <client/appearance/thingtypemanager.h>
#include <client/session/game.h>
#include <client/world/animatedtext.h>
#include <client/world/creature.h>
#include <client/world/effect.h>
#include <client/world/map.h>
#include <client/world/missile.h>

#include <framework/core/logger.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/format.h>

namespace {

// Effect ids lent in turn to effects built from items. The range holds 15, so the sixteenth such
// effect takes the id of the first again.
constexpr uint16_t FirstVirtualEffectId = 1086;
constexpr uint16_t LastVirtualEffectId = 1100;
// The 100 missile ids that parseMissileFromItem may redefine; keeping to them leaves the other
// missile types untouched.
constexpr uint16_t FirstItemMissileId = 167;
constexpr uint16_t LastItemMissileId = 266;

// Id 0 is refused, and the type count is itself out of range: with 200 types, 1 to 199 pass.
bool isValidId(int id, ThingCategory category)
{
    return id >= 1 && id < static_cast<int>(g_things.getThingTypeCount(category));
}

}

// The next id to lend. It is static, so all sessions draw from one sequence, as they also share
// the types in g_things.
uint16_t ProtocolGame::m_virtual_effect_id = FirstVirtualEffectId;

// Does the work for the plain and the coloured message, which differ by a trailing colour byte.
// All fields are read before the id is checked, so a refused effect still leaves the reader at the
// end of its message.
void ProtocolGame::addMagicEffect(const InputMessagePtr& msg, bool colored)
{
    const Position position = getPosition(msg);
    // Feature 16 widens the id to two bytes; missile ids below are always two.
    const int id = g_game.getFeature(Krc::GameFeature(16)) ? msg->getU16() : msg->getU8();
    const int colorOrder = colored ? msg->getU8() : 0;
    if(!isValidId(id, ThingCategoryEffect)) {
        logServerError(stdext::format(colored ? "invalid colored effect id %d" : "invalid effect id %d", id),
                       __PRETTY_FUNCTION__, "invalid effect id");
        return;
    }
    EffectPtr effect(new Effect);
    effect->setId(id);
    if(colored)
        effect->setColorOrder(colorOrder);
    m_targetMap->addThing(effect, position, -1);
}

// Follows the same pattern as addMagicEffect: read everything, check the id, then build. The
// missile is added at its starting square.
void ProtocolGame::addDistanceMissile(const InputMessagePtr& msg, bool colored)
{
    const Position from = getPosition(msg);
    const Position to = getPosition(msg);
    const int id = msg->getU16();
    const int colorOrder = colored ? msg->getU8() : 0;
    if(!isValidId(id, ThingCategoryMissile)) {
        logServerError(stdext::format(colored ? "invalid colored missile id %d" : "invalid missile id %d", id),
                       __PRETTY_FUNCTION__, "invalid missile id");
        return;
    }
    MissilePtr missile(new Missile);
    missile->setId(id);
    if(colored)
        missile->setColorOrder(colorOrder);
    // The path must be set before the missile joins the map; if setPath refuses the two positions,
    // the missile is dropped.
    if(missile->setPath(from, to))
        m_targetMap->addThing(missile, from, -1);
}

void ProtocolGame::parseMagicEffect(const InputMessagePtr& msg)
{
    addMagicEffect(msg, false);
}

void ProtocolGame::parseColoredMagicEffect(const InputMessagePtr& msg)
{
    addMagicEffect(msg, true);
}

void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    addDistanceMissile(msg, false);
}

void ProtocolGame::parseColoredDistanceMissile(const InputMessagePtr& msg)
{
    addDistanceMissile(msg, true);
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const int color = msg->getU8();
    const std::string text = msg->getString();
    AnimatedTextPtr animatedText(new AnimatedText);
    animatedText->setColor(color);
    animatedText->setText(text);
    m_targetMap->addThing(animatedText, position, -1);
}

// Turns an item's look into a temporary effect type, then shows an effect of that type whose
// phases share the requested duration.
void ProtocolGame::parseCreateSpecialEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const int itemId = msg->getU16();
    const uint64_t duration = msg->getU64();
    // Returning before the counter moves means a bad item id uses up none of the lent ids.
    if(!isValidId(itemId, ThingCategoryItem))
        return;

    const uint16_t effectId = m_virtual_effect_id;
    // After 1100 the sequence starts again at 1086. The sum is computed as int, so the comparison
    // is made before narrowing to 16 bits.
    m_virtual_effect_id = effectId + 1 > LastVirtualEffectId ? FirstVirtualEffectId : effectId + 1;
    // Must run before the lookup below, which needs the new type to learn its number of phases.
    g_things.create_effect_from_item(static_cast<uint16_t>(itemId), effectId);

    uint64_t perPhase = duration;
    const ThingTypePtr type = g_things.getThingType(effectId, ThingCategoryEffect);
    // A duration of 1000 over 5 phases gives 200 each; over 3 it gives 333, the remainder being
    // lost. The id comparison rejects a lookup that returned some other type, and the phase test
    // prevents a division by zero. If any test fails, one phase gets the whole duration.
    if(type && type->getId() == effectId && type->getAnimationPhases() > 0)
        perPhase = duration / static_cast<uint64_t>(type->getAnimationPhases());

    EffectPtr effect(new Effect);
    effect->setId(effectId);
    effect->setPhaseDuration(static_cast<uint32_t>(perPhase));
    m_targetMap->addThing(effect, position, -1);
}

void ProtocolGame::parseMissileFromItem(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    const uint16_t missileId = msg->getU16();
    // Ids outside the reserved range are ignored, after both fields have been consumed.
    if(missileId >= FirstItemMissileId && missileId <= LastItemMissileId)
        g_things.create_missile_from_item(itemId, missileId);
}

void ProtocolGame::parseCreatureJump(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const int height = msg->getU16();
    const uint32_t duration = msg->getU32();
    // A creature not on the target map is skipped without a log entry.
    if(const CreaturePtr creature = m_targetMap->getCreatureById(id))
        creature->jump(height, static_cast<int>(duration));
}

void ProtocolGame::parseCreatureAura(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const int layer = msg->getU8();
    const uint16_t auraId = msg->getU16();
    const CreaturePtr creature = m_targetMap->getCreatureById(id);
    if(!creature)
        return;
    // Layer 1 sets the lower aura and layer 2 the upper; any other layer changes nothing.
    if(layer == 1)
        creature->set_bottom_aura_id(auraId);
    else if(layer == 2)
        creature->set_top_aura_id(auraId);
}
