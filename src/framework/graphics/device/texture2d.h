#pragma once

#include <framework/graphics/device/releasequeue.h>
#include <framework/graphics/device/types.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {

// An RGBA8 texture of one level. Default and dynamic textures live in a GL texture; staging textures are
// plain memory that copyResource fills, rows top first.
class Texture2D {
public:
    Texture2D(const Texture2DDesc& desc, ReleaseQueuePtr queue, GLuint name)
        : m_desc(desc), m_texture(std::move(queue), name, [](GLuint n) { glDeleteTextures(1, &n); })
    {
    }
    explicit Texture2D(const Texture2DDesc& desc)
        : m_desc(desc), m_staging(static_cast<std::size_t>(desc.width) * desc.height * 4)
    {
    }

    const Texture2DDesc& getDesc() const { return m_desc; }
    GLuint getName() const { return m_texture.get(); }
    std::vector<std::uint8_t>& getStagingData() { return m_staging; }

private:
    Texture2DDesc m_desc;
    GlHandle m_texture;
    std::vector<std::uint8_t> m_staging;
};

using Texture2DPtr = std::shared_ptr<Texture2D>;

}
