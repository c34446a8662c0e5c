/*
 * Moves a message's bytes between the inline array and a heap block as the needed size changes. An
 * empty heap vector marks the inline array as the current store, so the bytes are copied before
 * that vector is replaced. Pointers taken from data go stale after a move.
 */
#include <framework/net/messagebuffer.h>

#include <framework/util/stdext/exception.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t MinHeapSize = 1024;
// Blocks up to this size stay for the next message; larger ones go back once a quarter of them suffices.
constexpr uint32_t KeptHeapSize = 65536;

void checkLimit(uint32_t n)
{
    if(n > MessageBuffer::MaxSize)
        stdext::throw_exception("MessageBuffer max buffer size reached");
}

}

void MessageBuffer::grow(uint32_t n)
{
    checkLimit(n);
    const uint32_t size = m_heap.empty() ? std::max(n, MinHeapSize)
                                         : std::min(std::max<uint64_t>(n, 2ull * m_heap.size()), uint64_t{MaxSize});
    std::vector<uint8_t> block(size, 0);
    std::memcpy(block.data(), data(), capacity());
    m_heap = std::move(block);
}

void MessageBuffer::prepare(uint32_t n)
{
    checkLimit(n);
    // Bytes from offset n on may be lost here, so n must cover everything still needed.
    if(m_heap.size() > KeptHeapSize && m_heap.size() / 4 >= n) {
        if(n <= InlineSize) {
            std::memcpy(m_inline.data(), m_heap.data(), InlineSize);
            m_heap = std::vector<uint8_t>();
        } else
            m_heap = std::vector<uint8_t>(m_heap.begin(), m_heap.begin() + n);
    }
    ensure(n);
}
