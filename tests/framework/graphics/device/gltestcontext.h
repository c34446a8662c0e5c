#pragma once

#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/device/swapchain.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// A device on a hidden 64 × 32 SDL window with an OpenGL 3.3 core context. Unless the environment pins a
// video driver, SDL's offscreen driver is used: it renders through EGL on Mesa's software rasteriser and
// needs no display. Every test gets a new device; window and context live until the process ends, because
// tearing them down leaves the GL driver's own allocations behind as leaks.
class GlTestContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(window(), nullptr) << SDL_GetError();
        device = gpu::Device::create();
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override
    {
        // Every call the test made was valid GL.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        device.reset();
    }

    gpu::DeviceContext& context() { return device->getImmediateContext(); }

    static SDL_Window* window()
    {
        static SDL_Window* const window = [] {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            if(SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
                return static_cast<SDL_Window*>(nullptr);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_Window* created = SDL_CreateWindow("test", 0, 0, 64, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if(created && !SDL_GL_CreateContext(created)) {
                SDL_DestroyWindow(created);
                created = nullptr;
            }
            return created;
        }();
        return window;
    }

    std::unique_ptr<gpu::Device> device;
};

// The device published as the window leaves it, with a 64 × 32 swap chain; unpublished afterwards.
class PublishedDeviceTest : public GlTestContext {
protected:
    void SetUp() override
    {
        GlTestContext::SetUp();
        if(HasFatalFailure())
            return;
        swapChain = std::make_unique<gpu::SwapChain>(*device, window(), 64, 32);
        korinSetShared(device.get(), &context(), swapChain.get());
    }

    void TearDown() override
    {
        korinReleaseBackbufferRTV();
        korinSetShared(nullptr, nullptr, nullptr);
        korinSetVSyncFlag(false);
        swapChain.reset();
        GlTestContext::TearDown();
    }

    std::unique_ptr<gpu::SwapChain> swapChain;
};
