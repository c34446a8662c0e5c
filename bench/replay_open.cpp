// Opening a replay of the largest recording a replay accepts, its records all empty (a few kilobytes of gzip
// standing for 16 MiB of nine-byte records, the worst case for finding the duration), beside the anchor: inflating
// the same file to its end in 64 KiB reads, the least that any reader of every record has to do. The open counts
// the header, the duration scan and the first record; it reports x_anchor and the milliseconds an open takes.
#include <client/client.h>
#include <client/session/streamsession.h>

#include <framework/app/application.h>
#include <framework/lua/luainterface.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Fixture {
    std::string path;
    bool ready = false;
    ~Fixture()
    {
        if(!path.empty())
            std::filesystem::remove(path);
    }
};

Fixture& fixture()
{
    static Fixture f;
    if(f.path.empty()) {
        g_lua.init();
        Application::registerLuaFunctions();
        g_client.registerLuaFunctions();
        f.path =
            (std::filesystem::temp_directory_path() / ("korin-bench-replay_open-" + std::to_string(getpid()) + ".wyr"))
                .string();
        const std::string command = "python3 " + std::string(KORIN_SOURCE_DIR) +
                                    "/tests/client/session/make_recording.py --zeros " +
                                    std::to_string(StreamSession::MaxRecordBytes) + " " + f.path;
        f.ready = std::system(command.c_str()) == 0;
    }
    return f;
}

double s_anchorSeconds = 0;

void BM_InflateRecording(benchmark::State& state)
{
    Fixture& f = fixture();
    if(!f.ready) {
        state.SkipWithError("no recording");
        return;
    }
    std::vector<char> buffer(64 * 1024);
    double seconds = 0;
    for(auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const gzFile in = gzopen(f.path.c_str(), "rb");
        gzbuffer(in, 64 * 1024);
        int64_t total = 0;
        int got = 0;
        while((got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
            total += got;
        gzclose(in);
        benchmark::DoNotOptimize(total);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    s_anchorSeconds = seconds / static_cast<double>(state.iterations());
}

void BM_OpenReplay(benchmark::State& state)
{
    Fixture& f = fixture();
    if(!f.ready) {
        state.SkipWithError("no recording");
        return;
    }
    double seconds = 0;
    for(auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const StreamSessionPtr session(new StreamSession(1));
        if(!session->openReplay(f.path)) {
            state.SkipWithError("the recording did not open");
            return;
        }
        session->close();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perOpen = seconds / static_cast<double>(state.iterations());
    if(s_anchorSeconds > 0)
        state.counters["x_anchor"] = perOpen / s_anchorSeconds;
    state.counters["ms_per_open"] = perOpen * 1000.0;
}

}

BENCHMARK(BM_InflateRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenReplay)->Unit(benchmark::kMillisecond);
