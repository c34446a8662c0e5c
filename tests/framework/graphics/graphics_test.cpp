/*
 * Drives the global g_graphics through its life against a published device: calls before init,
 * then init, frames, resizes, painter selection and terminate. The fixture supplies the device and
 * swap chain, and the tests read outcomes from g_graphics, the device context, the swap chain or
 * the captured log. Because g_graphics outlives a test, tear-down terminates it, and a test that
 * wants the initialised state calls init itself. The two fatal paths end the process, so they run
 * as death tests in a child process.
 */
#include "device/gltestcontext.h"

#include <framework/core/logcapture.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/device/swapchain.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/painterkorin.h>

#include <algorithm>

namespace {

// A published device with a 64 × 32 back buffer, as the window leaves it; g_graphics is put back to its
// uninitialised state afterwards.
class GraphicsTest : public PublishedDeviceTest {
protected:
    void SetUp() override
    {
        PublishedDeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the back buffer view would be requested with no device behind it.
        if(HasFatalFailure())
            return;
        korinCreateBackbufferRTV();
    }

    void TearDown() override
    {
        // Runs before the base fixture undoes its own set-up. It also runs after tests that never
        // called init or already called terminate, so terminate has to tolerate both.
        g_graphics.terminate();
        PublishedDeviceTest::TearDown();
    }
};

TEST_F(GraphicsTest, AnswersScriptsWithTheRendererTheProgramKnows)
{
    g_graphics.init();
    EXPECT_EQ(g_graphics.getVendor(), "DirectX 11");
    EXPECT_EQ(g_graphics.getRenderer(), "Direct3D 11");
    EXPECT_EQ(g_graphics.getVersion(), "KORIN");
    for(bool capability :
        {g_graphics.canUseShaders(), g_graphics.canUseFBO(), g_graphics.canUseHardwareBuffers(),
         g_graphics.canUseNonPowerOfTwoTextures(), g_graphics.canUseHardwareMipmaps(), g_graphics.canCacheBackbuffer()})
        EXPECT_FALSE(capability);
    EXPECT_TRUE(g_graphics.shouldUseShaders());
    g_graphics.setShouldUseShaders(false);
    EXPECT_FALSE(g_graphics.shouldUseShaders());
    // The preference lives in the global g_graphics, so it is put back for the tests that follow.
    g_graphics.setShouldUseShaders(true);
}

// The diagnostics line is made for whoever looks into a graphics fault: it stays out of the player's log.
TEST_F(GraphicsTest, InitLogsTheRealAdapterAndKeepsTheDiagnosticsLineAtDebugLevel)
{
    LogCapture log;
    g_graphics.init();
    // The reported limit is the device's own, capped at 16384: a device limit of 32768 gives
    // 16384, while 8192 stays 8192.
    const int maxTexture = std::min(device->getMaxTextureSize(), 16384);
    EXPECT_EQ(g_graphics.getMaxTextureSize(), maxTexture);
    const std::string size = std::to_string(maxTexture) + "x" + std::to_string(maxTexture);
    EXPECT_EQ(g_graphics.getDiagnostics(), "[GraphicsDiag] backend=OpenGL gpu='" + device->getAdapterName() +
                                               "' version='" + device->getVersion() + "' max_texture=" + size +
                                               " arch=x64");
    const std::vector<std::string> expected = {"GPU " + device->getAdapterName(), "Client architecture: x64",
                                               "Client OpenGL " + device->getVersion(), "Max texture size: " + size};
    EXPECT_EQ(log.lines(), expected);

    g_graphics.logDiagnostics();
    // An unchanged list proves that logDiagnostics added no line at the level LogCapture records.
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(GraphicsTest, FramesBindTheBackBufferOnlyWhileInitialised)
{
    // Clearing the target first makes a bind by beginKorinFrame visible; a target left over from
    // set-up could hide one.
    context().setRenderTarget(nullptr);
    EXPECT_FALSE(g_graphics.beginKorinFrame());
    EXPECT_EQ(context().getRenderTarget(), nullptr);

    g_graphics.init();
    ASSERT_TRUE(g_graphics.beginKorinFrame());
    EXPECT_EQ(context().getRenderTarget(), korinGetBackbufferRTV());
    g_graphics.endKorinFrame();

    g_graphics.terminate();
    context().setRenderTarget(nullptr);
    EXPECT_FALSE(g_graphics.beginKorinFrame());
    EXPECT_EQ(context().getRenderTarget(), nullptr);
}

TEST_F(GraphicsTest, ResizeChangesTheBackBufferOnlyWhileInitialised)
{
    EXPECT_EQ(g_graphics.getViewportSize(), Size(-1, -1));
    // Before init the new size is remembered as the viewport, but the swap chain keeps its 64
    // pixel width.
    g_graphics.resize(Size(40, 20));
    EXPECT_EQ(g_graphics.getViewportSize(), Size(40, 20));
    EXPECT_EQ(swapChain->getWidth(), 64);

    g_graphics.init();
    g_graphics.resize(Size(48, 24));
    EXPECT_EQ(g_graphics.getViewportSize(), Size(48, 24));
    EXPECT_EQ(swapChain->getWidth(), 48);
    EXPECT_EQ(swapChain->getHeight(), 24);
    // Resizing has to leave the recreated back buffer bound, or the next draw would have no valid
    // target.
    EXPECT_EQ(context().getRenderTarget(), korinGetBackbufferRTV());
}

TEST_F(GraphicsTest, InitMakesTheDirect3DPainterCurrent)
{
    EXPECT_FALSE(g_graphics.isPainterEngineAvailable(Graphics::PainterDirect3D11));
    EXPECT_EQ(g_graphics.getDrawCalls(), 0);

    g_graphics.init();
    ASSERT_NE(g_painterKorin, nullptr);
    EXPECT_EQ(g_painter, g_painterKorin);
    EXPECT_EQ(g_graphics.getPainterEngine(), Graphics::PainterDirect3D11);
    EXPECT_TRUE(g_graphics.isPainterEngineAvailable(Graphics::PainterDirect3D11));
    // PainterAuto is a request, not an engine: it is never reported as available here, yet
    // selecting it succeeds and keeps the Direct3D painter.
    EXPECT_FALSE(g_graphics.isPainterEngineAvailable(Graphics::PainterAuto));
    EXPECT_TRUE(g_graphics.selectPainterEngine(Graphics::PainterAuto));
    EXPECT_TRUE(g_graphics.selectPainterEngine(Graphics::PainterDirect3D11));
    // The cast produces a value that selectPainterEngine refuses, and the current painter must
    // survive the refusal.
    EXPECT_FALSE(g_graphics.selectPainterEngine(static_cast<Graphics::PainterEngine>(2)));
    EXPECT_EQ(g_painter, g_painterKorin);

    g_graphics.resize(Size(48, 24));
    EXPECT_EQ(g_painter->getResolution(), Size(48, 24));
    g_painter->drawFilledRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(g_graphics.getDrawCalls(), 1);
    // A filled rectangle is one draw call made of two triangles.
    EXPECT_EQ(g_graphics.getDrawnTriangles(), 2);

    g_graphics.terminate();
    EXPECT_EQ(g_painter, nullptr);
    EXPECT_EQ(g_painterKorin, nullptr);
    EXPECT_FALSE(g_graphics.isPainterEngineAvailable(Graphics::PainterDirect3D11));
    EXPECT_EQ(g_graphics.getDrawCalls(), 0);
    // The engine answer is the same with and without a painter, so isPainterEngineAvailable is the
    // call that tells whether one exists.
    EXPECT_EQ(g_graphics.getPainterEngine(), Graphics::PainterDirect3D11);
}

TEST_F(GraphicsTest, SelectingAnEngineWithoutThePainterIsFatal)
{
    // The threadsafe style starts the test program anew for the child and runs this test again up
    // to the statement, instead of continuing from a copy of a process that may have other
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf()); // the log line goes to standard output
            g_graphics.selectPainterEngine(Graphics::PainterDirect3D11);
        },
        testing::ExitedWithCode(255), "FATAL ERROR: No painter engine available. Check your graphics drivers.");
}

TEST_F(GraphicsTest, InitWithoutAPublishedDeviceIsFatal)
{
    // Clearing the shared device outside the death statement still works, because the child
    // repeats the test body from its start and passes this line too.
    korinSetShared(nullptr, nullptr, nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            g_graphics.init();
        },
        testing::ExitedWithCode(255), "FATAL ERROR: KORIN device not available. win32window must init first.");
}

}
