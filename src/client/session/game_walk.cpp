/*
 * Turns walk, turn and stop requests into protocol messages and, where the target tile is known
 * and walkable, can move the local player ahead of the server's answer. Single steps go out
 * through forceWalk, while a path goes out as a list, its first step split off if the feature asks
 * for it. Requests are dropped unless canPerformGameAction holds, and the code after that check
 * uses the player and protocol without testing them. In battle mode single steps and turns go to a
 * Lua handler instead. A step that comes too early may be retried through m_walkEvent.
 */
#include "game.h"

#include <client/world/map.h>
#include <client/world/tile.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>

#include <algorithm>

namespace {

// The error text in autoWalk repeats this number and has to change with it.
constexpr std::size_t MaxAutoWalkSteps = 127;
// A step the client cannot predict (unknown ground, a floor change) waits this long for the server's answer.
constexpr int UnpredictedStepLock = 250;
// A dash step predicts only once the previous step has run this much longer than its duration.
constexpr int DashPredictMargin = 100;
// The shortest wait between two dash steps while one is walking, whatever the ping.
constexpr int64_t MinDashInterval = 30;
// With it, a path's first step is sent on its own as a single step.
constexpr auto SeparateFirstStepFeature = static_cast<Krc::GameFeature>(37);
// Three stacked elevated things are climbed, up or down, onto the next floor.
constexpr int ClimbElevation = 3;
// z grows downwards: target.z + 1 is the floor below and floor 0 has nothing above it.
constexpr int LowestFloor = 15;

// Whether a step from pos towards target changes floor: down onto a tall stack below the target, or up from a
// tall stack onto walkable ground above it.
bool changesFloor(const Position& pos, const Position& target)
{
    // A target on floor 14 looks at floor 15; one on floor 15 skips the check, as there is no
    // floor 16.
    if(target.z + 1 <= LowestFloor) {
        const TilePtr below = g_map.getTile(Position(target.x, target.y, static_cast<int16_t>(target.z + 1)));
        if(below && below->hasElevation(ClimbElevation))
            return true;
    }
    const TilePtr current = g_map.getTile(pos);
    if(current && current->hasElevation(ClimbElevation) && target.z - 1 >= 0) {
        const TilePtr above = g_map.getTile(Position(target.x, target.y, static_cast<int16_t>(target.z - 1)));
        if(above && above->isWalkable(false))
            return true;
    }
    return false;
}

}

// Returns true only if the step was sent in this call; a step handed to the battle script or put
// off for later gives false.
bool Game::walk(Krc::Direction dir)
{
    if(!canPerformGameAction())
        return false;
    if(isFollowing())
        cancelFollow();
    if(m_localPlayer->isBattleMode()) {
        g_lua.callGlobalField("g_game", "bmSingleStep", static_cast<int>(dir));
        return false;
    }
    // While a path is running, the request only stops it. The step itself is not taken, so a
    // further call is needed to move.
    if(m_localPlayer->isAutoWalking() || m_localPlayer->isServerWalking()) {
        m_protocolGame->sendStop();
        if(m_localPlayer->isAutoWalking())
            m_localPlayer->stopAutoWalk();
        return false;
    }
    if(!m_localPlayer->canWalk(dir)) {
        // Repeating the last direction is simply dropped, as with a held key; only a change of
        // direction earns a retry.
        if(dir == m_lastWalkDir)
            return false;
        // The wait is what remains of the current step: 500 ms with 420 elapsed gives 80. When 600
        // have elapsed the result is -100, which becomes 1.
        float ticks = static_cast<float>(m_localPlayer->getStepDuration(true)) -
                      static_cast<float>(m_localPlayer->getWalkTicksElapsed());
        if(ticks <= 0)
            ticks = 1;
        // One retry at most is pending, so the latest direction wins. When it fires, it runs walk
        // from the top and repeats all the checks.
        if(m_walkEvent)
            m_walkEvent->cancel();
        m_walkEvent = g_dispatcher.scheduleEvent([this, dir] { walk(dir); }, static_cast<int>(ticks));
        return false;
    }

    const Position pos = m_localPlayer->getPosition();
    const Position target = pos.translatedToDirection(dir);
    const TilePtr tile = g_map.getTile(target);
    // A known walkable tile is predicted. A floor change, or a missing or empty tile, cannot be,
    // so the step is sent and walking is locked meanwhile. A known tile that blocks sends nothing.
    if(tile && tile->isWalkable(false))
        m_localPlayer->preWalk(dir);
    else if(changesFloor(pos, target) || !tile || tile->isEmpty())
        m_localPlayer->lockWalk(UnpredictedStepLock);
    else
        return false;

    m_localPlayer->stopAutoWalk();
    g_lua.callGlobalField("g_game", "onWalk", static_cast<int>(dir));
    forceWalk(dir);
    m_lastWalkDir = dir;
    return true;
}

