// A map draw of one floor of 18 × 14 tiles through the tile passes (corpse corrections, grounds, bottoms, tops,
// creatures drawn in depth order over their neighbours), beside a hand-written loop that draws every thing of
// every tile once in stack order with the same elevation rule and no neighbour bookkeeping. Things count their
// draws instead of drawing, so both measure the walk itself. Both report nanoseconds per tile as the counter
// ns_per_tile, which the library prints with an "s" suffix; BM_SameDraws checks the draw counts once.
#include "client/appearance/appearancefixtures.h"
#include "searchedfolder.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/creature.h>
#include <client/world/item.h>
#include <client/world/map.h>
#include <client/world/tile.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr int viewWidth = 18;
constexpr int viewHeight = 14;
constexpr int tilePixels = 32;
constexpr int maxElevation = 24;

enum : int { Ground = 100, Border, RaisedBottom, Common, Top };

long g_draws = 0;

struct CountingItem : Item {
    explicit CountingItem(int id) { setId(static_cast<std::uint32_t>(id)); }
    void draw(const Point& dest, float, bool, LightSink*) override
    {
        benchmark::DoNotOptimize(dest);
        ++g_draws;
    }
};

struct CountingCreature : Creature {
    void draw(const Point& dest, float, bool, LightSink*) override
    {
        benchmark::DoNotOptimize(dest);
        ++g_draws;
    }
};

// Items 100..104: ground, border, on-bottom of elevation 8, common item, on-top; creature 1, one square.
void loadCatalogue()
{
    static const bool loaded = [] {
        const std::filesystem::path dir = makeSearchedFolder("tiledraw");
        if(dir.empty())
            return false;
        using fixtures::Bytes;
        fixtures::DatFile file;
        file.highestItem = Top;
        file.highestCreature = 1;
        for(const std::string& attributes : {Bytes().u8(0).u16(100).data, Bytes().u8(1).data,
                                             Bytes().u8(2).u8(25).u16(8).data, std::string(), Bytes().u8(3).data}) {
            fixtures::Entry entry;
            entry.attributes = attributes;
            file.entries.push_back(fixtures::classicEntry(entry));
        }
        file.entries.push_back(fixtures::classicEntry(fixtures::Entry()));
        std::ofstream(dir / "tiledraw.dat", std::ios::binary) << fixtures::datFile(file);
        g_things.init();
        const bool ok = g_things.loadDat("tiledraw.dat");
        std::filesystem::remove_all(dir);
        return ok;
    }();
    if(!loaded)
        std::abort();
}

// The view's tiles in the map view's order: by diagonals from the top-left, each from its lowest row up.
std::vector<std::pair<TilePtr, Point>> buildFloor()
{
    loadCatalogue();
    g_map = Map();
    std::vector<std::pair<TilePtr, Point>> order;
    for(int d = 0; d <= viewWidth + viewHeight - 2; ++d) {
        for(int x = std::max(d - viewHeight + 1, 0), y = d - x; y >= 0 && x < viewWidth; ++x, --y) {
            const TilePtr& tile = g_map.getOrCreateTile(Position(1000 + x, 1000 + y, 7));
            const int kind = x * 7 + y * 3;
            for(const int id : {Ground, Border, RaisedBottom, Common, Common})
                if(id != RaisedBottom || kind % 3 == 0)
                    tile->addThing(ThingPtr(new CountingItem(id)), -1);
            if(kind % 5 == 0)
                tile->addThing(ThingPtr(new CountingItem(Top)), -1);
            if(kind % 4 == 0) {
                // Half of the creatures are drawn larger than their square and reach into their neighbours.
                const CreaturePtr creature(new CountingCreature);
                creature->setDrawScale(kind % 8 == 0 ? 1.5f : 1.0f);
                tile->addThing(creature, -1);
            }
            order.emplace_back(tile, Point(x * tilePixels, y * tilePixels));
        }
    }
    return order;
}

void drawPasses(const std::vector<std::pair<TilePtr, Point>>& floor)
{
    ++Tile::s_drawPass;
    for(const auto& [tile, dest] : floor)
        tile->calculateCorpseCorrection();
    for(const auto& [tile, dest] : floor)
        tile->drawGround(dest, 1.0f, nullptr);
    for(const auto& [tile, dest] : floor) {
        tile->drawBottom(dest, 1.0f, nullptr);
        tile->drawTop(dest, 1.0f, nullptr);
    }
}

// The anchor: every thing of every tile once, raised by the elevation of the things under it.
void drawLoop(const std::vector<std::pair<TilePtr, Point>>& floor)
{
    for(const auto& [tile, dest] : floor) {
        int elevation = 0;
        for(int i = 0; const ThingPtr thing = tile->getThing(i); ++i) {
            thing->draw(dest - Point(elevation, elevation), 1.0f, true, nullptr);
            elevation = std::min(elevation + thing->rawGetThingType()->getElevation(), maxElevation);
        }
    }
}

constexpr double tilesPerRun = viewWidth * viewHeight;

void BM_TilePasses(benchmark::State& state)
{
    const auto floor = buildFloor();
    for(auto _ : state)
        drawPasses(floor);
    state.counters["ns_per_tile"] = benchmark::Counter(
        tilesPerRun * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DrawLoopAnchor(benchmark::State& state)
{
    const auto floor = buildFloor();
    for(auto _ : state)
        drawLoop(floor);
    state.counters["ns_per_tile"] = benchmark::Counter(
        tilesPerRun * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The passes draw what the anchor draws, plus the redraws of things that stand in front of larger creatures.
void BM_SameDraws(benchmark::State& state)
{
    const auto floor = buildFloor();
    g_draws = 0;
    drawLoop(floor);
    const long anchorDraws = g_draws;
    g_draws = 0;
    drawPasses(floor);
    if(g_draws < anchorDraws)
        state.SkipWithError("the passes drew fewer things than the anchor");
    state.counters["anchor_draws"] = static_cast<double>(anchorDraws);
    state.counters["pass_draws"] = static_cast<double>(g_draws);
    for(auto _ : state)
        benchmark::DoNotOptimize(g_draws);
}

}

BENCHMARK(BM_SameDraws);
BENCHMARK(BM_TilePasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawLoopAnchor)->Unit(benchmark::kMicrosecond);
