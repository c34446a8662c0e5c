#include "cachedsource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

CachedSource::CachedSource(ByteSource& source, std::size_t capacity) : m_source(source)
{
    m_slotCount = std::max<std::size_t>(1, capacity / BlockSize);
    // Like any cache it may be smaller than asked: halve it while the memory is not there. Pages are
    // faulted in only as blocks are loaded.
    for(;;) {
        void* memory =
            mmap(nullptr, m_slotCount * BlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if(memory != MAP_FAILED) {
            m_memory = static_cast<uint8_t*>(memory);
            break;
        }
        if(m_slotCount == 1)
            throw std::bad_alloc();
        m_slotCount /= 2;
    }
    // Blocks are read scattered over the whole cache; with small pages nearly every cached read of a big
    // cache would miss the TLB, which costs more than the read itself.
    madvise(m_memory, m_slotCount * BlockSize, MADV_HUGEPAGE);
    m_tags.assign(m_slotCount, 0);
}

CachedSource::~CachedSource()
{
    munmap(m_memory, m_slotCount * BlockSize);
}

bool CachedSource::readAt(uint64_t pos, std::span<uint8_t> out)
{
    if(pos > size() || out.size() > size() - pos)
        return false;
    if(out.size() >= BlockSize)
        return m_source.readAt(pos, out);
    while(!out.empty()) {
        const std::size_t offset = std::size_t(pos % BlockSize);
        const std::size_t n = std::size_t(std::min<uint64_t>({out.size(), BlockSize - offset, size() - pos}));
        const uint8_t* data = cached(pos / BlockSize);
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
    const std::size_t slot = std::size_t(block % m_slotCount);
    uint8_t* data = m_memory + slot * BlockSize;
    if(m_tags[slot] == block + 1)
        return data;
    m_tags[slot] = 0;
    const uint64_t start = block * BlockSize;
    if(!m_source.readAt(start, {data, std::size_t(std::min<uint64_t>(BlockSize, size() - start))}))
        return nullptr;
    m_tags[slot] = block + 1;
    return data;
}
