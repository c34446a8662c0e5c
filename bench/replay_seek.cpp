// Seeking a replay to the end of a generated 30-minute recording (one packet every 100 ms: a map description,
// then walking, creature moves, health and light changes), beside the anchor: the same packets, already
// decompressed and split, fed straight into a session protocol's parseMessage. The seek's run counts opening
// the file, the duration scan, decompressing, reading the records and the slices of the dispatcher; it
// reports x_anchor and the seconds a recorded hour takes.
#include "client/appearance/appearancefixtures.h"
#include "searchedfolder.h"

#include <client/appearance/thingtypemanager.h>
#include <client/client.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/session/streamsession.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>

#include <framework/app/application.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr int RecordedMinutes = 30;

struct Fixture {
    std::filesystem::path folder;
    std::string path;
    std::vector<std::string> packets;
    bool ready = false;
};

uint32_t u32At(const std::string& bytes, size_t at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The catalogue the generator's world needs, the recording and its packets split from the decompressed file.
Fixture& fixture()
{
    static Fixture f = [] {
        Fixture made;
        g_lua.init();
        Application::registerLuaFunctions();
        g_client.registerLuaFunctions();
        made.folder = makeSearchedFolder("replay_seek");
        std::ofstream(made.folder / "things.dat", std::ios::binary) << fixtures::datFile(fixtures::messageCatalogue());
        g_things.init();
        if(!g_things.loadDat("things.dat"))
            return made;
        g_game.setProtocolVersion(850);
        for(int feature = 0; feature <= 100; ++feature)
            g_game.setFeature(Krc::GameFeature(feature), false);
        for(const int feature : {1, 2, 3, 35})
            g_game.enableFeature(Krc::GameFeature(feature));

        made.path = (made.folder / "long.wyr").string();
        const std::string command = "python3 " + std::string(KORIN_SOURCE_DIR) +
                                    "/tests/client/session/make_recording.py --long " +
                                    std::to_string(RecordedMinutes) + " " + made.path;
        if(std::system(command.c_str()) != 0)
            return made;
        std::string bytes;
        const gzFile in = gzopen(made.path.c_str(), "rb");
        char buffer[65536];
        int got = 0;
        while((got = gzread(in, buffer, sizeof(buffer))) > 0)
            bytes.append(buffer, static_cast<size_t>(got));
        gzclose(in);
        size_t at = 8 + (static_cast<uint8_t>(bytes[6]) | (static_cast<uint8_t>(bytes[7]) << 8));
        while(at + 9 <= bytes.size()) {
            const uint8_t kind = static_cast<uint8_t>(bytes[at]);
            const uint32_t length = u32At(bytes, at + 5);
            if(kind == StreamSession::RecordPacket)
                made.packets.push_back(bytes.substr(at + 9, length));
            at += 9 + length;
        }
        made.ready = !made.packets.empty();
        return made;
    }();
    return f;
}

double s_anchorSeconds = 0;
double s_anchorCpuSeconds = 0;

// The process's processor time: on a loaded machine the wall clock also counts the waits for a core.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and processor time of the measured parts of the iterations.
struct Stopwatch {
    double wall = 0;
    double cpu = 0;
    std::chrono::steady_clock::time_point wallStart;
    double cpuStart = 0;
    void start()
    {
        wallStart = std::chrono::steady_clock::now();
        cpuStart = cpuSeconds();
    }
    void stop()
    {
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        cpu += cpuSeconds() - cpuStart;
    }
};

// Outside the measurement: what the iteration left scheduled (creature steps and their checks) runs out an hour
// later, so that the next iteration, of either benchmark, starts with an empty dispatcher.
void flushDispatcher()
{
    for(int i = 0; i < 2; ++i) {
        g_clock.set(g_clock.micros() + 3'600'000'000LL);
        g_dispatcher.poll();
    }
}

void BM_FeedParseMessage(benchmark::State& state)
{
    Fixture& f = fixture();
    if(!f.ready) {
        state.SkipWithError("no recording");
        return;
    }
    flushDispatcher();
    Stopwatch watch;
    for(auto _ : state) {
        watch.start();
        const auto map = std::make_shared<Map>();
        map->init();
        const ProtocolGamePtr protocol(new ProtocolGame);
        protocol->setStream(true, 1);
        protocol->setReplay(true);
        protocol->setReplayFlags(3);
        protocol->setMap(map.get(), map);
        protocol->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
        const InputMessagePtr message(new InputMessage);
        for(const std::string& packet : f.packets) {
            message->setBuffer(packet);
            protocol->parseMessage(message);
        }
        // What the packets posted (the map's checks after each move) runs as it would in the frame loop.
        g_dispatcher.poll();
        if(protocol->hasReplayParseFailed()) {
            state.SkipWithError("a packet did not parse");
            return;
        }
        protocol->disconnect();
        watch.stop();
        state.PauseTiming();
        flushDispatcher();
        state.ResumeTiming();
    }
    s_anchorSeconds = watch.wall / static_cast<double>(state.iterations());
    s_anchorCpuSeconds = watch.cpu / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.packets.size()));
}

void BM_ReplaySeekToEnd(benchmark::State& state)
{
    Fixture& f = fixture();
    if(!f.ready) {
        state.SkipWithError("no recording");
        return;
    }
    flushDispatcher();
    Stopwatch watch;
    for(auto _ : state) {
        watch.start();
        const StreamSessionPtr session(new StreamSession(1));
        if(!session->openReplay(f.path)) {
            state.SkipWithError("the recording did not open");
            return;
        }
        session->replayPause();
        session->replaySeekTo(session->replayGetDuration());
        // The seek runs in slices a millisecond apart.
        while(session->isOpen() && !session->replayIsEnded() &&
              session->replayGetPosition() < session->replayGetDuration()) {
            g_clock.set(g_clock.micros() + 1000);
            g_dispatcher.poll();
        }
        session->close();
        watch.stop();
        state.PauseTiming();
        flushDispatcher();
        state.ResumeTiming();
    }
    const double seconds = watch.wall / static_cast<double>(state.iterations());
    const double cpu = watch.cpu / static_cast<double>(state.iterations());
    if(s_anchorSeconds > 0)
        state.counters["x_anchor"] = seconds / s_anchorSeconds;
    if(s_anchorCpuSeconds > 0)
        state.counters["x_anchor_cpu"] = cpu / s_anchorCpuSeconds;
    state.counters["s_per_recorded_hour"] = seconds * 60.0 / RecordedMinutes;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.packets.size()));
}

}

BENCHMARK(BM_FeedParseMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaySeekToEnd)->Unit(benchmark::kMillisecond);
