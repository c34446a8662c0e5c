/*
 * Times stdext::format on a short log line and on results of over a thousand characters, building
 * a new string each iteration.
 */
#include <framework/util/stdext/format.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_FormatLogLine(benchmark::State& state)
{
    const std::string name = "creature";
    int id = 0;
    for(auto _ : state) {
        std::string line = stdext::format("unable to find %s with id %d at floor %d", name, ++id, 7);
        // Without this the compiler could drop the unused string and the work being timed.
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_FormatLogLine);

// Needs more than the first 1024-character pass.
void BM_FormatLongResult(benchmark::State& state)
{
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for(auto _ : state) {
        std::string line = stdext::format("[%d] %s", 42, text);
        benchmark::DoNotOptimize(line);
    }
}
// Text lengths; "[42] " adds five characters, giving results of 1505 and 10005.
BENCHMARK(BM_FormatLongResult)->Arg(1500)->Arg(10000);

}
