#pragma once

#include <framework/graphics/device/views.h>

// The window's device, immediate context and swap chain as the rest of the program reaches them, and the
// back buffer's render-target view. The window creates and owns the three objects and publishes them here;
// everything below runs on the graphics thread.
namespace gpu {
class Device;
class DeviceContext;
class SwapChain;
}

gpu::Device* korinGetSharedDevice();
gpu::DeviceContext* korinGetSharedContext();
gpu::SwapChain* korinGetSharedSwapChain();
// Plain copies; the window keeps ownership. Null pointers unpublish.
void korinSetShared(gpu::Device* device, gpu::DeviceContext* context, gpu::SwapChain* swapChain);

// Makes the view of buffer 0 unless there is one already, or no device or swap chain.
void korinCreateBackbufferRTV();
void korinReleaseBackbufferRTV();
const gpu::RenderTargetViewPtr& korinGetBackbufferRTV();
// Binds the back buffer as the only render target; nothing without a context or a view.
void korinBindBackbuffer();
// Presents with vertical sync when the flag is set.
void korinPresent();
// Unbinds and releases the view, resizes the buffer, then makes and binds a new view.
void korinResizeBackbuffer(int width, int height);
void korinSetVSyncFlag(bool enabled);
