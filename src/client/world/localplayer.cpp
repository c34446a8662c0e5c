/*
 * Tracks the player's own figures and walking, and tells Lua through callbacks on this object when
 * a value changes. preWalk starts a step early, walk takes the server's answer, and updateWalk
 * moves the figure until terminateWalk ends the step; cancelWalk handles a refusal. autoWalk
 * searches a path and sendAutoWalk sends one part of it, noting where it ends; when
 * onPositionChange sees the player there, it calls autoWalk again for the next part. Setters store
 * new values before calling Lua, so a script that reads them back in its callback gets the new
 * ones.
 */
#include "localplayer.h"

#include <client/world/item.h>
#include <client/world/map.h>
#include <client/world/worldhost.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>

#include <cmath>
#include <cstdlib>

namespace {

// Added to the step duration: with a step of 200, a predicted step without an answer holds canWalk
// back until 1200 have elapsed.
constexpr int preWalkTimeout = 1000;
constexpr int serverWalkEndDelay = 100;
constexpr int autoWalkRetryDelay = 500;
constexpr int autoWalkComplexity = 50000;
constexpr std::size_t maxRouteSent = 127;

bool validSlot(Krc::InventorySlot slot)
{
    return slot >= Krc::FirstInventorySlot && slot < Krc::LastInventorySlot;
}

// Equal values change nothing; a NaN always counts as a change.
bool same(double a, double b)
{
    return a == b;
}

}

LocalPlayer::LocalPlayer()
{
    // std::array leaves its numbers uninitialized; -1 makes a first reported level of 0 count as a
    // change.
    m_skillsLevel.fill(-1);
    m_skillsBaseLevel.fill(-1);
    m_skillsLevelPercent.fill(-1);
}

bool LocalPlayer::validSkill(Krc::Skill skill)
{
    return skill >= Krc::Fist && skill < Krc::LastSkill;
}

void LocalPlayer::preWalk(Krc::Direction direction)
{
    const Position destination = m_position.translatedToDirection(direction);
    if(m_preWalking) {
        // No second prediction is queued; the flag only keeps canWalk from reopening after the
        // timeout while this step is still running.
        m_secondPreWalk = true;
        return;
    }
    m_preWalking = true;
    // The pending event would drop m_serverWalking in the middle of this step; cancelling it
    // leaves that to the next terminateWalk.
    if(m_serverWalkEndEvent) {
        m_serverWalkEndEvent->cancel();
        m_serverWalkEndEvent = nullptr;
    }
    m_lastPrewalkDone = false;
    m_lastPrewalkDestination = destination;
    Creature::walk(m_position, destination);
}

void LocalPlayer::walk(const Position& oldPos, const Position& newPos)
{
    if(m_preWalking) {
        // Cleared before updateWalk, which doesn't end a step while m_preWalking is set. If a step
        // of 200 is confirmed after 250, that call finishes it at once.
        m_secondPreWalk = false;
        m_preWalking = false;
        m_lastPrewalkDone = true;
        if(newPos == m_lastPrewalkDestination) {
            updateWalk();
            return;
        }
        Creature::walk(oldPos, newPos);
        return;
    }
    // Set only for moves that no prediction was waiting for; a confirmed or corrected pre-walk
    // doesn't set it.
    m_serverWalking = true;
    if(m_serverWalkEndEvent) {
        m_serverWalkEndEvent->cancel();
        m_serverWalkEndEvent = nullptr;
    }
    Creature::walk(oldPos, newPos);
}

bool LocalPlayer::canWalk(Krc::Direction)
{
    if(!canWalk2(Krc::InvalidDirection) || getSpeed() == 0)
        return false;
    const std::int64_t elapsed = m_walkTimer.ticksElapsed();
    const int stepDuration = getStepDuration();
    // Auto walking passes this test and the last one below, but not the one for an unanswered
    // prediction.
    if(elapsed < stepDuration && !isAutoWalking())
        return false;
    const bool preWalkTimedOut = m_walking && m_preWalking && elapsed >= stepDuration + preWalkTimeout;
    if(!m_lastPrewalkDone && m_preWalking && !preWalkTimedOut)
        return false;
    if(m_walking && !isAutoWalking() && (!preWalkTimedOut || m_secondPreWalk))
        return false;
    return true;
}

