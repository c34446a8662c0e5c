// Patch throughput on a 50 MB file with about 1 % of its bytes changed: creation and application in MB/s of
// new data.
#include <framework/patch/patchreader.h>
#include <framework/patch/patchwriter.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr std::size_t FileSize = 50 << 20;

struct Pair {
    std::vector<uint8_t> old, fresh, patch;
};

const Pair& pair()
{
    static const Pair made = [] {
        Pair p;
        std::mt19937 generator(1);
        p.old.resize(FileSize);
        for(uint8_t& byte : p.old)
            byte = uint8_t(generator());
        p.fresh = p.old;
        for(std::size_t i = 0; i < p.fresh.size(); i += 1 + generator() % 199)
            p.fresh[i] ^= uint8_t(1 + generator() % 255);
        p.patch = createPatch(p.old, p.fresh);
        return p;
    }();
    return made;
}

void createFiftyMegabytes(benchmark::State& state)
{
    const Pair& p = pair();
    for(auto _ : state)
        benchmark::DoNotOptimize(createPatch(p.old, p.fresh));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.fresh.size()));
    state.counters["patch_bytes"] = double(p.patch.size());
}

void applyFiftyMegabytes(benchmark::State& state)
{
    const Pair& p = pair();
    std::vector<uint8_t> out;
    for(auto _ : state)
        if(!applyPatch(p.old, p.patch, out))
            state.SkipWithError("patch did not apply");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.fresh.size()));
}

}

BENCHMARK(createFiftyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(applyFiftyMegabytes)->Unit(benchmark::kMillisecond);
