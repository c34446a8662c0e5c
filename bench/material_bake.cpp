// Baking an item's sheet with the material corruption look: a cold bake of a 64 × 64, four-layer item with four
// patterns (sprites decoded and composed, frames measured), then the material frame on each of its frames, beside
// the plain cold bake of the same item. Every material class is baked at level 4; the ratio to the plain bake is
// reported per class.
#include "client/appearance/appearancefixtures.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/effects/materialcorruption.h>

#include <framework/core/resourcemanager.h>
#include <framework/graphics/image.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Patterns = 4;
constexpr int Layers = 4;
constexpr int ItemId = 100;

// One item of 2 × 2 tiles, four layers and four patterns, with sprites of busy pictures, mounted once.
ThingType* item()
{
    static ThingType* type = [] {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("korin-bench-material-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        fixtures::Entry entry;
        entry.width = 2;
        entry.height = 2;
        entry.sizeByte = 64;
        entry.layers = Layers;
        entry.patternX = Patterns;
        fixtures::DatFile file;
        file.highestItem = ItemId;
        file.entries.push_back(fixtures::classicEntry(entry));
        std::ofstream(dir / "item.dat", std::ios::binary) << fixtures::datFile(file);
        std::vector<fixtures::Pixels> sprites;
        for(int i = 0; i < entry.spriteCount(); ++i)
            sprites.push_back(fixtures::patternPixels(static_cast<std::uint32_t>(i)));
        std::ofstream(dir / "item.spr", std::ios::binary) << fixtures::spriteFile(sprites);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        g_resources.init(program, {program}, "wynclient");
        g_resources.addSearchPath(dir.string() + "/", false);
        g_things.init();
        g_things.loadDat("item.dat");
        g_sprites.loadSpr("item.spr");
        static const struct Cleanup {
            std::filesystem::path dir;
            ~Cleanup() { std::filesystem::remove_all(dir); }
        } cleanup{dir};
        return g_things.rawGetThingType(ItemId, ThingCategoryItem);
    }();
    return type;
}

void BM_PlainBake(benchmark::State& state)
{
    ThingType* type = item();
    for(auto _ : state)
        benchmark::DoNotOptimize(type->buildSheet(0, 0));
}

void BM_MaterialBake(benchmark::State& state)
{
    ThingType* type = item();
    MaterialCorruption::Params params;
    params.materialClass = static_cast<std::uint8_t>(state.range(0));
    params.level = 4;
    params.variant = static_cast<std::uint8_t>(state.range(1));
    params.seed = 0x5EED;
    params.tint = 40;
    const int cell = 64;
    // The plain part of each iteration is timed apart, so the ratio compares the same bakes in the same run.
    Clock::duration plain{}, whole{};
    for(auto _ : state) {
        const auto start = Clock::now();
        const ImagePtr sheet = type->buildSheet(0, 0);
        const auto baked = Clock::now();
        const int columns = sheet->getWidth() / cell;
        for(int frame = 0; frame < Patterns; ++frame)
            MaterialCorruption::applyFrame(sheet->getPixelData(), sheet->getWidth() * 4, (frame % columns) * cell,
                                           (frame / columns) * cell, cell, cell, params, frame, 0, 0, ItemId);
        benchmark::DoNotOptimize(sheet->getPixelData());
        const auto end = Clock::now();
        plain += baked - start;
        whole += end - start;
    }
    state.counters["ratioToPlain"] = double(whole.count()) / double(plain.count());
    static const char* const names[] = {"", "wall", "water", "shore", "ground", "decor"};
    state.SetLabel(std::string(names[state.range(0)]) + " variant " + std::to_string(state.range(1)));
}

}

BENCHMARK(BM_PlainBake)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaterialBake)
    ->Args({MaterialWall, 1})
    ->Args({MaterialWall, 6})
    ->Args({MaterialWater, 0})
    ->Args({MaterialShore, 0})
    ->Args({MaterialGround, 1})
    ->Args({MaterialGround, 9})
    ->Args({MaterialDecor, 0})
    ->Unit(benchmark::kMicrosecond);