bool LocalPlayer::canWalk2(Krc::Direction) const
{
    return m_walkLockExpiration == 0 || m_walkLockExpiration <= g_clock.millis();
}

void LocalPlayer::lockWalk(int millis)
{
    m_walkLockExpiration = std::max(m_walkLockExpiration, g_clock.millis() + millis);
}

void LocalPlayer::cancelWalk(Krc::Direction direction)
{
    if(m_walking && m_preWalking)
        stopWalk();
    m_lastPrewalkDone = true;
    lockWalk();
    if(isAutoWalking()) {
        if(g_worldHost)
            g_worldHost->stop();
        if(m_autoWalkContinueEvent)
            m_autoWalkContinueEvent->cancel();
        // The captured pointer keeps the player alive for the event. The destination is read when
        // the event runs, so one chosen in the meantime is used.
        LocalPlayerPtr self(this);
        m_autoWalkContinueEvent = g_dispatcher.scheduleEvent(
            [self] {
                self->m_autoWalkContinueEvent = nullptr;
                if(self->isAutoWalking())
                    self->autoWalk(self->m_autoWalkDestination);
            },
            autoWalkRetryDelay);
    }
    if(direction != Krc::InvalidDirection)
        setDirection(direction);
    callOwnLuaField("onCancelWalk", static_cast<int>(direction));
}

void LocalPlayer::stopWalk()
{
    Creature::stopWalk();
    m_lastPrewalkDone = true;
    m_lastPrewalkDestination = Position();
}

void LocalPlayer::terminateWalk()
{
    Creature::terminateWalk();
    m_preWalking = false;
    m_secondPreWalk = false;
    // m_serverWalking outlasts the step by 100 so that steps in quick succession count as one
    // walk: a server move 60 later cancels the event in walk and the flag never drops.
    if(!m_serverWalking)
        return;
    if(m_serverWalkEndEvent)
        m_serverWalkEndEvent->cancel();
    LocalPlayerPtr self(this);
    m_serverWalkEndEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_serverWalking = false;
            self->m_serverWalkEndEvent = nullptr;
        },
        serverWalkEndDelay);
}

void LocalPlayer::updateWalk()
{
    const int stepDuration = getStepDuration();
    // A square is 32 pixels. The duration for true sets the pace and the plain one the end: at 320
    // per square a pixel takes 10, so 155 elapsed give 15 pixels. The cap at 32 comes before the
    // cast, which keeps a long wait from overflowing int.
    const float perPixel = getStepDuration(true) / 32.0f;
    const std::int64_t elapsed = m_walkTimer.ticksElapsed();
    const int pixels =
        perPixel == 0.0f ? 32 : static_cast<int>(std::min(static_cast<float>(elapsed) / perPixel, 32.0f));
    updateWalkAnimation(pixels);
    updateWalkOffset(pixels);
    updateWalkingTile();
    // A predicted step that has covered its 32 pixels waits there for the server's answer instead
    // of ending.
    if(m_walking && !m_preWalking && elapsed >= stepDuration)
        terminateWalk();
}

void LocalPlayer::updateWalkOffset(int pixelsWalked)
{
    if(!m_preWalking) {
        Creature::updateWalkOffset(pixelsWalked);
        return;
    }
    // A predicted step is drawn from its starting square, so the offset grows in the direction of
    // travel; north-east at 10 pixels gives x 10, y -10.
    m_walkOffset = Point();
    const Krc::Direction dir = getDirection();
    if(dir == Krc::North || dir == Krc::NorthEast || dir == Krc::NorthWest)
        m_walkOffset.y = -pixelsWalked;
    else if(dir == Krc::South || dir == Krc::SouthEast || dir == Krc::SouthWest)
        m_walkOffset.y = pixelsWalked;
    if(dir == Krc::East || dir == Krc::NorthEast || dir == Krc::SouthEast)
        m_walkOffset.x = pixelsWalked;
    else if(dir == Krc::West || dir == Krc::NorthWest || dir == Krc::SouthWest)
        m_walkOffset.x = -pixelsWalked;
}

