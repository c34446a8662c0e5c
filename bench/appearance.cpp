// Appearance data: loading a generated appearance file of 40 000 entries and a sprite file of 100 000 sprites,
// each beside reading the same file's bytes (the floor any loader stands on), and decoding sprites in megabytes
// of RGBA pixels per second beside a hand-written run walk that copies the same pixel bytes without the
// reader's checks. The catalogue's memory is reported as the heap bytes it holds.
#include "client/appearance/appearancefixtures.h"

#include <client/appearance/appearanceformat.h>
#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>

#include <framework/core/resourcemanager.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t spriteCount = 100000;

// Items, creatures, effects and missiles: 40 000 entries in all.
fixtures::DatFile catalogue(bool native)
{
    return fixtures::generatedCatalogue(30000, 6000, 3000, 1000, native);
}

// The generated files live in a folder mounted as the virtual file system's root for the whole run.
const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("korin-bench-appearance-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "classic.dat", std::ios::binary) << fixtures::datFile(catalogue(false));
        std::ofstream(dir / "native.dat", std::ios::binary) << fixtures::datFile(catalogue(true));
        std::vector<fixtures::Pixels> sprites;
        sprites.reserve(spriteCount);
        // 64 different pictures repeated: the decoder's work does not depend on repetition.
        std::vector<fixtures::Pixels> pictures;
        for(std::uint32_t seed = 0; seed < 64; ++seed)
            pictures.push_back(fixtures::patternPixels(seed));
        for(std::uint32_t i = 0; i < spriteCount; ++i)
            sprites.push_back(pictures[i % pictures.size()]);
        std::ofstream(dir / "things.spr", std::ios::binary) << fixtures::spriteFile(sprites);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        g_resources.init(program, {program}, "wynclient");
        g_resources.addSearchPath(dir.string() + "/", false);
        // Removed when the program ends.
        static const struct Cleanup {
            std::filesystem::path dir;
            ~Cleanup() { std::filesystem::remove_all(dir); }
        } cleanup{dir};
        return dir;
    }();
    return path;
}

// Heap bytes in use, small blocks and mapped ones.
long heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

void BM_LoadDat(benchmark::State& state)
{
    folder();
    const std::string file = state.range(0) ? "native.dat" : "classic.dat";
    ThingTypeManager things;
    things.init();
    // The first load into a fresh process part shows what the catalogue holds; later ones reuse freed memory.
    const long before = heapBytes();
    things.loadDat(file);
    const long growth = heapBytes() - before;
    for(auto _ : state) {
        things.init();
        if(!things.loadDat(file))
            state.SkipWithError("load failed");
    }
    state.counters["entries"] = 40000;
    state.counters["catalogueMiB"] = double(growth) / (1 << 20);
    state.counters["fileMiB"] = double(std::filesystem::file_size(folder() / file)) / (1 << 20);
    state.SetLabel(state.range(0) ? "native" : "classic");
    things.terminate();
}

void BM_ReadDatBytes(benchmark::State& state)
{
    folder();
    const std::string file = state.range(0) ? "/native.dat" : "/classic.dat";
    for(auto _ : state)
        benchmark::DoNotOptimize(g_resources.readFileContents(file));
    state.SetLabel(state.range(0) ? "native" : "classic");
}

void BM_LoadSpr(benchmark::State& state)
{
    folder();
    SpriteManager sprites;
    for(auto _ : state)
        if(!sprites.loadSpr("things.spr"))
            state.SkipWithError("load failed");
    state.counters["sprites"] = sprites.getSpritesCount();
}

void BM_ReadSprBytes(benchmark::State& state)
{
    folder();
    for(auto _ : state)
        benchmark::DoNotOptimize(g_resources.readFileContents("/things.spr"));
}

void BM_DecodeSprites(benchmark::State& state)
{
    folder();
    SpriteManager sprites;
    sprites.loadSpr("things.spr");
    std::vector<std::uint8_t> pixels(AppearanceFormat::SpritePixels * 4);
    std::size_t bytes = 0;
    for(auto _ : state) {
        for(int id = 1; id <= 10000; ++id) {
            std::memset(pixels.data(), 0, pixels.size());
            sprites.decodeSprite(id, pixels.data());
            benchmark::DoNotOptimize(pixels.data());
        }
        bytes += 10000 * pixels.size();
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}

// The anchor: the same runs of the same file walked by a plain loop that trusts every count and length.
void BM_DecodeSpritesHandWritten(benchmark::State& state)
{
    folder();
    const std::string file = g_resources.readFileContents("/things.spr");
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    const auto u16 = [&](std::size_t at) { return std::uint32_t(data[at] | data[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at) | u16(at + 2) << 16); };
    std::vector<std::uint8_t> pixels(AppearanceFormat::SpritePixels * 4);
    std::size_t bytes = 0;
    for(auto _ : state) {
        for(std::uint32_t id = 1; id <= 10000; ++id) {
            std::memset(pixels.data(), 0, pixels.size());
            std::size_t at = u32(AppearanceFormat::SpriteOffsetTable + 4 * (id - 1)) + 4;
            const std::uint32_t factor =
                id % 2 ? AppearanceFormat::SpriteOddLengthFactor : AppearanceFormat::SpriteEvenLengthFactor;
            const std::size_t end = at + 2 + u16(at) / factor;
            std::size_t position = 0;
            for(at += 2; at < end;) {
                position += u16(at);
                const std::uint32_t colored = u16(at + 2);
                std::memcpy(&pixels[4 * position], data + at + 4, 4 * colored);
                position += colored;
                at += 4 + 4 * colored;
            }
            benchmark::DoNotOptimize(pixels.data());
        }
        bytes += 10000 * pixels.size();
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}

}

BENCHMARK(BM_LoadDat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDatBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSpr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSprBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSprites);
BENCHMARK(BM_DecodeSpritesHandWritten);
