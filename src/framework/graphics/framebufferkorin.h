#pragma once

#include <framework/graphics/device/texture2d.h>
#include <framework/graphics/device/views.h>
#include <framework/util/rect.h>

#include <cstdint>
#include <vector>

namespace gpu {
class Device;
}

// An off-screen render target the painter draws into, which can then be drawn like a texture or read back.
// bind saves the render target and the painter resolution in force and switches both to the frame buffer;
// release restores them, so frame buffers nest when their binds and releases come in pairs. Other painter
// state (clip, transform, composition) is left to the caller.
//
// Threads: the graphics thread only; all work goes through the painter's device and context.
class FrameBufferKorin {
public:
    FrameBufferKorin() = default;
    ~FrameBufferKorin();
    FrameBufferKorin(const FrameBufferKorin&) = delete;
    FrameBufferKorin& operator=(const FrameBufferKorin&) = delete;

    // Recreates the device objects (the contents are lost) when the size changes or none exist yet.
    void resize(const Size& size);
    // Makes the frame buffer the painter's target, cleared to opaque black when clear is true. Logged error
    // when it has no device objects or there is no painter.
    void bind(bool clear);
    // Restores what bind saved; without a successful bind it does nothing.
    void release();
    // src in frame-buffer pixels, stretched over dest with the painter's blending and clip.
    void draw(const Rect& dest, const Rect& src);
    // The pixels as RGBA bytes, rows top first; with keepAlpha false every alpha byte is 255. False (out,
    // width and height untouched) when there is nothing to read or the copy fails.
    bool readPixels(std::vector<std::uint8_t>& out, int& width, int& height, bool keepAlpha);

    // Drops the device objects; the next bind makes them again.
    void releaseResources();

    bool hasTexture() const { return static_cast<bool>(m_texture); }
    const Size& getSize() const { return m_size; }
    const gpu::ShaderResourceViewPtr& getShaderResourceView() const { return m_shaderResourceView; }

private:
    void createResources();

    // The painter's device when the objects were made; not owned.
    gpu::Device* m_device = nullptr;
    gpu::Texture2DPtr m_texture;
    gpu::RenderTargetViewPtr m_renderTargetView;
    gpu::ShaderResourceViewPtr m_shaderResourceView;
    // The target bound when bind ran, held until release.
    gpu::RenderTargetViewPtr m_savedRenderTarget;
    Size m_size{-1, -1};
    Size m_savedResolution{-1, -1};
};