void LocalPlayer::onAppear()
{
    // Copied first so that nothing in the base call can affect the comparison. Going from x 100 to
    // 101 is an ordinary step; 102, or a change of floor, is a jump and locks walking.
    const Position from = m_oldPosition;
    Creature::onAppear();
    if(std::abs(from.x - m_position.x) > 1 || std::abs(from.y - m_position.y) > 1 || from.z != m_position.z)
        lockWalk();
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    Creature::onPositionChange(newPos, oldPos);
    // The destination is tested first because the last part ends there too, and a finished walk
    // must stop rather than search again.
    if(newPos == m_autoWalkDestination)
        stopAutoWalk();
    else if(isAutoWalking() && newPos == m_lastAutoWalkPosition)
        autoWalk(m_autoWalkDestination);
}

void LocalPlayer::stopAutoWalk()
{
    m_autoWalkDestination = Position();
    m_lastAutoWalkPosition = Position();
    m_knownCompletePath = false;
    if(m_autoWalkContinueEvent) {
        m_autoWalkContinueEvent->cancel();
        m_autoWalkContinueEvent = nullptr;
    }
}

bool LocalPlayer::hasSight(const Position& position) const
{
    const AwareRange range = getMap()->getAwareRange();
    // The borders are excluded: with range.left at 8, a square 7 away is in sight and one 8 away
    // isn't.
    return std::abs(m_position.x - position.x) < range.left && std::abs(m_position.y - position.y) < range.top &&
           m_position.z == position.z;
}

bool LocalPlayer::autoWalk(const Position& destination)
{
    if(m_battleMode) {
        g_lua.callGlobalField("g_game", "bmWalk", destination.x, destination.y, static_cast<int>(destination.z));
        return false;
    }
    bool searchAll = false;
    if(!(destination == m_autoWalkDestination)) {
        m_knownCompletePath = false;
        if(destination == m_position)
            return true;
    } else {
        if(destination == m_position)
            return true;
        // For the same destination without a known complete path, the search over seen tiles alone
        // brought no route last time, so it is skipped.
        searchAll = !m_knownCompletePath;
    }

    Map* map = getMap();
    if(!searchAll) {
        auto [route, result] = map->findPath(m_position, destination, autoWalkComplexity, 0);
        if(result == Krc::PathFindOk) {
            m_knownCompletePath = true;
            if(!route.empty()) {
                // A path of 300 steps goes out as its first 127; reaching the end of those brings
                // the next search.
                route.resize(std::min(route.size(), maxRouteSent));
                sendAutoWalk(destination, route);
                return true;
            }
        }
    }
    // This route may cross tiles not seen yet, so only its leading part in sight is sent. With
    // range.left at 8, a route of 20 steps east breaks off at the eighth, inSight is 7, and the
    // rest is searched anew from there.
    auto [route, result] = map->findPath(m_position, destination, autoWalkComplexity, Krc::PathFindAllowNotSeenTiles);
    if(result != Krc::PathFindOk) {
        failAutoWalk(result);
        return false;
    }
    Position next = m_position;
    std::size_t inSight = 0;
    for(; inSight < route.size(); ++inSight) {
        next = next.translatedToDirection(route[inSight]);
        if(!hasSight(next))
            break;
    }
    route.resize(inSight);
    sendAutoWalk(destination, route);
    return true;
}

