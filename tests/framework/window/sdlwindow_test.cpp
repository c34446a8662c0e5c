/*
 * Checks the window itself: its start, size, position and state, its clipboard, cursors, message
 * boxes and icon. Changes coming from the system are imitated by pushing SDL window events, which
 * take effect at the next poll; the results are read from the getters, the recorded callbacks and
 * SDL's own window flags. Operations called on the graphics thread act directly, while those from
 * other threads wait in the graphics dispatcher. Tests that load images use a second fixture,
 * which adds a folder of files to the window.
 */
#include "windowtest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logcapture.h>
#include <framework/graphics/imagetest.h>

#include <algorithm>
#include <thread>

namespace {

using Window = WindowTest;

// Searching backwards from position 0 can match only at the very start, which makes this a prefix
// test. It lets a test ignore the details that follow the fixed part of a message.
bool hasLineStartingWith(LogCapture& log, const std::string& start)
{
    return std::any_of(log.lines().begin(), log.lines().end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

TEST_F(Window, StartsHiddenAndCentredWithAGlContext)
{
    const Size display = m_window->getDisplaySize();
    ASSERT_TRUE(display.isValid());
    EXPECT_EQ(m_window->getSize(), Size(600, 480));
    // Half of the space left over goes on each side: on a 1920x1080 display the window would start
    // at (660, 300).
    EXPECT_EQ(m_window->getPosition(), Point((display.width() - 600) / 2, (display.height() - 480) / 2));
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(SDL_GetWindowFlags(m_window->getSDLWindow()) & SDL_WINDOW_HIDDEN);
    ASSERT_NE(m_window->getGLContext(), nullptr);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), m_window->getGLContext());
    // Asked of the driver itself: GL_MAJOR_VERSION, GL_MINOR_VERSION and the profile mask's core bit.
    using GetIntegerv = void (*)(unsigned int, int*);
    const auto getIntegerv = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
    ASSERT_NE(getIntegerv, nullptr);
    int major = 0, minor = 0, profile = 0;
    getIntegerv(0x821B, &major);
    getIntegerv(0x821C, &minor);
    getIntegerv(0x9126, &profile);
    // Folds the version into one number, so 3.3 becomes 33 and 4.1 becomes 41, and newer contexts
    // pass as well.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & 1);
    EXPECT_EQ(m_window->getPlatformType(), "WIN32-WGL");
}

TEST_F(Window, ShowingMakesItVisibleAndReportsItsSize)
{
    m_window->show();
    m_window->poll();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(SDL_GetWindowFlags(m_window->getSDLWindow()) & SDL_WINDOW_HIDDEN);
    ASSERT_FALSE(m_resizes.empty());
    EXPECT_EQ(m_resizes.back(), Size(600, 480));
}

// Sizes are held between 32x32 and 7680x4320, each side on its own, and both the getter and the
// callback see the clamped value. The row of 800x700 has to stay last, because the check after the
// loop repeats that size.
TEST_F(Window, ClampsReportedSizes)
{
    m_window->show();
    m_window->poll();
    struct Change {
        int width, height;
        Size reported;
    };
    const Change changes[] = {{20, 20, {32, 32}}, {10000, 5000, {7680, 4320}}, {800, 700, {800, 700}}};
    for(const Change& change : changes) {
        m_resizes.clear();
        pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, change.width, change.height);
        m_window->poll();
        EXPECT_EQ(m_window->getSize(), change.reported);
        ASSERT_EQ(m_resizes.size(), 1u);
        EXPECT_EQ(m_resizes[0], change.reported);
    }
    // The same size again is no change.
    m_resizes.clear();
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 700);
    m_window->poll();
    EXPECT_TRUE(m_resizes.empty());
}

// Both events are handled in one poll and in order, so the window already counts as minimised when
// the size arrives. It keeps 600x480 instead of taking over 900x900.
TEST_F(Window, MinimisedWindowIgnoresSizeChangesUntilRestored)
{
    m_window->show();
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 900, 900);
    m_window->poll();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->getSize(), Size(600, 480));

    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    m_window->poll();
    EXPECT_TRUE(m_window->isVisible());
}

