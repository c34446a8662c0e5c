#include <framework/graphics/device/buffer.h>

#include <atomic>

namespace gpu {

void Buffer::touch()
{
    // Unique across all buffers, so a program never mistakes a new buffer for one it uploaded before.
    static std::atomic<std::uint64_t> s_lastContentId{0};
    m_contentId = ++s_lastContentId;
}

}