void LocalPlayer::sendAutoWalk(const Position& destination, const std::vector<Krc::Direction>& route)
{
    m_autoWalkDestination = destination;
    // Replays the route from the current square to find where this part ends, the position
    // onPositionChange waits for.
    Position end = m_position;
    for(Krc::Direction direction : route) {
        const Position next = end.translatedToDirection(direction);
        if(!next.isValid())
            break;
        end = next;
    }
    m_lastAutoWalkPosition = end;
    if(g_worldHost)
        g_worldHost->autoWalk(route);
}

void LocalPlayer::failAutoWalk(Krc::PathFindResult result)
{
    callOwnLuaField("onAutoWalkFail", static_cast<int>(result));
    stopAutoWalk();
}

void LocalPlayer::setStatistic(double& field, double value, const char* callback)
{
    if(same(field, value))
        return;
    const double old = field;
    field = value;
    callOwnLuaField(callback, value, old);
}

void LocalPlayer::setHealth(double health, double maxHealth)
{
    // One callback covers the pair: going from 50 of 100 to 60 of 100 sends 60, 100, 50, 100.
    if(same(m_health, health) && same(m_maxHealth, maxHealth))
        return;
    const double oldHealth = m_health;
    const double oldMaxHealth = m_maxHealth;
    m_health = health;
    m_maxHealth = maxHealth;
    callOwnLuaField("onHealthChange", health, maxHealth, oldHealth, oldMaxHealth);
    // Reached only on a change, so a repeated report of the same values doesn't renew the lock.
    if(health == 0) {
        if(m_preWalking)
            stopWalk();
        lockWalk();
    }
}

void LocalPlayer::setMana(double mana, double maxMana)
{
    if(same(m_mana, mana) && same(m_maxMana, maxMana))
        return;
    const double oldMana = m_mana;
    const double oldMaxMana = m_maxMana;
    m_mana = mana;
    m_maxMana = maxMana;
    callOwnLuaField("onManaChange", mana, maxMana, oldMana, oldMaxMana);
}

