// Recording creatures into a draw queue: 1 000 mounted creatures in a two-layer outfit with one addon (a mount
// frame, then per worn pattern the outfit frame and its four colour masks: eleven textured items each), beside
// a hand-written loop that appends the same eleven items per creature with their rects, sources and colours
// worked out in advance. Each records into one queue that it clears after every pass. Both report nanoseconds per
// creature as the counter ns_per_creature.
#include "client/appearance/appearancefixtures.h"
#include "searchedfolder.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/creature.h>

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int creatureCount = 1000;
constexpr int itemsPerCreature = 11;

// Creature 1 is the outfit (two layers, four facings, two addons, mounted form), creature 2 the mount.
void loadCatalogue()
{
    static const bool loaded = [] {
        const std::filesystem::path dir = makeSearchedFolder("creatures");
        if(dir.empty())
            return false;
        std::ofstream(dir / "draw.spr", std::ios::binary)
            << fixtures::spriteFile({fixtures::rectPixels(3, 5, 20, 31, 255, 0, 0)});
        fixtures::DatFile file;
        file.highestCreature = 2;
        fixtures::Entry outfit;
        outfit.layers = 2;
        outfit.patternX = 4;
        outfit.patternY = 3;
        outfit.patternZ = 2;
        outfit.phases = 3;
        fixtures::Entry mount;
        mount.patternX = 4;
        mount.phases = 2;
        for(fixtures::Entry* entry : {&outfit, &mount}) {
            entry->spriteIds.assign(static_cast<std::size_t>(entry->spriteCount()), 1);
            file.entries.push_back(fixtures::classicEntry(*entry));
        }
        std::ofstream(dir / "draw.dat", std::ios::binary) << fixtures::datFile(file);
        g_things.init();
        const bool ok = g_sprites.loadSpr("draw.spr") && g_things.loadDat("draw.dat");
        std::filesystem::remove_all(dir);
        return ok;
    }();
    if(!loaded)
        std::abort();
}

std::vector<CreaturePtr> makeCreatures()
{
    std::vector<CreaturePtr> creatures;
    for(int i = 0; i < creatureCount; ++i) {
        Outfit outfit;
        outfit.setId(1);
        outfit.setMount(2);
        outfit.setAddons(1);
        outfit.setHead(i % 133);
        outfit.setBody((i + 20) % 133);
        CreaturePtr creature(new Creature);
        creature->setOutfit(outfit);
        creature->setDirection(static_cast<Krc::Direction>(i % 4));
        creatures.push_back(creature);
    }
    return creatures;
}

void reportPerCreature(benchmark::State& state)
{
    state.counters["ns_per_creature"] = benchmark::Counter(
        creatureCount * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CreatureDraw(benchmark::State& state)
{
    loadCatalogue();
    const std::vector<CreaturePtr> creatures = makeCreatures();
    // One queue recorded and cleared frame after frame, as the render worker's are.
    g_drawQueue = std::make_shared<DrawQueue>(creatureCount * itemsPerCreature);
    for(auto _ : state) {
        for(int i = 0; i < creatureCount; ++i)
            creatures[static_cast<std::size_t>(i)]->draw(Point(i % 40 * 32, i / 40 * 32), 1.0f, true, nullptr);
        if(g_drawQueue->getItemCount() != static_cast<std::size_t>(creatureCount * itemsPerCreature))
            state.SkipWithError("unexpected item count");
        g_drawQueue->clear();
    }
    g_drawQueue.reset();
    reportPerCreature(state);
}

// The anchor: the items each creature records, known in advance, appended by a plain loop.
void BM_HandWrittenAnchor(benchmark::State& state)
{
    loadCatalogue();
    const std::vector<CreaturePtr> creatures = makeCreatures();
    struct Item {
        Rect dest;
        TexturePtr texture;
        Rect src;
        Color color;
        bool multiply;
    };
    std::vector<Item> items;
    g_drawQueue = std::make_shared<DrawQueue>(creatureCount * itemsPerCreature);
    for(int i = 0; i < creatureCount; ++i)
        creatures[static_cast<std::size_t>(i)]->draw(Point(i % 40 * 32, i / 40 * 32), 1.0f, true, nullptr);
    for(std::size_t i = 0; i < g_drawQueue->getItemCount(); ++i) {
        const auto* item = static_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i));
        items.push_back({item->getDest(), item->getTexture(), item->getSrc(), item->m_color, item->isMultiply()});
    }
    g_drawQueue.reset();
    DrawQueue queue(creatureCount * itemsPerCreature);
    for(auto _ : state) {
        for(const Item& item : items)
            queue.addItem<DrawQueueItemTexturedRect>(item.dest, item.texture, item.src, item.color, item.multiply);
        benchmark::DoNotOptimize(queue.getItemCount());
        queue.clear();
    }
    reportPerCreature(state);
}

BENCHMARK(BM_CreatureDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenAnchor)->Unit(benchmark::kMillisecond);

}
