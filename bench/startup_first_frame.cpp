// Start to the first frame on screen, for the bundled work directory's two screens: the game (its recording in a
// map view, timed to the first frame whose map view drew squares) beside the demo screen of widgets built from
// style files (timed to its first frame). Each start is a process of its own (forked, so the globals are fresh),
// the two taking turns at going first. Reports milliseconds to the first frame of each, their ratio, and the time
// the game layer's Lua registration takes. Needs a display (Xvfb will do).
#include "tempdir.h"

#include <client/maintask.h>
#include <client/mapview/mapview.h>
#include <client/mapview/uimap.h>
#include <framework/app/lifecycletrace.h>
#include <framework/ui/uimanager.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// What the started client reports back through its pipe.
struct StartReport {
    double registrationMillis = 0;
    bool reachedFrame = false;
};

int s_reportFd = -1;
bool s_waitForMap = false;
Clock::time_point s_registrationStart;
StartReport s_report;

bool mapViewDrewSquares()
{
    for(const UIWidgetPtr& widget : g_ui.getRootWidget()->recursiveGetChildren()) {
        const auto* map = dynamic_cast<const UIMap*>(widget.get());
        if(!map)
            continue;
        for(int floor = 0; floor < MapView::MaxFloors; ++floor)
            if(!map->getMapView()->getVisibleTiles(floor).empty())
                return true;
    }
    return false;
}

void observe(const char* step)
{
    const std::string_view name(step);
    if(name == "Client::init:lua")
        s_registrationStart = Clock::now();
    else if(name == "Client::init:map")
        s_report.registrationMillis =
            std::chrono::duration<double, std::milli>(Clock::now() - s_registrationStart).count();
    else if(name == "GraphicalApplication::frame:shown" && (!s_waitForMap || mapViewDrewSquares())) {
        s_report.reachedFrame = true;
        [[maybe_unused]] const auto written = write(s_reportFd, &s_report, sizeof(s_report));
        // Nothing of the shut-down is timed, nor needed.
        _exit(0);
    }
}

// Starts a client on the bundled work directory and gives the wall time to its first frame (of the map when
// asked), in milliseconds; negative when the client ended without one.
double startToFirstFrame(bool game, const std::string& writeDir, double& registrationMillis)
{
    int fds[2];
    if(pipe(fds) != 0)
        return -1;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if(child == 0) {
        close(fds[0]);
        s_reportFd = fds[1];
        s_waitForMap = game;
        setLifecycleObserver(observe);
        std::vector<std::string> args = {"korin", "--work-dir=" KORIN_WORKDIR, "--write-dir=" + writeDir,
                                         "--keep-running"};
        if(!game)
            args.emplace_back("--demo");
        mainTask(args);
        _exit(1);
    }
    close(fds[1]);
    StartReport report;
    const bool read = ::read(fds[0], &report, sizeof(report)) == sizeof(report);
    const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if(!read || !report.reachedFrame)
        return -1;
    registrationMillis = report.registrationMillis;
    return millis;
}

void BM_StartToFirstFrame(benchmark::State& state)
{
    if(!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    TempDir writeDir;
    double game = 0;
    double demo = 0;
    double registration = 0;
    int turn = 0;
    for(auto _ : state) {
        double registrationNow = 0;
        double ignored = 0;
        double gameNow = 0;
        double demoNow = 0;
        if(turn++ % 2 == 0) {
            gameNow = startToFirstFrame(true, writeDir.path(), registrationNow);
            demoNow = startToFirstFrame(false, writeDir.path(), ignored);
        } else {
            demoNow = startToFirstFrame(false, writeDir.path(), ignored);
            gameNow = startToFirstFrame(true, writeDir.path(), registrationNow);
        }
        if(gameNow < 0 || demoNow < 0) {
            state.SkipWithError("a client ended before its first frame");
            return;
        }
        state.SetIterationTime((gameNow + demoNow) / 1000);
        game += gameNow;
        demo += demoNow;
        registration += registrationNow;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["game_ms"] = game / runs;
    state.counters["demo_ms"] = demo / runs;
    state.counters["x_anchor"] = game / demo;
    state.counters["registration_ms"] = registration / runs;
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}