void LocalPlayer::setLevel(double level, double levelPercent)
{
    // Progress alone is enough for a callback: level 8 going from 40 to 55 percent sends 8, 55, 8,
    // 40.
    if(same(m_level, level) && same(m_levelPercent, levelPercent))
        return;
    const double oldLevel = m_level;
    const double oldPercent = m_levelPercent;
    m_level = level;
    m_levelPercent = levelPercent;
    callOwnLuaField("onLevelChange", level, levelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setMagicLevel(double magicLevel, double magicLevelPercent)
{
    if(same(m_magicLevel, magicLevel) && same(m_magicLevelPercent, magicLevelPercent))
        return;
    const double oldLevel = m_magicLevel;
    const double oldPercent = m_magicLevelPercent;
    m_magicLevel = magicLevel;
    m_magicLevelPercent = magicLevelPercent;
    callOwnLuaField("onMagicLevelChange", magicLevel, magicLevelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setFreeCapacity(double value)
{
    setStatistic(m_freeCapacity, value, "onFreeCapacityChange");
}

void LocalPlayer::setTotalCapacity(double value)
{
    setStatistic(m_totalCapacity, value, "onTotalCapacityChange");
}

void LocalPlayer::setExperience(double value)
{
    setStatistic(m_experience, value, "onExperienceChange");
}

void LocalPlayer::setBaseMagicLevel(double value)
{
    setStatistic(m_baseMagicLevel, value, "onBaseMagicLevelChange");
}

void LocalPlayer::setSoul(double value)
{
    setStatistic(m_soul, value, "onSoulChange");
}

void LocalPlayer::setStamina(double value)
{
    setStatistic(m_stamina, value, "onStaminaChange");
}

void LocalPlayer::setBaseSpeed(double value)
{
    setStatistic(m_baseSpeed, value, "onBaseSpeedChange");
}

void LocalPlayer::setRegenerationTime(double value)
{
    setStatistic(m_regenerationTime, value, "onRegenerationChange");
}

void LocalPlayer::setOfflineTrainingTime(double value)
{
    setStatistic(m_offlineTrainingTime, value, "onOfflineTrainingChange");
}

void LocalPlayer::setStates(std::uint32_t states)
{
    // m_states starts at 0 rather than -1, so a first report of 0 raises nothing; the vocation
    // behaves alike.
    if(m_states == states)
        return;
    const std::uint32_t old = m_states;
    m_states = states;
    callOwnLuaField("onStatesChange", states, old);
}

void LocalPlayer::setVocation(int vocation)
{
    if(m_vocation == vocation)
        return;
    const int old = m_vocation;
    m_vocation = vocation;
    callOwnLuaField("onVocationChange", vocation, old);
}

void LocalPlayer::setPremium(bool premium)
{
    if(m_premium == premium)
        return;
    m_premium = premium;
    callOwnLuaField("onPremiumChange", premium);
}

void LocalPlayer::setSpells(const std::vector<int>& spells)
{
    // Order counts: the same ids in another sequence are a change.
    if(m_spells == spells)
        return;
    const std::vector<int> old = m_spells;
    m_spells = spells;
    callOwnLuaField("onSpellsChange", spells, old);
}

std::int64_t LocalPlayer::getSkillLevel(Krc::Skill skill) const
{
    return validSkill(skill) ? m_skillsLevel[skill] : -1;
}

std::int64_t LocalPlayer::getSkillBaseLevel(Krc::Skill skill) const
{
    return validSkill(skill) ? m_skillsBaseLevel[skill] : -1;
}

int LocalPlayer::getSkillLevelPercent(Krc::Skill skill) const
{
    return validSkill(skill) ? m_skillsLevelPercent[skill] : -1;
}

void LocalPlayer::setSkill(Krc::Skill skill, std::int64_t level, int levelPercent)
{
    if(!validSkill(skill)) {
        g_logger.logFunc(Fw::LogError, "invalid skill", "void LocalPlayer::setSkill(Krc::Skill, int64_t, int)");
        return;
    }
    const std::int64_t oldLevel = m_skillsLevel[skill];
    const int oldPercent = m_skillsLevelPercent[skill];
    if(oldLevel == level && oldPercent == levelPercent)
        return;
    m_skillsLevel[skill] = level;
    m_skillsLevelPercent[skill] = levelPercent;
    callOwnLuaField("onSkillChange", static_cast<int>(skill), level, levelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseSkill(Krc::Skill skill, std::int64_t baseLevel)
{
    if(!validSkill(skill)) {
        g_logger.logFunc(Fw::LogError, "invalid skill", "void LocalPlayer::setBaseSkill(Krc::Skill, int64_t)");
        return;
    }
    const std::int64_t old = m_skillsBaseLevel[skill];
    // The base level has its own callback, so changing it leaves onSkillChange silent.
    if(old == baseLevel)
        return;
    m_skillsBaseLevel[skill] = baseLevel;
    callOwnLuaField("onBaseSkillChange", static_cast<int>(skill), baseLevel, old);
}

ItemPtr LocalPlayer::getInventoryItem(Krc::InventorySlot slot) const
{
    return validSlot(slot) ? m_inventoryItems[slot] : nullptr;
}

void LocalPlayer::setInventoryItem(Krc::InventorySlot slot, const ItemPtr& item)
{
    if(!validSlot(slot)) {
        g_logger.logFunc(Fw::LogError, "invalid slot",
                         "void LocalPlayer::setInventoryItem(Krc::InventorySlot, const ItemPtr&)");
        return;
    }
    // A copy, not a reference: it keeps the replaced item alive for the callback. The comparison
    // is by pointer, so setting the same object again is silent even if its contents changed, and
    // null empties the slot.
    const ItemPtr old = m_inventoryItems[slot];
    if(old == item)
        return;
    m_inventoryItems[slot] = item;
    callOwnLuaField("onInventoryChange", static_cast<int>(slot), item, old);
}
