// The tile stack: adding 1 000 000 things to tiles by stack priority and removing them again, beside a plain
// std::vector of the same references that a hand-written loop keeps in the same order (priorities known in
// advance, no appearance lookups, no notifications). Both report nanoseconds per operation (an add or a remove)
// as the counter ns_per_op, which the library prints with an "s" suffix.
#include "itemcatalogue.h"

#include <client/world/item.h>
#include <client/world/tile.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int tileCount = 100000;
constexpr int thingsPerTile = Tile::MaxThings;
constexpr double operationsPerRun = 2.0 * tileCount * thingsPerTile;

// One tile's arrival order: ground, ground border, on-bottom, on-top and common items mixed.
constexpr int arrival[thingsPerTile] = {104, 100, 104, 103, 101, 104, 102, 104, 104, 104};

// Loads a catalogue whose items 100..104 are a ground, a border, an on-bottom, an on-top and a common item.
void loadCatalogue()
{
    static const bool loaded = loadItemCatalogue({fixtures::Bytes().u8(0).u16(100).data, std::string(1, '\1'),
                                                  std::string(1, '\2'), std::string(1, '\3'), std::string()});
    if(!loaded)
        std::abort();
}

std::vector<ThingPtr> makeThings()
{
    std::vector<ThingPtr> things;
    for(int id : arrival)
        things.emplace_back(Item::create(id));
    return things;
}

void BM_TileStack(benchmark::State& state)
{
    loadCatalogue();
    std::vector<TilePtr> tiles;
    tiles.reserve(tileCount);
    for(int i = 0; i < tileCount; ++i)
        tiles.emplace_back(new Tile(Position(i % 1000, i / 1000, 7)));
    const std::vector<ThingPtr> things = makeThings();
    for(auto _ : state) {
        for(const TilePtr& tile : tiles) {
            for(const ThingPtr& thing : things)
                tile->addThing(thing, -1);
            for(const ThingPtr& thing : things)
                tile->removeThing(thing);
        }
    }
    state.counters["ns_per_op"] = benchmark::Counter(
        operationsPerRun * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The anchor: the same references in a vector per tile, placed by a loop over priorities known in advance.
void BM_VectorAnchor(benchmark::State& state)
{
    loadCatalogue();
    std::vector<std::vector<std::pair<int, ThingPtr>>> tiles(tileCount);
    const std::vector<ThingPtr> things = makeThings();
    std::vector<int> priorities;
    for(const ThingPtr& thing : things)
        priorities.push_back(thing->getStackPriority());
    for(auto _ : state) {
        for(auto& stack : tiles) {
            for(std::size_t i = 0; i < things.size(); ++i) {
                const int priority = priorities[i];
                const bool append = priority <= 3;
                const auto at = std::find_if(stack.begin(), stack.end(), [&](const auto& entry) {
                    return append ? entry.first > priority : entry.first >= priority;
                });
                stack.emplace(at, priority, things[i]);
            }
            for(const ThingPtr& thing : things)
                stack.erase(
                    std::find_if(stack.begin(), stack.end(), [&](const auto& entry) { return entry.second == thing; }));
        }
        benchmark::DoNotOptimize(tiles.data());
    }
    state.counters["ns_per_op"] = benchmark::Counter(
        operationsPerRun * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Both keep the same order: checked once before timing.
void BM_SameOrder(benchmark::State& state)
{
    loadCatalogue();
    const std::vector<ThingPtr> things = makeThings();
    const TilePtr tile(new Tile(Position(1, 1, 7)));
    std::vector<std::pair<int, ThingPtr>> stack;
    for(const ThingPtr& thing : things) {
        tile->addThing(thing, -1);
        const int priority = thing->getStackPriority();
        const auto at = std::find_if(stack.begin(), stack.end(), [&](const auto& entry) {
            return priority <= 3 ? entry.first > priority : entry.first >= priority;
        });
        stack.emplace(at, priority, thing);
    }
    for(std::size_t i = 0; i < stack.size(); ++i)
        if(tile->getThing(static_cast<int>(i)) != stack[i].second)
            state.SkipWithError("the tile's order differs from the anchor's");
    for(auto _ : state)
        benchmark::DoNotOptimize(tile->getTopThing());
}

}

BENCHMARK(BM_SameOrder);
BENCHMARK(BM_TileStack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorAnchor)->Unit(benchmark::kMillisecond);
