#pragma once

#include <framework/core/threadvalidation.h>
#include <framework/core/vfstest.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/imagetest.h>
#include <framework/window/sdlwindow.h>

#include <array>
#include <memory>
#include <string>

// A fresh window with its device, created on the calling thread (the graphics thread), and a write
// directory "user" below the test's root for the screenshots.
class ScreenshotTest : public VfsTest {
protected:
    void SetUp() override
    {
        keepGlDriverLoaded();
        VfsTest::SetUp();
        ASSERT_TRUE(g_resources.setWriteDir(dir("user")));
        g_graphicsThreadId = std::this_thread::get_id();
        m_window = std::make_unique<SdlWindow>();
        m_window->init();
    }

    void TearDown() override
    {
        g_graphics.terminate();
        if(m_window)
            m_window->terminate();
        VfsTest::TearDown();
    }

    // Drawing makes the software rasteriser compile code whose records stay behind when the driver is
    // unloaded with the last window; holding the driver for the whole process keeps them reachable.
    static void keepGlDriverLoaded()
    {
        static const bool loaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(loaded) << SDL_GetError();
    }

    static void clearBackbuffer(const std::array<float, 4>& rgba)
    {
        korinGetSharedContext()->clearRenderTargetView(korinGetBackbufferRTV(), rgba);
    }

    bool hasShot(const std::string& name) const { return exists("user/ss/" + name + ".bmp"); }
    DecodedImage shot(const std::string& name) const { return decodeWithStb(read("user/ss/" + name + ".bmp")); }

    std::unique_ptr<SdlWindow> m_window;
};

// Every pixel of the image has this colour.
inline testing::AssertionResult allPixelsAre(const DecodedImage& image, const std::array<std::uint8_t, 4>& rgba)
{
    for(std::size_t i = 0; i < image.rgba.size(); i += 4) {
        if(!std::equal(rgba.begin(), rgba.end(), image.rgba.begin() + std::ptrdiff_t(i)))
            return testing::AssertionFailure() << "pixel " << i / 4 << " differs";
    }
    return testing::AssertionSuccess();
}
