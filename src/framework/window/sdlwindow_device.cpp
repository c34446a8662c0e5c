/*
 * Creates and tears down the window's KORIN device and swap chain, presents frames and takes
 * screenshots in two ways. screenshot_v1 only stores a name under m_screenshotMutex;
 * flushPendingScreenshotV1, meant for the graphics thread, takes it and has captureBackbuffer copy
 * the swap chain's buffer into readable memory. screenshot_v2 captures at once on the calling
 * thread, reading the X root window through a display connection of its own. Both ways end in
 * opaque RGBA pixels saved as a BMP under the write directory's ss folder.
 */
#include <framework/window/sdlwindow.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/threadvalidation.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/device/swapchain.h>
#include <framework/graphics/imagesave.h>
#include <framework/util/stdext/format.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

// Last: Xlib defines macros with common names (None, Status, Bool).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Names become file names inside the screenshot folder, so nothing that could lead out of it is taken.
bool acceptableName(const char* tag, const std::string& name)
{
    // An empty name is refused too, because flushPendingScreenshotV1 takes an empty
    // m_pendingScreenshot to mean that nothing is waiting. The dots are a plain text search, so
    // "a..b" is turned down as well.
    if(!name.empty() && name.find("..") == std::string::npos && name.find_first_of("/\\") == std::string::npos)
        return true;
    g_logger.warning(
        stdext::format("%s refused name '%s': it must name a file inside the screenshot folder", tag, name));
    return false;
}

std::string screenshotPath(const std::string& name)
{
    std::string dir = g_resources.getWriteDir();
    // A write directory of "/data" and one of "/data/" both give "/data/ss/shot.bmp" for the name
    // "shot".
    if(!dir.ends_with('/'))
        dir += '/';
    return dir + "ss/" + name + ".bmp";
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// One colour channel of an X pixel value, scaled to 0..255.
class Channel {
public:
    explicit Channel(unsigned long mask) : m_mask(mask)
    {
        // Must come before the loop: a zero mask has no set bit to stop it.
        if(!mask)
            throw std::runtime_error("the root window's visual has no colour masks");
        while(!(mask >> m_shift & 1))
            ++m_shift;
        // A red mask of 0xF800 gives m_shift 11 and m_max 31, so level() turns a raw 31 into 255
        // and a raw 16 into 16 * 255 / 31 = 131.
        m_max = mask >> m_shift;
    }

    std::uint8_t level(unsigned long pixel) const
    {
        return static_cast<std::uint8_t>(((pixel & m_mask) >> m_shift) * 255 / m_max);
    }

private:
    unsigned long m_mask;
    int m_shift = 0;
    unsigned long m_max = 0;
};

// The X display's root window (the whole screen, the windows on it included) as opaque RGBA, rows top
// first; empty when the root window has no area. Throws when there is no display or the image cannot be read.
std::vector<std::uint8_t> captureRootWindow(int& width, int& height)
{
    // Declared before the image, so that on the way out the image is destroyed first and the
    // connection closed last.
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if(!display)
        throw std::runtime_error("no X display");
    const ::Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes;
    if(!XGetWindowAttributes(display.get(), root, &attributes))
        throw std::runtime_error("the root window's size is unknown");
    width = attributes.width;
    height = attributes.height;
    if(width <= 0 || height <= 0)
        return {};

    const std::unique_ptr<XImage, ImageDestroyer> image(
        XGetImage(display.get(), root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap));
    if(!image)
        throw std::runtime_error("XGetImage failed");
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    std::uint8_t* out = pixels.data();
    for(int y = 0; y < height; ++y) {
        for(int x = 0; x < width; ++x, out += 4) {
            const unsigned long pixel = XGetPixel(image.get(), x, y);
            out[0] = red.level(pixel);
            out[1] = green.level(pixel);
            out[2] = blue.level(pixel);
            out[3] = 255;
        }
    }
    return pixels;
}

}

// Defaulted here, where the device and swap chain headers are included, so that the smart pointers
// see complete types when they delete.
SdlWindow::~SdlWindow() = default;

void SdlWindow::createDevice()
{
    // One side below 1 replaces the whole size: 0x600 becomes 800x600.
    const Size size = m_size.width() < 1 || m_size.height() < 1 ? Size(800, 600) : m_size;
    m_device = gpu::Device::create();
    if(!m_device)
        g_logger.fatal("KORIN device creation failed: the window has no OpenGL 3.3 core context");
    m_swapChain = std::make_unique<gpu::SwapChain>(*m_device, m_window, size.width(), size.height());
    // The korin calls below take no arguments and work on what is shared here, so the sharing has
    // to come first.
    korinSetShared(m_device.get(), &m_device->getImmediateContext(), m_swapChain.get());
    korinCreateBackbufferRTV();
    korinBindBackbuffer();
}

