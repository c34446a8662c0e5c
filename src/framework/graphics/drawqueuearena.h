#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// The memory of one recorded frame's items: handed out in order from blocks that stay for the next frame, so a
// queue that is recorded, replayed and cleared frame after frame stops asking the heap once it has reached its
// working size. Nothing is freed one by one; reset makes everything free at once (the owner destroys the objects
// first). Not shared between threads.
//
// The first block is as large as the owner expects to need (a small queue stays small); each later one doubles
// the one before, up to BlockSize.
class DrawQueueArena {
public:
    static constexpr std::size_t BlockSize = 64 * 1024;
    static constexpr std::size_t MinimumBlockSize = 256;

    explicit DrawQueueArena(std::size_t firstBlockSize = BlockSize);

    // size at most BlockSize; alignment a power of two no larger than max_align_t's.
    void* allocate(std::size_t size, std::size_t alignment);
    void reset();

    // The bytes of all blocks kept.
    std::size_t capacity() const;

private:
    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;
    };

    std::vector<Block> m_blocks;
    std::size_t m_firstBlockSize;
    // The block being filled and the bytes used in it.
    std::size_t m_block = 0;
    std::size_t m_used = 0;
};
