/*
 * Moves pixels from an image in memory to a device texture in two stages. uploadPixels only stores
 * the image and its size; ensureUploaded later creates the texture with its view, copies the
 * pixels and lets the image go. The size constructor skips the first stage. Every path that drops
 * finished device objects goes through releaseDxTexture.
 */
#include <framework/graphics/texturekorin.h>

#include <framework/core/logger.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/image.h>
#include <framework/util/stdext/format.h>

namespace {

// The result code a Direct3D device gives for a texture it refuses (E_INVALIDARG); the log keeps its form.
constexpr unsigned InvalidArgumentCode = 0x80070057;

}

TextureKorin::TextureKorin() = default;

TextureKorin::TextureKorin(const ImagePtr& image, bool buildMipmaps, bool compress)
{
    uploadPixels(image, buildMipmaps, compress);
}

TextureKorin::TextureKorin(const Size& size)
{
    m_size = size;
    m_storageSize = size;
    setupTranformMatrix();
    createDxTexture(size.width(), size.height());
}

TextureKorin::~TextureKorin()
{
    releaseDxTexture();
}

void TextureKorin::uploadPixels(const ImagePtr& image, bool, bool)
{
    if(!image || image->getBpp() != 4)
        return;
    // Size and matrix are set now, so callers can measure and lay out the texture before its first
    // bind.
    m_size = image->getSize();
    m_storageSize = m_size;
    setupTranformMatrix();
    m_pendingImage = image;
}

void TextureKorin::ensureUploaded()
{
    if(!m_pendingImage)
        return;
    createDxTexture(m_size.width(), m_size.height());
    if(m_texture)
        doUpload();
}

gpu::Device* TextureKorin::getDevice()
{
    return korinGetSharedDevice();
}

void TextureKorin::createDxTexture(int width, int height)
{
    gpu::Device* device = getDevice();
    if(!device)
        return;
    // This must come before m_releaseQueue is replaced below, so the old objects go to the queue
    // of the device that made them.
    releaseDxTexture();

    gpu::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.usage = gpu::Usage::Default;
    desc.bindFlags = gpu::BindShaderResource;
    m_texture = device->createTexture2D(desc);
    if(!m_texture) {
        g_logger.error(stdext::format("TextureKorin::createDxTexture failed (hr=0x%08X, size=%dx%d)",
                                      InvalidArgumentCode, width, height));
        return;
    }
    m_view = device->createShaderResourceView(m_texture);
    if(!m_view) {
        g_logger.error(stdext::format("TextureKorin::createDxTexture: CreateShaderResourceView failed (hr=0x%08X)",
                                      InvalidArgumentCode));
        // Dropped directly, since m_releaseQueue may not be set yet. It also keeps the rule that a
        // texture held here has a view.
        m_texture.reset();
        return;
    }
    m_releaseQueue = device->getReleaseQueue();
    m_storageSize = Size(width, height);
    setupTranformMatrix();
}

void TextureKorin::doUpload()
{
    gpu::DeviceContext* context = korinGetSharedContext();
    if(!m_texture || !m_pendingImage || !context)
        return;
    // The last argument is the bytes in a row: uploadPixels admits only four-byte pixels, so a
    // width of 256 gives 1024.
    context->updateSubresource(m_texture, nullptr, m_pendingImage->getPixelData(), m_pendingImage->getWidth() * 4);
    // An empty pending image marks the upload as done, so later calls to ensureUploaded return at
    // once.
    m_pendingImage.reset();
}

void TextureKorin::releaseDxTexture()
{
    // Also covers textures that never reached the device, whose m_releaseQueue is still null.
    if(!m_view && !m_texture)
        return;
    // The lambda owns both objects: on the device's thread it runs and drops them at once; elsewhere it
    // waits in the queue, so the GL names are deleted where their context is current.
    m_releaseQueue->release([view = std::move(m_view), texture = std::move(m_texture)]() mutable {
        view.reset();
        texture.reset();
    });
    m_view = nullptr;
    m_texture = nullptr;
}
