// Route search on a generated 256 × 256 floor with a quarter of its squares walled, between 64 fixed pairs of
// open squares, with the local player's limits (50 000 squares, no flags): Map::findPath beside a plain A*
// written here over a flat array of the same floor with the same step costs (1 straight, 3 diagonal) and the
// same straight-line estimate. Both report routes per second (routes_per_s); BM_SameRoutes checks once that
// both find routes of equal cost. BM_MapInsertRemove puts 100 000 items on the map and takes them off again
// (tile creation, stack placement, view and minimap notification), reporting ns_per_op.
#include "itemcatalogue.h"

#include <client/world/item.h>
#include <client/world/map.h>
#include <client/world/tile.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int side = 256;
constexpr int originX = 1000;
constexpr int originY = 1000;
constexpr int groundId = 100;
constexpr int wallId = 101;
constexpr int routeCount = 64;
constexpr int complexity = 50000;

// Items 100 (ground of speed 100) and 101 (not walkable).
void loadCatalogue()
{
    static const bool loaded = loadItemCatalogue({fixtures::Bytes().u8(0).u16(100).data, std::string(1, '\x0c')});
    if(!loaded)
        std::abort();
}

struct Floor {
    std::vector<std::uint8_t> walls = std::vector<std::uint8_t>(side * side);
    std::vector<std::pair<int, int>> routes; // start and goal square indexes
};

// The same floor in g_map (aware of all of it) and as a flat array.
const Floor& floorPlan()
{
    static const Floor plan = [] {
        loadCatalogue();
        Floor floor;
        std::mt19937 random(7);
        for(auto& wall : floor.walls)
            wall = random() % 4 == 0;
        g_map.setCentralPosition(Position(originX + side / 2, originY + side / 2, 7));
        g_map.setAwareRange({side / 2 + 1, side / 2 + 1, side / 2 + 1, side / 2 + 1});
        for(int i = 0; i < side * side; ++i) {
            const Position at(originX + i % side, originY + i / side, 7);
            g_map.addThing(Item::create(groundId), at);
            if(floor.walls[i])
                g_map.addThing(Item::create(wallId), at);
        }
        while(floor.routes.size() < routeCount) {
            const int start = static_cast<int>(random() % (side * side));
            const int goal = static_cast<int>(random() % (side * side));
            const int dx = goal % side - start % side;
            const int dy = goal / side - start / side;
            if(!floor.walls[start] && !floor.walls[goal] && dx * dx + dy * dy > 30 * 30 && dx * dx + dy * dy < 90 * 90)
                floor.routes.emplace_back(start, goal);
        }
        return floor;
    }();
    return plan;
}

Position positionOf(int index)
{
    return Position(originX + index % side, originY + index / side, 7);
}

// The anchor: A* over the flat array, g-costs in a vector, a binary heap of (estimate, index).
float plainAStar(const Floor& floor, int start, int goal)
{
    std::vector<float> cost(side * side, INFINITY);
    std::vector<std::uint8_t> closed(side * side);
    using Entry = std::pair<float, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const auto estimate = [&](int index) {
        const double dx = goal % side - index % side;
        const double dy = goal / side - index / side;
        return static_cast<float>(std::sqrt(dx * dx + dy * dy));
    };
    cost[start] = 0.0f;
    open.emplace(estimate(start), start);
    int touched = 1;
    while(!open.empty()) {
        const int current = open.top().second;
        open.pop();
        if(closed[current])
            continue;
        if(current == goal)
            return cost[goal];
        closed[current] = 1;
        const int cx = current % side;
        const int cy = current / side;
        for(int dx = -1; dx <= 1; ++dx)
            for(int dy = -1; dy <= 1; ++dy) {
                const int nx = cx + dx;
                const int ny = cy + dy;
                if((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= side || ny >= side)
                    continue;
                const int next = ny * side + nx;
                if(floor.walls[next])
                    continue;
                const float step = cost[current] + (dx != 0 && dy != 0 ? 3.0f : 1.0f);
                if(step >= cost[next])
                    continue;
                if(cost[next] == INFINITY && ++touched > complexity)
                    return -1.0f;
                cost[next] = step;
                open.emplace(step + estimate(next), next);
            }
    }
    return -1.0f;
}

float routeCost(const std::vector<Krc::Direction>& route)
{
    float cost = 0.0f;
    for(Krc::Direction direction : route)
        cost += direction >= Krc::NorthEast ? 3.0f : 1.0f;
    return cost;
}

void BM_SameRoutes(benchmark::State& state)
{
    const Floor& floor = floorPlan();
    for(const auto& [start, goal] : floor.routes) {
        const auto [route, result] = g_map.findPath(positionOf(start), positionOf(goal), complexity, 0);
        const float expected = plainAStar(floor, start, goal);
        if((result == Krc::PathFindOk ? routeCost(route) : -1.0f) != expected)
            state.SkipWithError("the map's route differs in cost from the plain search's");
    }
    for(auto _ : state)
        benchmark::DoNotOptimize(floor.routes.data());
}

void BM_FindPath(benchmark::State& state)
{
    const Floor& floor = floorPlan();
    for(auto _ : state)
        for(const auto& [start, goal] : floor.routes)
            benchmark::DoNotOptimize(g_map.findPath(positionOf(start), positionOf(goal), complexity, 0));
    state.counters["routes_per_s"] = benchmark::Counter(routeCount, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainAStarAnchor(benchmark::State& state)
{
    const Floor& floor = floorPlan();
    for(auto _ : state)
        for(const auto& [start, goal] : floor.routes)
            benchmark::DoNotOptimize(plainAStar(floor, start, goal));
    state.counters["routes_per_s"] = benchmark::Counter(routeCount, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MapInsertRemove(benchmark::State& state)
{
    loadCatalogue();
    constexpr int count = 100000;
    std::vector<ItemPtr> items;
    for(int i = 0; i < count; ++i)
        items.push_back(Item::create(groundId));
    Map map;
    for(auto _ : state) {
        for(int i = 0; i < count; ++i)
            map.addThing(items[i], Position(5000 + i % 400, 5000 + i / 400, 6));
        for(const ItemPtr& item : items)
            map.removeThing(item);
    }
    state.counters["ns_per_op"] = benchmark::Counter(2.0 * count * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                             benchmark::Counter::kInvert);
}

}

BENCHMARK(BM_SameRoutes);
BENCHMARK(BM_FindPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAStarAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsertRemove)->Unit(benchmark::kMillisecond);
