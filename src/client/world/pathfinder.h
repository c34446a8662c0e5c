#pragma once

#include <client/const.h>
#include <client/world/position.h>

#include <tuple>
#include <vector>

class Map;

namespace Krc {
// Outcome of a route search.
enum PathFindResult : int { PathFindOk = 0, PathFindSamePosition, PathFindImpossible, PathFindTooFar, PathFindNoWay };
// What a route may cross beyond open, seen, walkable ground.
enum PathFindFlags : int {
    PathFindAllowNotSeenTiles = 1,
    PathFindAllowCreatures = 2,
    PathFindAllowNonPathable = 4,
    PathFindAllowNonWalkable = 8,
};
}

using PathFindRoute = std::tuple<std::vector<Krc::Direction>, Krc::PathFindResult>;

// A best-first (A*) route search over the eight neighbours of each square of one floor. A step costs the
// ground speed (a diagonal three times as much) over 100; the estimate is the straight distance to the goal.
// Inside g_map's aware window the searched map's tiles decide where a step may go, outside it what the
// minimap remembers. A square is reopened only for a strictly cheaper way, and the number of expansions is
// bounded as well as the number of squares touched, so free ground (speed 0) cannot make it cycle. It reads
// the map's cached path facts, one small array per block, rather than every tile it passes.
class PathFinder {
public:
    // Expansions allowed per square the search may touch.
    static constexpr int ExpansionsPerSquare = 8;

    explicit PathFinder(const Map& map) : m_map(map) {}

    PathFindRoute find(const Position& start, const Position& goal, int maxComplexity, int flags) const;

private:
    const Map& m_map;
};
