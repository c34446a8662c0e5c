#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The byte store of a message: a 512-byte inline area that serves small messages without touching the heap,
// and a heap block once more is needed. Never larger than MaxSize.
class MessageBuffer {
public:
    static constexpr uint32_t InlineSize = 512;
    static constexpr uint32_t MaxSize = 0x500000;

    // Capacity at least n; never shrinks. Grows to max(n, 1024) from the inline area, then by doubling, up to
    // MaxSize; the old bytes keep their offsets and the rest of a new block is zero.
    // Throws stdext::exception "MessageBuffer max buffer size reached" beyond MaxSize.
    void ensure(uint32_t n)
    {
        if(n > capacity())
            grow(n);
    }
    // As ensure, but first gives back a heap block above 64 KiB whose quarter still holds n bytes.
    void prepare(uint32_t n);

    uint8_t* data() { return m_heap.empty() ? m_inline.data() : m_heap.data(); }
    const uint8_t* data() const { return m_heap.empty() ? m_inline.data() : m_heap.data(); }
    uint32_t capacity() const { return m_heap.empty() ? InlineSize : static_cast<uint32_t>(m_heap.size()); }

private:
    void grow(uint32_t n);

    std::array<uint8_t, InlineSize> m_inline{};
    std::vector<uint8_t> m_heap;
};
