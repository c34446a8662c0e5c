#pragma once

#include "client/korinprocess.h"
#include "client/tempdir.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/eventdispatcher.h>
#include <framework/window/sdlwindow.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// The environment of a program run with its real window on the X display.
inline const std::vector<std::string> WindowEnvironment = {"KORIN_HEADLESS=0", "SDL_VIDEODRIVER=x11"};

// Asks the program's window to close, as the window manager's close button does.
inline void pushWindowClose()
{
    SDL_Event event{};
    event.window.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(sdlWindow().getSDLWindow());
    SDL_PushEvent(&event);
}

// Closes the window a few seconds after the frame loop starts: long enough for the scripts' first second.
inline void closeLater(const char* step)
{
    if(std::string(step) == "GraphicalApplication::run:loop")
        g_dispatcher.scheduleEvent(pushWindowClose, 3500);
}

// Runs the program on the work directory with its real window until closeLater closes it; it must end cleanly.
inline void runUntilClosed(const TempDir& work)
{
    using namespace std::chrono_literals;
    const std::string workDir = work.path();
    KorinProcess client(
        workDir,
        [&workDir] {
            setLifecycleObserver(closeLater);
            mainTask({"korin", "--work-dir=" + workDir});
            return 0;
        },
        WindowEnvironment);
    const std::optional<int> status = client.waitForExit(30s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << work.read("out.txt");
}

// A test of the program with its real window: it runs under xvfb-run and skips itself without a display.
class X11ClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if(!display || !*display)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    }
};
