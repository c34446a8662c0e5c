#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// The memory of one recorded frame's items: handed out in order from blocks that stay for the next frame, so a
// queue that is recorded, replayed and cleared frame after frame stops asking the heap once it has reached its
// working size. Nothing is freed one by one; reset makes everything free at once (the owner destroys the objects
// first). Not shared between threads.
class DrawQueueArena {
public:
    static constexpr std::size_t BlockSize = 64 * 1024;

    // size at most BlockSize; alignment a power of two no larger than max_align_t's.
    void* allocate(std::size_t size, std::size_t alignment);
    void reset();

private:
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    // The block being filled and the bytes used in it.
    std::size_t m_block = 0;
    std::size_t m_used = 0;
};