bool Game::dashWalk(Krc::Direction dir)
{
    if(!canPerformGameAction())
        return false;
    if(isFollowing())
        cancelFollow();
    if(m_localPlayer->isBattleMode()) {
        g_lua.callGlobalField("g_game", "bmSingleStep", static_cast<int>(dir));
        return false;
    }
    if(m_localPlayer->isAutoWalking()) {
        m_protocolGame->sendStop();
        m_localPlayer->stopAutoWalk();
    }
    const bool walking = m_localPlayer->isWalking();
    // The next step leaves early by the ping, to arrive about when the current one ends: 200 ms at
    // a ping of 150 waits 50, and at a ping of 190 the 10 left are raised to 30. An unknown ping
    // is stored as -1 and adds 1 ms.
    if(walking && m_dashTimer.ticksElapsed() <
                      std::max<int64_t>(m_localPlayer->getStepDuration(false, dir) - m_pingMonitor.getStoredPing(),
                                        MinDashInterval))
        return false;

    const Position pos = m_localPlayer->getPosition();
    const Position target = pos.translatedToDirection(dir);
    const TilePtr tile = g_map.getTile(target);
    if(tile && tile->isWalkable(false)) {
        // When this fails, the step is still sent below, only without moving the player in
        // advance.
        if(!walking && m_localPlayer->getWalkTicksElapsed() >= m_localPlayer->getStepDuration(true) + DashPredictMargin)
            m_localPlayer->preWalk(dir);
    } else if(changesFloor(pos, target) || !tile || tile->isEmpty()) {
        m_localPlayer->lockWalk(UnpredictedStepLock);
    } else {
        return false;
    }
    forceWalk(dir);
    m_dashTimer.restart();
    m_lastWalkDir = dir;
    return true;
}

void Game::forceWalk(Krc::Direction dir)
{
    if(!canPerformGameAction())
        return;
    // Indexed by the numeric value of the direction, so the order must match the enum: four
    // straight directions, then the diagonals.
    static constexpr void (ProtocolGame::*steps[])() = {
        &ProtocolGame::sendWalkNorth,     &ProtocolGame::sendWalkEast,      &ProtocolGame::sendWalkSouth,
        &ProtocolGame::sendWalkWest,      &ProtocolGame::sendWalkNorthEast, &ProtocolGame::sendWalkSouthEast,
        &ProtocolGame::sendWalkSouthWest, &ProtocolGame::sendWalkNorthWest};
    // Through unsigned, a negative direction becomes a huge index, so the single comparison below
    // rejects values off both ends.
    const auto index = static_cast<std::size_t>(static_cast<unsigned>(dir));
    if(index < std::size(steps))
        (m_protocolGame.get()->*steps[index])();
    g_lua.callGlobalField("g_game", "onForceWalk", static_cast<int>(dir));
}

void Game::autoWalk(std::vector<Krc::Direction> dirs)
{
    // Refused before the route is stored, so the previous route stays in place.
    if(dirs.size() > MaxAutoWalkSteps) {
        g_logger.error("Auto walk path too great, the maximum number of directions is 127");
        return;
    }
    // Kept whatever happens next, so that the path finding can be followed offline too.
    m_autoWalkRoute = dirs;
    if(!canPerformGameAction() || dirs.empty())
        return;
    if(isFollowing())
        cancelFollow();
    const Krc::Direction first = dirs.front();
    // Unlike walk, a path that comes too early is not retried.
    if(!m_localPlayer->canWalk(first))
        return;
    const TilePtr tile = g_map.getTile(m_localPlayer->getPosition().translatedToDirection(first));
    if(tile && tile->isWalkable(false) && !m_localPlayer->isServerWalking()) {
        m_localPlayer->preWalk(first);
        // The first step leaves the list once sent, or it would be walked twice: a path of 5
        // becomes one step and a list of 4. If the first step was not predicted, the list goes out
        // whole.
        if(getFeature(SeparateFirstStepFeature)) {
            forceWalk(first);
            dirs.erase(dirs.begin());
        }
    }
    std::vector<int> numbers(dirs.begin(), dirs.end());
    g_lua.callGlobalField("g_game", "onAutoWalk", numbers);
    m_protocolGame->sendAutoWalk(dirs);
}

void Game::turn(Krc::Direction dir)
{
    if(!canPerformGameAction())
        return;
    if(m_localPlayer->isBattleMode()) {
        g_lua.callGlobalField("g_game", "bmTurn", static_cast<int>(dir));
        return;
    }
    static constexpr void (ProtocolGame::*turns[])() = {&ProtocolGame::sendTurnNorth, &ProtocolGame::sendTurnEast,
                                                        &ProtocolGame::sendTurnSouth, &ProtocolGame::sendTurnWest};
    // The table holds only the four straight directions, so a diagonal falls outside it and sends
    // nothing.
    const auto index = static_cast<std::size_t>(static_cast<unsigned>(dir));
    if(index < std::size(turns))
        (m_protocolGame.get()->*turns[index])();
}

void Game::stop()
{
    // Cleared before the check, so the route goes away even when no game action is possible.
    m_autoWalkRoute.clear();
    if(!canPerformGameAction())
        return;
    if(isFollowing())
        cancelFollow();
    m_protocolGame->sendStop();
}

void Game::cancelWalkRetry()
{
    if(m_walkEvent) {
        m_walkEvent->cancel();
        m_walkEvent = nullptr;
    }
}
