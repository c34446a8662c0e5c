// A cold bake of one phase of a 64 × 64 outfit of four layers in four facings (the outfit's sprites and the
// four colour masks of its template: 20 frames of 2 × 2 sprites), plain and under the three recolour kinds:
// a palette compiled from the outfit's own analysis with its groups moved to another hue, a full luminance
// ramp and a half-covering partial ramp. Every pass drops the appearance's textures first, so each one
// composes the sheet from the sprites again. Each reports microseconds per bake as the counter us_per_bake;
// the plain bake is the anchor the recoloured ones are measured against: each recoloured iteration also bakes
// the outfit plain, timed apart, and reports the ratio of the two as ratioToPlain, so both sides of the ratio
// run under the same conditions in the same run.
#include "client/appearance/appearancefixtures.h"
#include "searchedfolder.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/effectsruntime/creaturerecolorruntime.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

ThingType* outfit()
{
    static ThingType* const type = [] {
        const std::filesystem::path dir = makeSearchedFolder("recolorbake");
        fixtures::Entry entry;
        entry.width = 2;
        entry.height = 2;
        entry.sizeByte = 64;
        entry.layers = 4;
        entry.patternX = 4;
        std::vector<fixtures::Pixels> sprites;
        for(int i = 0; i < entry.spriteCount(); ++i)
            sprites.push_back(fixtures::patternPixels(static_cast<std::uint32_t>(i + 1)));
        std::ofstream(dir / "bake.spr", std::ios::binary) << fixtures::spriteFile(sprites);
        fixtures::DatFile file;
        file.highestCreature = 1;
        file.entries.push_back(fixtures::classicEntry(entry));
        std::ofstream(dir / "bake.dat", std::ios::binary) << fixtures::datFile(file);
        g_things.init();
        const bool ok = g_sprites.loadSpr("bake.spr") && g_things.loadDat("bake.dat");
        std::filesystem::remove_all(dir);
        if(!ok)
            std::abort();
        return g_things.rawGetThingType(1, ThingCategoryCreature);
    }();
    return type;
}

// Groups of the outfit's analysis turned a third of the way round the hue circle, as many as the 2048 changed
// colours of a preset allow.
CreatureRecolorStatePtr paletteState()
{
    const CreatureRecolor::Analysis analysis = g_creatureRecolor.analyze(1, 3);
    std::map<std::string, std::string> picks;
    std::string pairs;
    for(const CreatureRecolor::Group& group : analysis.groups) {
        const std::uint32_t c = group.color;
        picks[group.id] = CreatureRecolor::colorToHex((c & 0xFF) << 16 | (c >> 16) << 8 | ((c >> 8) & 0xFF));
        try {
            pairs = g_creatureRecolor.compile(1, 3, picks, {});
        } catch(const std::runtime_error&) {
            picks.erase(group.id);
        }
    }
    return g_creatureRecolor.prepare(1, pairs);
}

const std::string rampColors = "1020304060808090a0c0b0a0f0e0d0";

void BM_PlainBake(benchmark::State& state)
{
    ThingType* type = outfit();
    for(auto _ : state) {
        type->unloadTextures();
        benchmark::DoNotOptimize(type->getTexture(0, 0, nullptr));
    }
    state.counters["us_per_bake"] =
        benchmark::Counter(1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bake(benchmark::State& state, const CreatureRecolorState* recolor)
{
    ThingType* type = outfit();
    Clock::duration plain{}, recolored{};
    for(auto _ : state) {
        type->unloadTextures();
        const auto plainStart = Clock::now();
        benchmark::DoNotOptimize(type->getTexture(0, 0, nullptr));
        const auto plainEnd = Clock::now();
        type->unloadTextures();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(type->getTexture(0, 0, recolor));
        const auto end = Clock::now();
        plain += plainEnd - plainStart;
        recolored += end - start;
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["us_per_bake"] = std::chrono::duration<double, std::micro>(recolored).count() / iterations;
    state.counters["ratioToPlain"] = static_cast<double>(recolored.count()) / static_cast<double>(plain.count());
}

void BM_PaletteBake(benchmark::State& state)
{
    outfit();
    const CreatureRecolorStatePtr recolor = paletteState();
    if(!recolor || recolor->palette.size() < 100)
        state.SkipWithError("the palette changes too few colours");
    bake(state, recolor.get());
}

void BM_FullRampBake(benchmark::State& state)
{
    outfit();
    const CreatureRecolorStatePtr recolor = g_creatureRecolor.prepareFilter(rampColors, 200, false);
    bake(state, recolor.get());
}

void BM_PartialRampBake(benchmark::State& state)
{
    outfit();
    const CreatureRecolorStatePtr recolor = g_creatureRecolor.prepareFilterPartial(rampColors, 200, false, 50, 1234);
    bake(state, recolor.get());
}

BENCHMARK(BM_PlainBake)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaletteBake)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRampBake)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartialRampBake)->Unit(benchmark::kMicrosecond);

}
