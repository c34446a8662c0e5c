// One full map-view frame: the visible-tile cache rebuilt and every tile pass recorded into its own queue (8 floors,
// 100 creatures, 200 effects), beside a hand-written loop that walks the same visible tiles and records the same
// quads into one queue. Both run on the CPU only; BM_MapFrameOnGpu also replays the recorded frame on the GL
// device (llvmpipe here) and waits for it, which gives the frame time. Reports milliseconds per frame, and the map
// view's CPU time as a multiple of the anchor's (x_anchor).
#include "client/appearance/appearancefixtures.h"
#include "offscreengpu.h"
#include "searchedfolder.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/mapview/mapview.h>
#include <client/world/creature.h>
#include <client/world/effect.h>
#include <client/world/item.h>
#include <client/world/map.h>
#include <client/world/tile.h>

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/painter.h>

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <ctime>

namespace {

enum : int { Ground = 100, Common };
const Position Camera(1000, 1000, 7);

bool loadCatalogue()
{
    const std::filesystem::path dir = makeSearchedFolder("mapview");
    if(dir.empty())
        return false;
    using fixtures::Bytes;
    std::ofstream(dir / "world.spr", std::ios::binary) << fixtures::spriteFile(
        {fixtures::rectPixels(0, 0, 31, 31, 0, 160, 0), fixtures::rectPixels(4, 4, 27, 27, 200, 0, 0),
         fixtures::rectPixels(0, 0, 31, 31, 0, 0, 255), fixtures::rectPixels(8, 8, 23, 23, 255, 255, 0)});
    fixtures::DatFile file;
    file.highestItem = Common;
    file.highestCreature = 1;
    file.highestEffect = 1;
    const auto entry = [&](const std::string& attributes, std::uint32_t sprite, int patternX = 1) {
        fixtures::Entry e;
        e.attributes = attributes;
        e.patternX = patternX;
        e.spriteIds.assign(static_cast<std::size_t>(patternX), sprite);
        file.entries.push_back(fixtures::classicEntry(e));
    };
    entry(Bytes().u8(0).u16(100).data, 1);
    entry("", 2);
    entry("", 3, 4);
    entry("", 4);
    std::ofstream(dir / "world.dat", std::ios::binary) << fixtures::datFile(file);
    g_things.init();
    const bool ok = g_sprites.loadSpr("/world.spr") && g_things.loadDat("/world.dat");
    std::filesystem::remove_all(dir);
    return ok;
}

// Ground on 8 floors under everything the view can see, an item on every third tile, 100 creatures and 200 effects
// on the camera floor.
MapViewPtr buildWorld()
{
    static const bool loaded = loadCatalogue();
    if(!loaded)
        std::abort();
    // Without a device yet, the geometry needs the texture limit a device would give.
    if(g_graphics.getMaxTextureSize() < 0)
        g_graphics.setMaxTextureSize(16384);
    g_map = Map();
    for(int z = 0; z <= 7; ++z) {
        const int k = 7 - z;
        for(int x = -9; x <= 10; ++x)
            for(int y = -7; y <= 8; ++y) {
                const Position p(Camera.x + x + k, Camera.y + y + k, static_cast<std::int16_t>(z));
                g_map.addThing(Item::create(Ground), p);
                if((x * 7 + y * 3 + z) % 3 == 0)
                    g_map.addThing(Item::create(Common), p);
            }
    }
    for(int i = 0; i < 100; ++i) {
        const CreaturePtr creature(new Creature);
        Outfit look;
        look.setId(1);
        creature->setOutfit(look);
        creature->setId(static_cast<std::uint32_t>(i + 1));
        g_map.addThing(creature, Position(Camera.x - 7 + i % 15, Camera.y - 5 + i / 15 % 11, 7));
    }
    for(int i = 0; i < 200; ++i) {
        const EffectPtr effect(new Effect);
        effect->setId(1);
        g_map.addThing(effect, Position(Camera.x - 7 + i * 7 % 15, Camera.y - 5 + i * 3 % 11, 7));
    }
    const MapViewPtr view(new MapView);
    g_map.addMapView(view.get());
    view->setCameraPosition(Camera);
    view->lockFirstVisibleFloor(0);
    return view;
}

void countFrame(benchmark::State& state)
{
    state.counters["ms_per_frame"] =
        benchmark::Counter(1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const Rect Destination(0, 0, 480, 352);

// This thread's CPU time in ms: the map view's frame is set beside the anchor's by it.
double cpuMillis()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One hand-written frame, once the anchor has run.
double s_anchorMillis = 0;

void BM_MapViewFrame(benchmark::State& state)
{
    const MapViewPtr view = buildWorld();
    std::size_t passes = 0;
    const double start = cpuMillis();
    for(auto _ : state) {
        view->setCameraPosition(Camera);
        MapRenderBundle bundle;
        view->buildBundle(Destination, bundle);
        passes = bundle.passes.size();
        benchmark::DoNotOptimize(bundle.passes.data());
    }
    const double millis = (cpuMillis() - start) / static_cast<double>(state.iterations());
    state.counters["passes"] = static_cast<double>(passes);
    if(s_anchorMillis > 0)
        state.counters["x_anchor"] = millis / s_anchorMillis;
    countFrame(state);
    g_map.removeMapView(view.get());
}

// The anchor: the tiles the view keeps, floor by floor, each thing, creature and effect drawn once at its square.
void BM_HandWrittenFrame(benchmark::State& state)
{
    const MapViewPtr view = buildWorld();
    view->updateVisibleTilesCache();
    const DrawQueuePtr queue = std::make_shared<DrawQueue>(4096);
    const Point centre = view->getVirtualCenterOffset();
    std::size_t items = 0;
    const double start = cpuMillis();
    for(auto _ : state) {
        queue->clear();
        g_drawQueue = queue;
        for(int z = view->getCachedLastVisibleFloor(); z >= view->getCachedFirstVisibleFloor(); --z) {
            for(const TilePtr& tile : view->getVisibleTiles(z)) {
                const Position p = tile->getPosition();
                const int dz = Camera.z - p.z;
                const Point dest((p.x - Camera.x + centre.x - dz) * 32, (p.y - Camera.y + centre.y - dz) * 32);
                for(int i = 0; const ThingPtr thing = tile->getThing(i); ++i)
                    thing->draw(dest, 1.0f, true, nullptr);
                for(const EffectPtr& effect : tile->getEffects())
                    effect->draw(dest, 1.0f, true, nullptr);
            }
        }
        g_drawQueue.reset();
        items = queue->getItemCount();
    }
    s_anchorMillis = (cpuMillis() - start) / static_cast<double>(state.iterations());
    state.counters["items"] = static_cast<double>(items);
    countFrame(state);
    g_map.removeMapView(view.get());
}

// The recorded frame replayed on the device: frame buffer, composition and overlay, waited for.
void BM_MapFrameOnGpu(benchmark::State& state)
{
    static OffscreenGpu gpu;
    static const bool ready = initOffscreenGpu(gpu, 480, 352);
    if(!ready) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    gpu.device->getImmediateContext().setRenderTarget(gpu.targetView);
    g_painter->setResolution(Size(480, 352));
    const MapViewPtr view = buildWorld();
    for(auto _ : state) {
        view->setCameraPosition(Camera);
        MapRenderBundle bundle;
        view->buildBundle(Destination, bundle);
        view->executeBundle(bundle);
        glFinish();
    }
    countFrame(state);
    g_map.removeMapView(view.get());
}

}

// The anchor first: the map view's frame is reported as a multiple of it.
BENCHMARK(BM_HandWrittenFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapViewFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrameOnGpu)->Unit(benchmark::kMillisecond)->UseRealTime();
