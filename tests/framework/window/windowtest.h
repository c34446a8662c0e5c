#pragma once

#include <framework/core/clock.h>
#include <framework/core/threadvalidation.h>
#include <framework/window/sdlwindow.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// A fresh window, created hidden on the calling thread (which becomes the graphics thread), recording every
// input event it raises. The frame clock starts at a fixed instant so that tests drive time by hand.
class WindowTest : public testing::Test {
protected:
    static constexpr int64_t StartMillis = 1000;

    void SetUp() override
    {
        g_graphicsThreadId = std::this_thread::get_id();
        setMillis(StartMillis);
        m_window = std::make_unique<SdlWindow>();
        m_window->setOnInputEvent([this](const InputEvent& event) { m_events.push_back(event); });
        m_window->setOnClose([this] { ++m_closeRequests; });
        m_window->setOnResize([this](const Size& size) { m_resizes.push_back(size); });
        m_window->init();
        // Whatever creating the window reported is not the test's business.
        m_window->poll();
        m_events.clear();
        m_resizes.clear();
    }

    void TearDown() override
    {
        if(m_window)
            m_window->terminate();
    }

    static void setMillis(int64_t millis) { g_clock.set(millis * 1000); }

    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    static void pushKey(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE, Uint8 repeat = 0)
    {
        SDL_Event event{};
        event.key.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        push(event);
    }

    static void pushText(const char* utf8)
    {
        SDL_Event event{};
        event.text.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
        push(event);
    }

    static void pushWindowEvent(SDL_WindowEventID id, int data1 = 0, int data2 = 0)
    {
        SDL_Event event{};
        event.window.type = SDL_WINDOWEVENT;
        event.window.event = id;
        event.window.data1 = data1;
        event.window.data2 = data2;
        push(event);
    }

    // Delivers what was pushed and hands back the events raised meanwhile.
    std::vector<InputEvent> pollEvents()
    {
        m_events.clear();
        m_window->poll();
        return m_events;
    }

    std::unique_ptr<SdlWindow> m_window;
    std::vector<InputEvent> m_events;
    std::vector<Size> m_resizes;
    int m_closeRequests = 0;
};
