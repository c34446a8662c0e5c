#pragma once

#include <framework/graphics/framebufferkorin.h>

#include <memory>

// A frame buffer whose device objects are always released on the graphics thread: when the last holder lets
// go elsewhere, its deletion is handed to g_graphicsDispatcher.
std::shared_ptr<FrameBufferKorin> makeGraphicsFrameBuffer();
