#pragma once

#include <framework/window/sdlwindow.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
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
