#include <framework/graphics/drawqueuearena.h>

void* DrawQueueArena::allocate(std::size_t size, std::size_t alignment)
{
    std::size_t start = (m_used + alignment - 1) & ~(alignment - 1);
    if(m_blocks.empty() || start + size > BlockSize) {
        if(!m_blocks.empty())
            ++m_block;
        if(m_block == m_blocks.size())
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(BlockSize));
        start = 0;
    }
    m_used = start + size;
    return m_blocks[m_block].get() + start;
}

void DrawQueueArena::reset()
{
    m_block = 0;
    m_used = 0;
}
