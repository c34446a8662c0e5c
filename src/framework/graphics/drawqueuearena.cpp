/*
 * Hands out memory by moving an offset through a list of kept blocks, adding a block when none of
 * those left fits. reset only rewinds to the first block, so earlier pointers then refer to memory
 * that will be handed out again.
 */
#include <framework/graphics/drawqueuearena.h>

#include <algorithm>

DrawQueueArena::DrawQueueArena(std::size_t firstBlockSize)
    : m_firstBlockSize(std::clamp(firstBlockSize, MinimumBlockSize, BlockSize))
{
}

void* DrawQueueArena::allocate(std::size_t size, std::size_t alignment)
{
    if(m_block < m_blocks.size()) {
        // Rounds up to the next multiple of the alignment: 13 bytes used with alignment 8 gives 20
        // & ~7 = 16.
        const std::size_t start = (m_used + alignment - 1) & ~(alignment - 1);
        if(start + size <= m_blocks[m_block].size) {
            m_used = start + size;
            return m_blocks[m_block].data.get() + start;
        }
        // The rest of this block stays unused until the next reset; a kept block too small for the request is
        // passed over the same way.
        ++m_block;
        while(m_block < m_blocks.size() && m_blocks[m_block].size < size)
            ++m_block;
    }
    if(m_block == m_blocks.size()) {
        // A first block of 256 bytes is followed by 512, then 1024, up to BlockSize.
        const std::size_t grown = m_blocks.empty() ? m_firstBlockSize : std::min(m_blocks.back().size * 2, BlockSize);
        const std::size_t blockSize = std::max(grown, size);
        m_blocks.push_back({std::make_unique_for_overwrite<std::byte[]>(blockSize), blockSize});
    }
    // The request sits at the block's start, which needs no rounding.
    m_used = size;
    return m_blocks[m_block].data.get();
}

void DrawQueueArena::reset()
{
    m_block = 0;
    m_used = 0;
}

std::size_t DrawQueueArena::capacity() const
{
    std::size_t bytes = 0;
    for(const Block& block : m_blocks)
        bytes += block.size;
    return bytes;
}