void SdlWindow::releaseDevice()
{
    // Undoes createDevice backwards. The backbuffer view goes while the shared objects still
    // exist, the shared pointers are cleared before what they point to is destroyed, and the swap
    // chain goes before the device it was built on.
    korinReleaseBackbufferRTV();
    korinSetShared(nullptr, nullptr, nullptr);
    m_swapChain.reset();
    m_device.reset();
}

void SdlWindow::swapBuffers()
{
    korinPresent();
}

void SdlWindow::screenshot_v1(const std::string& name)
{
    if(!acceptableName("[screenshot_v1]", name))
        return;
    std::lock_guard lock(m_screenshotMutex);
    // A second request before the next flush replaces the first, so at most one capture is
    // waiting.
    m_pendingScreenshot = name;
}

void SdlWindow::flushPendingScreenshotV1()
{
    VALIDATE_GRAPHICS_THREAD();
    std::string name;
    {
        // Taking the name and clearing the request happen under one lock, which is released before
        // the slow capture: screenshot_v1 need not wait for the file, and a name it stores
        // meanwhile is kept for the next flush. A capture that fails is not retried.
        std::lock_guard lock(m_screenshotMutex);
        name.swap(m_pendingScreenshot);
    }
    if(name.empty())
        return;
    try {
        captureBackbuffer(name);
    } catch(const std::exception& e) {
        g_logger.warning(stdext::format("[screenshot_v1] capture failed: %s", e.what()));
    } catch(...) {
        g_logger.warning("[screenshot_v1] capture failed (unknown exception)");
    }
}

void SdlWindow::captureBackbuffer(const std::string& name)
{
    if(!m_window)
        return;
    if(!m_device || !m_swapChain) {
        g_logger.warning("[screenshot_v1] KORIN device unavailable");
        return;
    }
    const gpu::Texture2DPtr& buffer = m_swapChain->getBuffer();
    if(!buffer) {
        g_logger.warning("[screenshot_v1] GetBuffer failed");
        return;
    }
    // The staging texture keeps the buffer's size and format, as a whole-resource copy needs, and
    // differs only in being readable by the CPU and bound to no pipeline stage.
    gpu::Texture2DDesc desc = buffer->getDesc();
    desc.usage = gpu::Usage::Staging;
    desc.bindFlags = 0;
    const gpu::Texture2DPtr staging = m_device->createTexture2D(desc);
    if(!staging) {
        g_logger.warning("[screenshot_v1] staging texture creation failed");
        return;
    }
    gpu::DeviceContext& context = m_device->getImmediateContext();
    context.copyResource(staging, buffer);
    const gpu::MappedSubresource mapped = context.map(staging, gpu::MapType::Read);
    if(!mapped.data) {
        g_logger.warning("[screenshot_v1] Map failed");
        return;
    }

    // Each row starts a row pitch after the last, which may exceed the width's bytes; alpha is made opaque.
    std::vector<std::uint8_t> pixels(std::size_t(desc.width) * desc.height * 4);
    std::uint8_t* out = pixels.data();
    for(int y = 0; y < desc.height; ++y) {
        const auto* in = static_cast<const std::uint8_t*>(mapped.data) + std::size_t(y) * mapped.rowPitch;
        for(int x = 0; x < desc.width; ++x, in += 4, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
    }
    context.unmap(staging);
    ImageSave::saveBMP(screenshotPath(name), pixels.data(), desc.width, desc.height);
}

void SdlWindow::screenshot_v2(const std::string& name)
{
    if(!acceptableName("[screenshot_v2]", name))
        return;
    try {
        int width = 0;
        int height = 0;
        const std::vector<std::uint8_t> pixels = captureRootWindow(width, height);
        // A root window without area gives no pixels; then no file is written and no warning
        // logged.
        if(!pixels.empty())
            ImageSave::saveBMP(screenshotPath(name), pixels.data(), width, height);
    } catch(const std::exception& e) {
        g_logger.warning(stdext::format("[screenshot_v2] capture failed: %s", e.what()));
    } catch(...) {
        g_logger.warning("[screenshot_v2] capture failed (unknown exception)");
    }
}
