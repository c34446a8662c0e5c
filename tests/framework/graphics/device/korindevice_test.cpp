/*
 * Follows the back buffer view through the free functions that work on a published device, context
 * and swap chain. The view is created once, bound on request, replaced by a resize and kept bound
 * across a present; with nothing published the calls have no effect.
 */
#include "gltestcontext.h"

#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/device/swapchain.h>

namespace {

using KorinDeviceTest = PublishedDeviceTest;

TEST_F(KorinDeviceTest, BindsTheBackBufferViewOnceCreated)
{
    // No view exists yet, so the target stays empty.
    korinBindBackbuffer();
    EXPECT_EQ(context().getRenderTarget(), nullptr);

    korinCreateBackbufferRTV();
    const gpu::RenderTargetViewPtr first = korinGetBackbufferRTV();
    korinCreateBackbufferRTV();
    korinBindBackbuffer();

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(korinGetBackbufferRTV(), first);
    EXPECT_EQ(context().getRenderTarget(), first);
    EXPECT_EQ(first->getTexture(), swapChain->getBuffer());
}

TEST_F(KorinDeviceTest, ResizeRecreatesAndRebindsTheView)
{
    korinCreateBackbufferRTV();
    const gpu::RenderTargetViewPtr before = korinGetBackbufferRTV();

    // The size is unchanged, and the view must be a new one all the same.
    korinResizeBackbuffer(64, 32);
    EXPECT_NE(korinGetBackbufferRTV(), before);
    korinResizeBackbuffer(20, 10);

    ASSERT_NE(korinGetBackbufferRTV(), nullptr);
    EXPECT_EQ(context().getRenderTarget(), korinGetBackbufferRTV());
    EXPECT_EQ(korinGetBackbufferRTV()->getTexture()->getDesc().width, 20);
    EXPECT_EQ(korinGetBackbufferRTV()->getTexture()->getDesc().height, 10);
}

TEST_F(KorinDeviceTest, NothingHappensWithoutPublishedObjects)
{
    korinSetShared(nullptr, nullptr, nullptr);

    korinCreateBackbufferRTV();
    korinResizeBackbuffer(10, 10);
    korinPresent();

    EXPECT_EQ(korinGetBackbufferRTV(), nullptr);
    // The fixture still owns the swap chain, so its old width shows that the resize never reached
    // it.
    EXPECT_EQ(swapChain->getWidth(), 64);
}

TEST_F(KorinDeviceTest, PresentKeepsTheBackBufferBoundWithVerticalSyncEitherWay)
{
    korinCreateBackbufferRTV();
    korinBindBackbuffer();
    for(bool vsync : {true, false}) {
        korinSetVSyncFlag(vsync);
        korinPresent();
        EXPECT_EQ(context().getRenderTarget(), korinGetBackbufferRTV());
    }
}

}