// The current size follows the maximised window to 1000x700, while the unmaximized pair keeps the
// place and size to go back to. The maximise event has to come before the move and size events, or
// those would be taken as ordinary changes; likewise the restore event comes before the last move.
TEST_F(Window, MaximisedStateFreezesTheUnmaximizedCoordinates)
{
    m_window->show();
    m_window->poll();
    const Point before = m_window->getUnmaximizedPos();
    pushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
    pushWindowEvent(SDL_WINDOWEVENT_MOVED, 0, 0);
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1000, 700);
    m_window->poll();
    EXPECT_TRUE(m_window->isMaximized());
    EXPECT_EQ(m_window->getSize(), Size(1000, 700));
    EXPECT_EQ(m_window->getUnmaximizedPos(), before);
    EXPECT_EQ(m_window->getUnmaximizedSize(), Size(600, 480));

    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    pushWindowEvent(SDL_WINDOWEVENT_MOVED, 40, 30);
    m_window->poll();
    EXPECT_FALSE(m_window->isMaximized());
    EXPECT_EQ(m_window->getUnmaximizedPos(), Point(40, 30));
}

// The request is remembered and reported at once, but the window must not appear because of it.
TEST_F(Window, MaximisingAHiddenWindowWaitsForShow)
{
    m_window->maximize();
    EXPECT_TRUE(m_window->isMaximized());
    EXPECT_FALSE(SDL_GetWindowFlags(m_window->getSDLWindow()) & SDL_WINDOW_SHOWN);
}

// A size too small in one direction is refused as a whole, not raised to the minimum: 599x800
// changes nothing. With the minimum set to 700x600, 650x800 is refused for its width, and the
// window stays at 800x640.
TEST_F(Window, ResizeBelowTheMinimumSizeDoesNothing)
{
    m_window->show();
    m_window->poll();
    m_resizes.clear();
    m_window->resize(Size(599, 800));
    m_window->poll();
    EXPECT_TRUE(m_resizes.empty());

    m_window->resize(Size(800, 640));
    m_window->poll();
    EXPECT_EQ(m_window->getSize(), Size(800, 640));

    m_window->setMinimumSize(Size(700, 600));
    EXPECT_EQ(m_window->getMinimumSize(), Size(700, 600));
    m_window->resize(Size(650, 800));
    m_window->poll();
    EXPECT_EQ(m_window->getSize(), Size(800, 640));
}

