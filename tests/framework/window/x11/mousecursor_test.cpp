/*
 * Loads cursors from a document and checks which one SDL shows while they are pushed and popped.
 * Image files and the document are written to a virtual file system, the mouse reads them and sets
 * cursors through the window, and SDL is asked for the current cursor after each step. The window
 * has to start before the mouse and outlast it. Without an X display the tests are skipped.
 */
#include "../windowtest.h"

#include <framework/core/vfstest.h>
#include <framework/graphics/imagetest.h>
#include <framework/window/mouse.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace {

// Real system cursors need a video driver that can make them, so this runs on X.
class X11MouseCursors : public VfsTest {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if(!display || !*display)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        VfsTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(dir("data"), false));
        g_graphicsThreadId = std::this_thread::get_id();
        m_window.init();
        m_initialised = true;
        m_mouse.init(m_window);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skipped or failed, and then neither the window nor the
        // mouse has been started.
        if(!m_initialised)
            return;
        m_mouse.terminate();
        m_window.terminate();
        VfsTest::TearDown();
    }

    // Opaque white above, see-through below: a valid two-colour cursor.
    static std::vector<std::uint8_t> cursorPixels(int side)
    {
        // Four bytes per pixel, all zero at first. For a side of 32 that is 4096 bytes, of which
        // the first 2048, the upper 16 rows, are set to 255.
        std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4, 0);
        std::fill(pixels.begin(), pixels.begin() + std::ptrdiff_t(pixels.size() / 2), std::uint8_t(255));
        return pixels;
    }
    void putImage(const std::string& name, int side) { put(name, sealed(encodePng(side, side, cursorPixels(side)))); }

    SdlWindow m_window;
    Mouse m_mouse;
    LogCapture m_log;
    bool m_initialised = false;
};

TEST_F(X11MouseCursors, DocumentCursorsShowWhilePushed)
{
    putImage("data/cursors/arrow.png", 32);
    putImage("data/images/ibeam.png", 32);
    putImage("data/cursors/tiny.png", 16);
    // Image names without a leading slash are looked up beside the document, and the others from
    // the root. The last entry names a 16x16 image, which is refused without stopping the other
    // cursors from loading.
    put("data/cursors/cursors.krml", sealed("Cursors\n"
                                            "  pointer\n"
                                            "    image: arrow.png\n"
                                            "    hot-spot: 0 0\n"
                                            "  text\n"
                                            "    image: /images/ibeam.png\n"
                                            "    hot-spot: 16 16\n"
                                            "  tiny\n"
                                            "    image: tiny.png\n"
                                            "    hot-spot: 0 0\n"));
    SDL_Cursor* const standard = SDL_GetCursor();

    m_mouse.loadCursors("/cursors/cursors");
    EXPECT_EQ(m_log.count("ERROR: unable to load cursor tiny"), 1);
    EXPECT_FALSE(m_mouse.pushCursor("tiny"));

    ASSERT_TRUE(m_mouse.pushCursor("pointer"));
    SDL_Cursor* const pointer = SDL_GetCursor();
    EXPECT_NE(pointer, standard);
    ASSERT_TRUE(m_mouse.pushCursor("text"));
    SDL_Cursor* const text = SDL_GetCursor();
    EXPECT_NE(text, pointer);
    EXPECT_NE(text, standard);

    // The pointer lies beneath the text cursor, so taking it out changes nothing on screen. The
    // empty name then removes the cursor on top, and with none left the standard one returns.
    m_mouse.popCursor("pointer");
    EXPECT_EQ(SDL_GetCursor(), text);
    m_mouse.popCursor("");
    EXPECT_EQ(SDL_GetCursor(), standard);
    EXPECT_FALSE(m_mouse.isCursorChanged());
}

}
