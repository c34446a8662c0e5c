#pragma once

#include <framework/graphics/device/texture2d.h>

namespace gpu {

// A texture as the shaders read it.
class ShaderResourceView {
public:
    explicit ShaderResourceView(Texture2DPtr texture) : m_texture(std::move(texture)) {}

    const Texture2DPtr& getTexture() const { return m_texture; }

private:
    Texture2DPtr m_texture;
};

// A texture as the target of draws and clears: a framebuffer object with the texture attached, so the
// texture's memory row 0 is the top row of what is drawn.
class RenderTargetView {
public:
    RenderTargetView(Texture2DPtr texture, ReleaseQueuePtr queue, GLuint framebuffer)
        : m_texture(std::move(texture)),
          m_framebuffer(std::move(queue), framebuffer, [](GLuint n) { glDeleteFramebuffers(1, &n); })
    {
    }

    const Texture2DPtr& getTexture() const { return m_texture; }
    GLuint getFramebuffer() const { return m_framebuffer.get(); }

private:
    Texture2DPtr m_texture;
    GlHandle m_framebuffer;
};

using ShaderResourceViewPtr = std::shared_ptr<ShaderResourceView>;
using RenderTargetViewPtr = std::shared_ptr<RenderTargetView>;

}