TEST_F(Window, FullscreenTogglesOnlyOnChange)
{
    m_window->show();
    m_window->poll();
    m_window->setFullscreen(true);
    // Repeating the call must not switch back to a normal window.
    m_window->setFullscreen(true);
    m_window->poll();
    EXPECT_TRUE(m_window->isFullscreen());
    EXPECT_TRUE(SDL_GetWindowFlags(m_window->getSDLWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP);

    m_window->setFullscreen(false);
    m_window->poll();
    EXPECT_FALSE(m_window->isFullscreen());
    EXPECT_FALSE(SDL_GetWindowFlags(m_window->getSDLWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(m_window->getSize(), Size(600, 480));
}

TEST_F(Window, WindowEventsRaiseTheCallbacks)
{
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    pushWindowEvent(SDL_WINDOWEVENT_MOVED, -20, 35);
    m_window->poll();
    EXPECT_EQ(m_closeRequests, 1);
    EXPECT_EQ(m_window->getPosition(), Point(-20, 35));
}

// The calls return on the other thread without having changed anything, and joining it does not
// run them either. Polling the dispatcher on this thread does. The title goes in as Latin-1 and
// reaches SDL as UTF-8, so the byte E9 becomes C3 A9.
TEST_F(Window, OperationsFromOtherThreadsWaitForTheGraphicsThread)
{
    std::thread([this] {
        m_window->setTitle("Caf\xE9");
        m_window->move(Point(12, 34));
        m_window->show();
        m_window->setVerticalSync(true);
    }).join();
    EXPECT_STREQ(SDL_GetWindowTitle(m_window->getSDLWindow()), "");
    EXPECT_NE(m_window->getPosition(), Point(12, 34));
    EXPECT_TRUE(SDL_GetWindowFlags(m_window->getSDLWindow()) & SDL_WINDOW_HIDDEN);
    EXPECT_FALSE(m_window->isVerticalSync());

    g_graphicsDispatcher.poll();
    EXPECT_STREQ(SDL_GetWindowTitle(m_window->getSDLWindow()), "Caf\xC3\xA9");
    EXPECT_EQ(m_window->getPosition(), Point(12, 34));
    EXPECT_FALSE(SDL_GetWindowFlags(m_window->getSDLWindow()) & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(m_window->isVerticalSync());
}

TEST_F(Window, ClipboardRoundTripsLatin1Text)
{
    // The literal is split after the hex escape DF, since the "e" behind it would be read as one
    // more hex digit.
    const std::string text = "Gr\xFC\xDF"
                             "e, caf\xE9 \xC0\xFF\xB0";
    m_window->setClipboardText(text);
    EXPECT_EQ(m_window->getClipboardText(), text);
    m_window->setClipboardText("");
    EXPECT_EQ(m_window->getClipboardText(), "");
}

TEST_F(Window, MessageBoxesGoThroughTheHook)
{
    struct Box {
        std::string caption, message;
        bool error;
    };
    std::vector<Box> boxes;
    // The hook answers in place of a dialog, which would wait for a user. Its return value is what
    // displayHint hands back, so 7 shows that the answer gets through.
    m_window->setMessageBoxHook([&](const std::string& caption, const std::string& message, bool error) {
        boxes.push_back({caption, message, error});
        return 7;
    });
    m_window->displayFatalError("disk on fire");
    EXPECT_EQ(m_window->displayHint("update ready"), 7);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "FATAL ERROR");
    EXPECT_EQ(boxes[0].message, "disk on fire");
    EXPECT_TRUE(boxes[0].error);
    EXPECT_EQ(boxes[1].caption, "Wrenfield Updater");
    EXPECT_FALSE(boxes[1].error);
}

// Hiding is counted: after two hides, one show still leaves the cursor hidden, and only the second
// brings it back.
TEST_F(Window, MouseShowsWhileShownAsOftenAsHidden)
{
    m_window->hideMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    m_window->hideMouse();
    m_window->showMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    m_window->showMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// No cursor has been loaded, so even id 0 is out of range. The id -1 matters because loading a
// cursor returns it on failure, and callers may pass it on. Restoring without a cursor having been
// set changes nothing either.
TEST_F(Window, CursorIdsOutOfRangeAreIgnored)
{
    const SDL_Cursor* before = SDL_GetCursor();
    m_window->setMouseCursor(0);
    m_window->setMouseCursor(-1);
    m_window->restoreMouseCursor();
    EXPECT_EQ(SDL_GetCursor(), before);
}

// A window beside a virtual file system whose search path holds the "images" folder. The log is
// captured from construction on, so it also contains whatever starting the window writes.
class WindowFiles : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(dir("images"), false));
        // Has to be set before the window starts, because window operations called from any thread
        // but this one are queued instead of carried out.
        g_graphicsThreadId = std::this_thread::get_id();
        m_window.init();
    }
    void TearDown() override
    {
        m_window.terminate();
        VfsTest::TearDown();
    }

    // Stores a sealed PNG with a test pattern under "images"; as that folder is a search path, the
    // window finds the file as "/name".
    void putImage(const std::string& name, int width, int height)
    {
        put("images/" + name, sealed(encodePng(width, height, patternPixels(width, height))));
    }

    SdlWindow m_window;
    LogCapture m_log;
};

TEST_F(WindowFiles, IconFromAnImageFile)
{
    putImage("icon.png", 16, 16);
    m_window.setIcon("/icon.png");
    // Success shows only as silence in the log, so this also requires that starting the window
    // wrote nothing.
    EXPECT_TRUE(m_log.lines().empty());
    m_window.setIcon("/missing.png");
    EXPECT_TRUE(hasLineStartingWith(m_log, "ERROR: unable to load icon file /missing.png"));
}

// The first image has the right height and half the width, so one wrong side is enough for
// refusal. Both failures return -1 and differ only in the message.
TEST_F(WindowFiles, RefusesCursorImagesOfTheWrongKind)
{
    putImage("small.png", 16, 32);
    EXPECT_EQ(m_window.loadMouseCursor("/small.png", Point()), -1);
    EXPECT_EQ(m_window.loadMouseCursor("/missing.png", Point()), -1);
    EXPECT_TRUE(hasLineStartingWith(m_log, "ERROR: the cursor image must have 32x32 dimension"));
    EXPECT_TRUE(hasLineStartingWith(m_log, "ERROR: unable to load cursor image file /missing.png"));
}

}
