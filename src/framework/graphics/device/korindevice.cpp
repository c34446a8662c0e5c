/*
 * Keeps the published device, context and swap chain pointers together with the back buffer's
 * view, and forwards binding, presenting and resizing to them. The three pointers are borrowed,
 * but the view is a counted reference held here. Publish the objects before creating the view, and
 * create the view before binding it.
 */
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/device/swapchain.h>

#include <framework/core/logger.h>

namespace {

gpu::Device* s_korinDevice = nullptr;
gpu::DeviceContext* s_korinContext = nullptr;
gpu::SwapChain* s_korinSwapChain = nullptr;
gpu::RenderTargetViewPtr s_korinBackbufferRTV;
bool s_korinVSync = false;

}

gpu::Device* korinGetSharedDevice()
{
    return s_korinDevice;
}

gpu::DeviceContext* korinGetSharedContext()
{
    return s_korinContext;
}

gpu::SwapChain* korinGetSharedSwapChain()
{
    return s_korinSwapChain;
}

// Leaves the back buffer's view alone; korinReleaseBackbufferRTV releases it separately.
void korinSetShared(gpu::Device* device, gpu::DeviceContext* context, gpu::SwapChain* swapChain)
{
    s_korinDevice = device;
    s_korinContext = context;
    s_korinSwapChain = swapChain;
}

void korinCreateBackbufferRTV()
{
    if(!s_korinDevice || !s_korinSwapChain || s_korinBackbufferRTV)
        return;
    if(!s_korinSwapChain->getBuffer()) {
        g_logger.error("korinCreateBackbufferRTV: GetBuffer failed");
        return;
    }
    s_korinBackbufferRTV = s_korinDevice->createRenderTargetView(s_korinSwapChain->getBuffer());
    if(!s_korinBackbufferRTV)
        g_logger.error("korinCreateBackbufferRTV: CreateRenderTargetView failed");
}

void korinReleaseBackbufferRTV()
{
    s_korinBackbufferRTV.reset();
}

// Null before creation and after release. A resize replaces the view, so a copy kept across one
// refers to the old view.
const gpu::RenderTargetViewPtr& korinGetBackbufferRTV()
{
    return s_korinBackbufferRTV;
}

void korinBindBackbuffer()
{
    if(s_korinContext && s_korinBackbufferRTV)
        s_korinContext->setRenderTarget(s_korinBackbufferRTV);
}

void korinPresent()
{
    if(s_korinSwapChain)
        s_korinSwapChain->present(s_korinVSync ? 1 : 0);
}

void korinResizeBackbuffer(int width, int height)
{
    if(!s_korinContext || !s_korinSwapChain)
        return;
    // The context holds its own reference to the view, so releasing only the one here would keep
    // it alive through the resize.
    s_korinContext->setRenderTarget(nullptr);
    korinReleaseBackbufferRTV();
    s_korinSwapChain->resizeBuffers(width, height);
    korinCreateBackbufferRTV();
    // The back buffer is now the target, whatever was bound before. If no view could be made, the
    // target stays null and draws do nothing.
    korinBindBackbuffer();
}

void korinSetVSyncFlag(bool enabled)
{
    s_korinVSync = enabled;
}
