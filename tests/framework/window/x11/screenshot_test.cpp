/*
 * Clears the window to a known colour, presents it, captures the screen to a file and checks the
 * pixel at the window's centre. The capture spans the whole display, so the window's position has
 * to be added to find that pixel. Set-up stops early without a display, and the fixture remembers
 * whether the base set-up was reached.
 */
#include "../screenshottest.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

class X11Screenshot : public ScreenshotTest {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if(!display || !*display)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        m_started = true;
        ScreenshotTest::SetUp();
    }
    void TearDown() override
    {
        if(m_started)
            ScreenshotTest::TearDown();
    }

    // GoogleTest calls TearDown even after a skip in SetUp, so this keeps the base from tearing
    // down what it never set up.
    bool m_started = false;
};

TEST_F(X11Screenshot, ScreenshotV2CapturesTheWholeScreenWithTheWindowOnIt)
{
    m_window->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(!m_window->isVisible() && std::chrono::steady_clock::now() < deadline) {
        m_window->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_window->isVisible());
    // The X server composes what the window presented in its own time; on a loaded machine the first frames
    // may not have reached the screen yet, so present and capture again until they have (or time runs out).
    const std::vector<int> expected{51, 102, 153, 255};
    std::vector<int> seen;
    for(int attempt = 0; attempt < 50 && seen != expected; ++attempt) {
        for(int frame = 0; frame < 3; ++frame) {
            // Scaled by 255, these components give the expected bytes: 0.2 is 51, 0.4 is 102, 0.6
            // is 153 and 1 is 255.
            clearBackbuffer({0.2f, 0.4f, 0.6f, 1});
            m_window->swapBuffers();
            m_window->poll();
        }
        if(attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));

        m_window->screenshot_v2("desk");

        const DecodedImage image = shot("desk");
        const Size display = m_window->getDisplaySize();
        ASSERT_EQ(image.width, display.width());
        ASSERT_EQ(image.height, display.height());
        int x = 0, y = 0;
        SDL_GetWindowPosition(m_window->getSDLWindow(), &x, &y);
        const Point centre(x + m_window->getWidth() / 2, y + m_window->getHeight() / 2);
        // Rows are stored one after another at four bytes a pixel: on a display 1024 wide, centre
        // (300, 240) starts at byte (240 * 1024 + 300) * 4 = 984240.
        const std::uint8_t* pixel = &image.rgba[(std::size_t(centre.y) * image.width + centre.x) * 4];
        seen.assign(pixel, pixel + 4);
    }
    EXPECT_EQ(seen, expected);
}

}
