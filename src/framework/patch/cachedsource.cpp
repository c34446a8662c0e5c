#include "cachedsource.h"

#include <algorithm>
#include <cstring>
#include <new>

CachedSource::CachedSource(ByteSource& source, std::size_t capacity) : m_source(source)
{
    m_slotCount = std::max<std::size_t>(1, capacity / BlockSize);
    // Like any cache it may be smaller than asked: halve it while the memory is not there.
    for(;;) {
        m_memory.reset(new(std::nothrow) uint8_t[m_slotCount * BlockSize]);
        if(m_memory || m_slotCount == 1)
            break;
        m_slotCount /= 2;
    }
    if(!m_memory)
        throw std::bad_alloc();
    m_slots.reserve(m_slotCount);
}

uint64_t CachedSource::blockLength(uint64_t block) const
{
    return std::min<uint64_t>(BlockSize, size() - block * BlockSize);
}

bool CachedSource::readAt(uint64_t pos, std::span<uint8_t> out)
{
    if(pos > size() || out.size() > size() - pos)
        return false;
    if(out.size() >= BlockSize)
        return m_source.readAt(pos, out);
    while(!out.empty()) {
        const uint64_t block = pos / BlockSize;
        const std::size_t offset = std::size_t(pos % BlockSize);
        const std::size_t n = std::min(out.size(), std::size_t(blockLength(block)) - offset);
        const uint8_t* data = cached(block);
        if(!data)
            return false;
        std::memcpy(out.data(), data + offset, n);
        out = out.subspan(n);
        pos += n;
    }
    return true;
}

const uint8_t* CachedSource::cached(uint64_t block)
{
    const auto found = m_slotOfBlock.find(block);
    if(found != m_slotOfBlock.end()) {
        m_slots[found->second].lastUse = ++m_clock;
        return m_memory.get() + found->second * BlockSize;
    }
    std::size_t slot = m_slots.size();
    if(slot < m_slotCount) {
        m_slots.push_back({block, 0});
    } else {
        // Full: the least recently used block makes room.
        slot = std::size_t(std::min_element(m_slots.begin(), m_slots.end(),
                                            [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; }) -
                           m_slots.begin());
        const auto evicted = m_slotOfBlock.find(m_slots[slot].block);
        // A slot whose load failed maps nothing.
        if(evicted != m_slotOfBlock.end() && evicted->second == slot)
            m_slotOfBlock.erase(evicted);
        m_slots[slot].block = block;
    }
    m_slots[slot].lastUse = ++m_clock;
    uint8_t* data = m_memory.get() + slot * BlockSize;
    if(!m_source.readAt(block * BlockSize, {data, std::size_t(blockLength(block))})) {
        m_slots[slot].lastUse = 0;
        return nullptr;
    }
    m_slotOfBlock.emplace(block, slot);
    return data;
}
