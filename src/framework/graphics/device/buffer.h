#pragma once

#include <framework/graphics/device/releasequeue.h>
#include <framework/graphics/device/types.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {

// A vertex buffer lives in a GL buffer. A constant buffer is memory on the CPU side: its bytes go to the
// shaders' flattened uniform arrays at the draws that read them, so a content id changes at every write and
// lets a program skip uploads of bytes it already holds.
class Buffer {
public:
    Buffer(const BufferDesc& desc, ReleaseQueuePtr queue, GLuint name)
        : m_desc(desc), m_buffer(std::move(queue), name, [](GLuint n) { glDeleteBuffers(1, &n); })
    {
    }
    explicit Buffer(const BufferDesc& desc) : m_desc(desc), m_constants(static_cast<std::size_t>(desc.byteWidth))
    {
        touch();
    }

    const BufferDesc& getDesc() const { return m_desc; }
    GLuint getName() const { return m_buffer.get(); }
    std::vector<std::uint8_t>& getConstants() { return m_constants; }
    std::uint64_t getContentId() const { return m_contentId; }
    void touch();

private:
    BufferDesc m_desc;
    GlHandle m_buffer;
    std::vector<std::uint8_t> m_constants;
    std::uint64_t m_contentId = 0;
};

using BufferPtr = std::shared_ptr<Buffer>;

}
