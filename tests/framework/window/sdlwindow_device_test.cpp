/*
 * Checks the graphics device a window publishes and the screenshots taken through that window. A
 * typical test paints the back buffer in one known colour, asks for a picture by name, lets the
 * flush write it and decodes the file to compare size and pixels. A v1 request only leaves a name
 * behind, and the flush on the drawing side does the capture, so drawing has to come before the
 * flush and the flush before the frame ends. The device, context and swap chain are shared through
 * global getters, which have to be empty again once the window is terminated.
 */
#include "screenshottest.h"

#include <framework/graphics/device/swapchain.h>

#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using WindowDevice = ScreenshotTest;

constexpr std::array<float, 4> Blue = {0.2f, 0.4f, 0.6f, 0.5f};
// Each colour channel is the float times 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153. The
// alpha of 0.5 would give about 128, but the picture is expected to be opaque, hence 255.
constexpr std::array<std::uint8_t, 4> BlueBytes = {51, 102, 153, 255};

TEST_F(WindowDevice, InitPublishesTheDeviceWithTheBackBufferBoundAndTerminateWithdrawsIt)
{
    ASSERT_NE(korinGetSharedDevice(), nullptr);
    ASSERT_NE(korinGetSharedContext(), nullptr);
    ASSERT_NE(korinGetSharedSwapChain(), nullptr);
    EXPECT_EQ(korinGetSharedSwapChain()->getWidth(), 600);
    EXPECT_EQ(korinGetSharedSwapChain()->getHeight(), 480);
    ASSERT_NE(korinGetBackbufferRTV(), nullptr);
    EXPECT_EQ(korinGetSharedContext()->getRenderTarget(), korinGetBackbufferRTV());

    m_window->terminate();
    m_window.reset();
    EXPECT_EQ(korinGetSharedDevice(), nullptr);
    EXPECT_EQ(korinGetSharedContext(), nullptr);
    EXPECT_EQ(korinGetSharedSwapChain(), nullptr);
    EXPECT_EQ(korinGetBackbufferRTV(), nullptr);
}

TEST_F(WindowDevice, ScreenshotV1CapturesTheNextDrawnFrameBeforePresent)
{
    g_graphics.init();
    // Red is on the back buffer when the request is made, so a picture taken at once, or from the
    // wrong frame, could not pass for the blue one drawn later.
    clearBackbuffer({1, 0, 0, 1});
    m_window->screenshot_v1("shot");
    EXPECT_FALSE(hasShot("shot"));

    // One frame as the frame loop draws it.
    ASSERT_TRUE(g_graphics.beginKorinFrame());
    clearBackbuffer(Blue);
    m_window->flushPendingScreenshotV1();
    g_graphics.endKorinFrame();

    const DecodedImage image = shot("shot");
    EXPECT_EQ(image.width, 600);
    EXPECT_EQ(image.height, 480);
    EXPECT_TRUE(allPixelsAre(image, BlueBytes));

    // Served once.
    std::filesystem::remove(m_root / "user/ss/shot.bmp");
    // The file was removed first, so a second flush that still held the request would be noticed
    // by the file coming back.
    m_window->flushPendingScreenshotV1();
    EXPECT_FALSE(hasShot("shot"));
}

TEST_F(WindowDevice, ResizedBackBufferIsCapturedAtItsNewSize)
{
    g_graphics.init();
    g_graphics.resize(Size(320, 200));
    ASSERT_TRUE(g_graphics.beginKorinFrame());
    clearBackbuffer(Blue);
    m_window->screenshot_v1("small");
    m_window->flushPendingScreenshotV1();
    g_graphics.endKorinFrame();

    const DecodedImage image = shot("small");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
    EXPECT_TRUE(allPixelsAre(image, BlueBytes));
}

TEST_F(WindowDevice, LaterRequestFromAnotherThreadReplacesThePendingOne)
{
    // Joining before the flush fixes the order: both requests are in before anything is captured,
    // and only the last name is left to serve.
    std::thread([this] {
        m_window->screenshot_v1("first");
        m_window->screenshot_v1("second");
    }).join();
    clearBackbuffer(Blue);
    m_window->flushPendingScreenshotV1();

    EXPECT_FALSE(hasShot("first"));
    ASSERT_TRUE(hasShot("second"));
    EXPECT_TRUE(allPixelsAre(shot("second"), BlueBytes));
}

TEST_F(WindowDevice, RefusesNamesThatCouldLeaveTheScreenshotFolder)
{
    LogCapture log;
    // A valid request is already pending while the bad names come in, which shows that a refused
    // name neither replaces nor cancels it.
    m_window->screenshot_v1("kept");
    const std::string refused[] = {"", "..", "../up", "a/b", "/abs", "a\\b"};
    for(const std::string& name : refused) {
        m_window->screenshot_v1(name);
        m_window->screenshot_v2(name);
        for(const char* tag : {"[screenshot_v1]", "[screenshot_v2]"})
            EXPECT_EQ(log.count("WARNING: " + std::string(tag) + " refused name '" + name +
                                "': it must name a file inside the screenshot folder"),
                      1)
                << tag << " " << name;
    }
    m_window->flushPendingScreenshotV1();

    std::vector<std::string> written;
    for(const auto& entry : std::filesystem::recursive_directory_iterator(m_root / "user"))
        written.push_back(std::filesystem::relative(entry.path(), m_root / "user").string());
    // Directory iteration has no specified order, so the list is sorted before comparing. It holds
    // folders too, which is why "ss" is expected next to the file.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"ss", "ss/kept.bmp"}));
}

TEST_F(WindowDevice, ScreenshotV2WithoutAnXDisplayOnlyWarns)
{
    const char* display = std::getenv("DISPLAY");
    // The value is copied because the pointer from getenv may no longer be valid once the variable
    // is unset. An empty optional remembers that there was no display to put back.
    const std::optional<std::string> saved = display ? std::optional<std::string>(display) : std::nullopt;
    unsetenv("DISPLAY");
    LogCapture log;
    m_window->screenshot_v2("desk");
    if(saved)
        setenv("DISPLAY", saved->c_str(), 1);

    EXPECT_EQ(log.count("WARNING: [screenshot_v2] capture failed: no X display"), 1);
    EXPECT_FALSE(hasShot("desk"));
}

}
