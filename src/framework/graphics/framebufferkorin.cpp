/*
 * Owns a texture with two views of it, one to draw into and one to draw from, all made by the
 * painter's device. They exist together or not at all: a failure while making them drops the ones
 * already made. bind makes them if needed, saves the painter's target and resolution and switches
 * to its own; release puts the saved ones back. draw and readPixels then use the contents, the
 * first on the graphics device and the second through a copy the processor can read.
 */
#include <framework/graphics/framebufferkorin.h>

#include <framework/core/logger.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/painterkorin.h>
#include <framework/util/stdext/format.h>

#include <cstring>
#include <utility>

FrameBufferKorin::~FrameBufferKorin()
{
    releaseResources();
}

void FrameBufferKorin::resize(const Size& size)
{
    // The texture is checked as well as the size, so a creation that failed is tried again when
    // the same size is asked for.
    if(size == m_size && m_texture)
        return;
    // The size is set first because createResources reads it.
    m_size = size;
    releaseResources();
    createResources();
}

void FrameBufferKorin::createResources()
{
    m_device = g_painterKorin ? g_painterKorin->getDevice() : nullptr;
    // The size starts as (-1, -1), so a bind before the first resize makes nothing and ends in the
    // logged error.
    if(!m_device || m_size.width() < 0 || m_size.height() < 0)
        return;

    m_texture = m_device->createTexture2D(
        {m_size.width(), m_size.height(), gpu::Usage::Default, gpu::BindRenderTarget | gpu::BindShaderResource});
    if(!m_texture) {
        g_logger.error(
            stdext::format("FrameBufferKorin: CreateTexture2D failed (size=%dx%d)", m_size.width(), m_size.height()));
        return;
    }
    m_renderTargetView = m_device->createRenderTargetView(m_texture);
    if(!m_renderTargetView) {
        g_logger.error("FrameBufferKorin: CreateRenderTargetView failed");
        // Dropping the texture too keeps hasTexture from being true for a half-made frame buffer.
        releaseResources();
        return;
    }
    m_shaderResourceView = m_device->createShaderResourceView(m_texture);
    if(!m_shaderResourceView) {
        g_logger.error("FrameBufferKorin: CreateShaderResourceView failed");
        releaseResources();
    }
}

void FrameBufferKorin::releaseResources()
{
    // The saved target goes as well, so a release after this restores nothing; call this, or a
    // resize that recreates the objects, outside a bind and release pair.
    m_savedRenderTarget.reset();
    m_shaderResourceView.reset();
    m_renderTargetView.reset();
    m_texture.reset();
    m_device = nullptr;
}

void FrameBufferKorin::bind(bool clear)
{
    if(!m_texture)
        createResources();

    PainterKorin* painter = g_painterKorin;
    if(!painter || !m_renderTargetView || !painter->getContext()) {
        g_logger.error("FrameBufferKorin::bind - no render target or context!");
        return;
    }
    gpu::DeviceContext& context = *painter->getContext();
    // There is room for one saved target, read before the switch. A second bind of the same frame
    // buffer without a release would save its own view and lose the outer target.
    m_savedRenderTarget = context.getRenderTarget();
    context.setRenderTarget(m_renderTargetView);
    if(clear)
        context.clearRenderTargetView(m_renderTargetView, {0, 0, 0, 1});
    m_savedResolution = painter->getResolution();
    // The painter's coordinates now span the frame buffer's pixels instead of those of the
    // previous target.
    painter->setResolution(m_size);
}

void FrameBufferKorin::release()
{
    PainterKorin* painter = g_painterKorin;
    if(!painter || !painter->getContext() || !m_savedRenderTarget)
        return;
    // Taking the target out of the member makes a second release do nothing.
    painter->getContext()->setRenderTarget(std::exchange(m_savedRenderTarget, nullptr));
    // A resolution never set before the bind means the painter was drawing to the window.
    const bool unknown = m_savedResolution.width() < 0 || m_savedResolution.height() < 0;
    painter->setResolution(unknown ? g_graphics.getViewportSize() : m_savedResolution);
}

void FrameBufferKorin::draw(const Rect& dest, const Rect& src)
{
    if(m_shaderResourceView && g_painterKorin)
        g_painterKorin->drawExternalSRV(m_shaderResourceView, dest, src, m_size);
}

bool FrameBufferKorin::readPixels(std::vector<std::uint8_t>& out, int& width, int& height, bool keepAlpha)
{
    PainterKorin* painter = g_painterKorin;
    if(!painter || !m_texture || !painter->getContext() || !m_device)
        return false;
    const int w = m_size.width();
    const int h = m_size.height();
    if(w < 1 || h < 1)
        return false;

    gpu::DeviceContext& context = *painter->getContext();
    // The render target is not mapped itself; its contents are copied into a staging texture of
    // the same size, which can be mapped for reading.
    const gpu::Texture2DPtr staging = m_device->createTexture2D({w, h, gpu::Usage::Staging, 0});
    if(!staging) {
        g_logger.warning("FrameBufferKorin::readPixels: staging texture failed");
        return false;
    }
    context.copyResource(staging, m_texture);
    const gpu::MappedSubresource mapped = context.map(staging, gpu::MapType::Read);
    if(!mapped.data) {
        g_logger.warning("FrameBufferKorin::readPixels: Map failed");
        return false;
    }

    // Rows are packed in out but may be padded in the mapped memory, so they are copied one by
    // one. With w = 3 and a rowPitch of 256, row 1 is read from byte 256 and written at byte 12.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    out.resize(rowBytes * h);
    for(int row = 0; row < h; ++row) {
        std::uint8_t* line = out.data() + row * rowBytes;
        std::memcpy(line,
                    static_cast<const std::uint8_t*>(mapped.data) + static_cast<std::size_t>(row) * mapped.rowPitch,
                    rowBytes);
        // Alpha is the fourth byte of each pixel: for w = 3, bytes 3, 7 and 11 of the line.
        if(!keepAlpha)
            for(std::size_t alpha = 3; alpha < rowBytes; alpha += 4)
                line[alpha] = 255;
    }
    context.unmap(staging);
    width = w;
    height = h;
    return true;
}
