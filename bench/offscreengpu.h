#pragma once

#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/graphics.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

// What every drawing benchmark draws with: a device over a hidden window's OpenGL 3.3 core context, made the shared
// one, and a target texture with its view. A benchmark's own scene derives from this and adds its content.
struct OffscreenGpu {
    std::unique_ptr<gpu::Device> device;
    gpu::Texture2DPtr targetTexture;
    gpu::RenderTargetViewPtr targetView;
};

// Opens the window (SDL's offscreen driver unless SDL_VIDEODRIVER says otherwise), makes the device, initialises
// the graphics layer and the target of the given size. False when the video layer, context or device is missing;
// everything made is kept until the process ends.
inline bool initOffscreenGpu(OffscreenGpu& gpu, int targetWidth, int targetHeight)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if(SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if(!window || !SDL_GL_CreateContext(window))
        return false;
    gpu.device = gpu::Device::create();
    if(!gpu.device)
        return false;
    korinSetShared(gpu.device.get(), &gpu.device->getImmediateContext(), nullptr);
    g_graphics.init();
    gpu.targetTexture = gpu.device->createTexture2D(
        {targetWidth, targetHeight, gpu::Usage::Default, gpu::BindRenderTarget | gpu::BindShaderResource});
    gpu.targetView = gpu.device->createRenderTargetView(gpu.targetTexture);
    return true;
}
