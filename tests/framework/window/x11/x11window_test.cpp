/*
 * Drives a real window on an X server and checks visibility, the clipboard, keyboard layouts and
 * mouse cursors. X answers in its own time, so tests that wait for the server poll the window
 * until the state shows or a deadline of five seconds passes. The layout tests change the server
 * itself through setxkbmap, state that outlives the window and has to be restored. The cursor
 * tests use a window of their own over a virtual file system, with the test's thread standing as
 * the graphics thread.
 */
#include "../windowtest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/vfstest.h>
#include <framework/graphics/imagetest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

namespace {

// A DISPLAY that is set but empty counts as no display.
bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

class X11Window : public WindowTest {
protected:
    void SetUp() override
    {
        if(!hasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        WindowTest::SetUp();
    }
};

TEST_F(X11Window, ShownWindowBecomesVisible)
{
    m_window->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(!m_window->isVisible() && std::chrono::steady_clock::now() < deadline) {
        m_window->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(m_window->isVisible());
    // Has to be fatal, as back() on an empty vector is undefined.
    ASSERT_FALSE(m_resizes.empty());
    EXPECT_EQ(m_resizes.back(), Size(600, 480));
}

TEST_F(X11Window, ClipboardRoundTripsLatin1TextThroughTheXSelection)
{
    // The literal is split after \xA3 because a hex escape takes in every hex digit that follows,
    // and the 5 would become part of it.
    const std::string text = "na\xEFve \xC6sop, \xA3"
                             "5";
    m_window->setClipboardText(text);
    EXPECT_EQ(m_window->getClipboardText(), text);
}

// The X server's keyboard layout, switched for one test and put back after it.
class X11KeyboardLayout : public X11Window {
protected:
    void TearDown() override
    {
        // The window goes first, so it doesn't see the layout change back.
        X11Window::TearDown();
        if(m_layoutChanged && std::system("setxkbmap -layout us") != 0)
            ADD_FAILURE() << "the server's layout was not put back";
    }

    void setLayout(const std::string& name)
    {
        // Set before the command runs, so that TearDown restores the layout even when the switch
        // fails. The assertion below leaves only this function, which is why the caller has to
        // check HasFatalFailure().
        m_layoutChanged = true;
        ASSERT_EQ(std::system(("setxkbmap -layout " + name).c_str()), 0) << "needs setxkbmap";
    }

    // The key a press of the physical key reports, once the window has taken the layout of the server.
    Fw::Key keyOf(SDL_Scancode scancode)
    {
        // Press and release are queued together, so no key stays held for the next call. The press
        // comes first, hence front() below; no event at all gives KeyUnknown, which the
        // comparisons then report.
        pushKey(SDL_KEYDOWN, SDL_GetKeyFromScancode(scancode), scancode);
        pushKey(SDL_KEYUP, SDL_GetKeyFromScancode(scancode), scancode);
        const std::vector<InputEvent> events = pollEvents();
        return events.empty() ? Fw::KeyUnknown : events.front().keyCode;
    }

    bool m_layoutChanged = false;
};

TEST_F(X11KeyboardLayout, FollowsTheServersLayoutWhenItChanges)
{
    struct Layout {
        const char* name;
        // A key whose symbol tells that SDL took the layout.
        SDL_Scancode probe;
        SDL_Keycode probeSymbol;
        std::vector<std::pair<SDL_Scancode, Fw::Key>> expected;
    };
    const Layout layouts[] = {
        {"us", SDL_SCANCODE_Q, SDLK_q, {{SDL_SCANCODE_Q, Fw::KeyQ}, {SDL_SCANCODE_SEMICOLON, Fw::KeySemicolon}}},
        {"fr",
         SDL_SCANCODE_Q,
         SDLK_a,
         {{SDL_SCANCODE_Q, Fw::KeyA},
          {SDL_SCANCODE_SEMICOLON, Fw::KeyM},
          {SDL_SCANCODE_M, Fw::KeyComma},
          {SDL_SCANCODE_6, Fw::Key6}}},
        {"de", SDL_SCANCODE_Y, SDLK_z, {{SDL_SCANCODE_Y, Fw::KeyZ}, {SDL_SCANCODE_SLASH, Fw::KeyMinus}}},
    };
    // The physical keys of the typing block.
    std::vector<SDL_Scancode> block;
    // SDL numbers these keys from A (4) to slash (56). Left out are 40 to 44, which are Return,
    // Escape, Backspace, Tab and Space, and 50, the non-US hash key. That leaves 47 keys.
    for(int scancode = SDL_SCANCODE_A; scancode <= SDL_SCANCODE_SLASH; ++scancode) {
        if((scancode <= SDL_SCANCODE_0 || scancode >= SDL_SCANCODE_MINUS) && scancode != SDL_SCANCODE_NONUSHASH)
            block.push_back(static_cast<SDL_Scancode>(scancode));
    }

    for(const Layout& layout : layouts) {
        setLayout(layout.name);
        if(HasFatalFailure())
            return;
        // The change reaches SDL as an X event, so the window must be polled before the new
        // symbols show. The wait ends at once if the layout is already in force.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while(SDL_GetKeyFromScancode(layout.probe) != layout.probeSymbol &&
              std::chrono::steady_clock::now() < deadline) {
            m_window->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(SDL_GetKeyFromScancode(layout.probe), layout.probeSymbol) << "SDL never saw " << layout.name;

        // Each physical key of the block a key of its own: all of them, as the block has as many keys.
        std::set<int> keys;
        // insert() reports false for a key already in the set, so two physical keys that map to
        // the same key fail here with the name of the second.
        for(const SDL_Scancode scancode : block) {
            const Fw::Key key = keyOf(scancode);
            EXPECT_NE(key, Fw::KeyUnknown) << layout.name << " " << SDL_GetScancodeName(scancode);
            EXPECT_TRUE(keys.insert(key).second) << layout.name << " " << SDL_GetScancodeName(scancode);
        }
        for(const auto& [scancode, key] : layout.expected)
            EXPECT_EQ(int(keyOf(scancode)), int(key)) << layout.name << " " << SDL_GetScancodeName(scancode);
        // F1 lies outside the typing block and must keep its key whatever the layout.
        EXPECT_EQ(int(keyOf(SDL_SCANCODE_F1)), int(Fw::KeyF1)) << layout.name;
    }
}

// Cursors need a video driver that can make them, so they are tested on X.
class X11Cursors : public VfsTest {
protected:
    void SetUp() override
    {
        if(!hasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        VfsTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(dir("images"), false));
        // Loading a cursor depends on which thread asks, so this one is named the graphics thread
        // before the window is initialised.
        g_graphicsThreadId = std::this_thread::get_id();
        m_window.init();
        m_initialised = true;

        // White, transparent and black stripes.
        std::vector<std::uint8_t> pixels(32 * 32 * 4, 0);
        // The row number modulo 3 picks the stripe. Byte 0 is in row 0, white and opaque; byte 128
        // starts row 1, with alpha 0; byte 256 starts row 2, black and opaque.
        for(std::size_t i = 0; i < pixels.size(); i += 4) {
            const std::size_t row = i / (32 * 4);
            const std::uint8_t value = row % 3 == 0 ? 255 : 0;
            const std::uint8_t alpha = row % 3 == 1 ? 0 : 255;
            pixels[i] = pixels[i + 1] = pixels[i + 2] = value;
            pixels[i + 3] = alpha;
        }
        put("images/cursor.png", sealed(encodePng(32, 32, pixels)));
    }
    void TearDown() override
    {
        if(!m_initialised)
            return;
        m_window.terminate();
        VfsTest::TearDown();
    }

    SdlWindow m_window;
    // TearDown also runs after a skip, when there is no window to terminate.
    bool m_initialised = false;
};

TEST_F(X11Cursors, LoadedCursorsAreNumberedAndSelectable)
{
    // Ids count up from 0 in load order. The second load names the same image without its
    // extension and still gets an id of its own.
    EXPECT_EQ(m_window.loadMouseCursor("/cursor.png", Point(3, 4)), 0);
    EXPECT_EQ(m_window.loadMouseCursor("/cursor", Point(0, 0)), 1);
    SDL_Cursor* const standard = SDL_GetCursor();

    // Ids 0 and 1 exist, so 2 is the first one out of range and must leave the current cursor as
    // it is.
    m_window.setMouseCursor(2);
    EXPECT_EQ(SDL_GetCursor(), standard);
    m_window.setMouseCursor(1);
    SDL_Cursor* const custom = SDL_GetCursor();
    EXPECT_NE(custom, standard);
    m_window.setMouseCursor(0);
    EXPECT_NE(SDL_GetCursor(), custom);

    m_window.restoreMouseCursor();
    EXPECT_NE(SDL_GetCursor(), custom);
    EXPECT_EQ(SDL_GetCursor(), standard);
}

TEST_F(X11Cursors, CursorsAskedForElsewhereAreMadeOnTheGraphicsThread)
{
    std::future<int> id =
        std::async(std::launch::async, [this] { return m_window.loadMouseCursor("/cursor.png", Point()); });
    // The worker waits for the graphics dispatcher, which nobody has polled yet, so the load can't
    // have finished.
    EXPECT_EQ(id.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Polling here runs the queued load on this thread. Waiting on the future without polling
    // would hang, as the worker needs this thread to go on.
    while(id.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        g_graphicsDispatcher.poll();
    EXPECT_EQ(id.get(), 0);
}

}
