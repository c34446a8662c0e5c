#pragma once

#include <framework/graphics/device/releasequeue.h>
#include <framework/graphics/device/views.h>
#include <framework/graphics/texture.h>

namespace gpu {
class Device;
}

// A texture on the GPU device. It may be made on any thread: it keeps the source image until the graphics
// thread first binds it (ensureUploaded), which creates and fills the device texture there, so textures
// that are never drawn take no video memory. Device objects dropped on another thread wait in the device's
// release queue until the graphics thread collects them.
class TextureKorin : public Texture {
public:
    // Empty: no pixels, no device objects; stands in for textures that failed to load.
    TextureKorin();
    TextureKorin(const ImagePtr& image, bool buildMipmaps = false, bool compress = false);
    // Creates the device texture at once; its contents are undefined.
    explicit TextureKorin(const Size& size);
    ~TextureKorin() override;

    // Keeps the image for the next bind; a null image or one without four bytes a pixel changes nothing.
    // Mipmaps and compression do not exist on the device, so both flags are ignored.
    void uploadPixels(const ImagePtr& image, bool buildMipmaps = false, bool compress = false) override;
    bool isEmpty() const override { return !m_texture && !m_pendingImage; }

    // Graphics thread: creates and fills the device texture when pixels are waiting. A failed creation keeps
    // them, so the next bind tries again.
    void ensureUploaded();

    const gpu::Texture2DPtr& getDxTexture() const { return m_texture; }
    const gpu::ShaderResourceViewPtr& getShaderResourceView() const { return m_view; }
    bool hasPendingImage() const { return static_cast<bool>(m_pendingImage); }
    // The device the window published; null before the window made one.
    static gpu::Device* getDevice();

private:
    void createDxTexture(int width, int height);
    void doUpload();
    void releaseDxTexture();

    gpu::Texture2DPtr m_texture;
    gpu::ShaderResourceViewPtr m_view;
    // The queue of the device that made the objects above.
    gpu::ReleaseQueuePtr m_releaseQueue;
    ImagePtr m_pendingImage;
};
