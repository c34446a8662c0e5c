// The binary map file: loading and saving a generated map of 1 000 000 tiles (1000 × 1000 on one floor, a ground
// on each, an item with a text, a number and a position on every tenth), each beside a hand-written loop over the
// same bytes: reading them with fread and walking the node markers and escapes, and writing them with fwrite,
// flushed to the disk and renamed into place as the map writer does. Throughput is in file bytes per second;
// the load reports the heap the loaded map holds (in all and per tile) and the process's peak memory.
#include "client/world/mapfixtures.h"

#include <client/appearance/thingtypemanager.h>
#include <client/mapview/minimap.h>
#include <client/world/map.h>

#include <framework/core/resourcemanager.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int side = 1000;
constexpr std::uint16_t ground = 100;
constexpr std::uint16_t decoration = 104;

const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("korin-bench-mapfile-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "items.dat", std::ios::binary)
            << fixtures::datFile(fixtures::generatedCatalogue(20, 1, 1, 1, false));
        std::vector<fixtures::ItemRecord> records;
        for(std::uint16_t id = 100; id < 120; ++id)
            records.push_back({0, id, id, "item", ""});
        std::ofstream(dir / "items.krb", std::ios::binary) << fixtures::krbFile(records, 10, 5);
        std::ofstream(dir / "world.krbm", std::ios::binary)
            << fixtures::generatedKrbm(side, side, ground, decoration, 10);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        g_resources.init(program, {program}, "wynclient");
        g_resources.addSearchPath(dir.string() + "/", false);
        g_resources.setWriteDir_v2(dir.string());
        g_things.init();
        g_things.loadDat("items.dat");
        g_things.loadKrb("items.krb");
        static const struct Cleanup {
            std::filesystem::path dir;
            ~Cleanup() { std::filesystem::remove_all(dir); }
        } cleanup{dir};
        return dir;
    }();
    return path;
}

std::int64_t fileSize(const std::string& name)
{
    return static_cast<std::int64_t>(std::filesystem::file_size(folder() / name));
}

long heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

// The process's peak resident memory in KiB.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while(std::getline(status, line))
        if(line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return 0;
}

void loadKrbm(benchmark::State& state)
{
    folder();
    g_map.clean();
    g_minimap.clean();
    const long before = heapBytes();
    g_map.loadKrbm("world.krbm");
    const long growth = heapBytes() - before;
    if(g_map.getTileCount() != std::size_t(side) * side)
        state.SkipWithError("the map did not load whole");
    for(auto _ : state) {
        state.PauseTiming();
        g_map.clean();
        g_minimap.clean();
        state.ResumeTiming();
        g_map.loadKrbm("world.krbm");
    }
    state.SetBytesProcessed(state.iterations() * fileSize("world.krbm"));
    state.counters["tiles"] = double(g_map.getTileCount());
    state.counters["mapMiB"] = double(growth) / (1 << 20);
    state.counters["heapBytesPerTile"] = double(growth) / double(g_map.getTileCount());
    state.counters["peakMiB"] = double(peakKiB()) / 1024;
}

void BM_LoadKrbm(benchmark::State& state)
{
    loadKrbm(state);
}

// As the client loads a map: with the minimap installed as the maps' link, told of every square and keeping
// its own picture of them (counted in the heap the load holds).
void BM_LoadKrbmWithMinimap(benchmark::State& state)
{
    g_minimap.init();
    loadKrbm(state);
    g_minimap.terminate();
}

// The anchor: fread the file and walk its node markers and escapes, counting nodes.
void BM_ReadKrbmBytesHandWritten(benchmark::State& state)
{
    const std::string path = (folder() / "world.krbm").string();
    std::vector<unsigned char> buffer(1 << 16);
    std::size_t nodes = 0;
    for(auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        nodes = 0;
        bool escaped = false;
        std::size_t payload = 0;
        std::size_t read;
        while((read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
            for(std::size_t i = 0; i < read; ++i) {
                const unsigned char byte = buffer[i];
                if(escaped) {
                    escaped = false;
                    ++payload;
                } else if(byte == 0xFD)
                    escaped = true;
                else if(byte == 0xFE)
                    ++nodes;
                else if(byte != 0xFF)
                    ++payload;
            }
        }
        std::fclose(file);
        benchmark::DoNotOptimize(payload);
    }
    state.SetBytesProcessed(state.iterations() * fileSize("world.krbm"));
    state.counters["nodes"] = double(nodes);
}

void BM_SaveKrbm(benchmark::State& state)
{
    folder();
    if(g_map.getTileCount() != std::size_t(side) * side) {
        g_map.clean();
        g_map.loadKrbm("world.krbm");
    }
    for(auto _ : state)
        g_map.saveKrbm("saved.krbm");
    state.SetBytesProcessed(state.iterations() * fileSize("saved.krbm"));
    state.counters["peakMiB"] = double(peakKiB()) / 1024;
}

// The anchor: the saved file's bytes written with fwrite in 64 KiB pieces, flushed to the disk and renamed
// over the target, as the map writer puts its file in place.
void BM_WriteKrbmBytesHandWritten(benchmark::State& state)
{
    folder();
    if(!std::filesystem::exists(folder() / "saved.krbm"))
        g_map.saveKrbm("saved.krbm");
    std::ifstream in(folder() / "saved.krbm", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string temporary = (folder() / "anchor.krbm.tmp").string();
    const std::string target = (folder() / "anchor.krbm").string();
    for(auto _ : state) {
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        for(std::size_t at = 0; at < bytes.size(); at += 1 << 16)
            std::fwrite(bytes.data() + at, 1, std::min<std::size_t>(1 << 16, bytes.size() - at), file);
        std::fflush(file);
        fsync(fileno(file));
        std::fclose(file);
        std::rename(temporary.c_str(), target.c_str());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}

}

BENCHMARK(BM_LoadKrbm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadKrbmWithMinimap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKrbmBytesHandWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveKrbm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteKrbmBytesHandWritten)->Unit(benchmark::kMillisecond);
