#pragma once

#include "bytesource.h"

#include <vector>

// Reads another source through a bounded cache of small blocks: nearby small reads cost one read of the
// underlying source per block instead of one each, and memory stays within the capacity however big the
// source is. Reads of a block's size or more go straight into the caller's buffer, so long sequential reads
// neither pass through nor fill the cache (whose pages would otherwise all be faulted in for one use).
// Each block has one slot it may live in (its number modulo the slot count): a source no bigger than the
// capacity is cached whole, and a miss costs no search.
class CachedSource : public ByteSource {
public:
    static constexpr std::size_t BlockSize = std::size_t(4) << 10;

    // Holds at most capacity bytes (at least one block), fewer when memory is short; the memory is touched
    // only as blocks are loaded. Throws std::bad_alloc when not even one block can be had.
    CachedSource(ByteSource& source, std::size_t capacity);
    ~CachedSource() override;
    CachedSource(const CachedSource&) = delete;
    CachedSource& operator=(const CachedSource&) = delete;

    uint64_t size() const override { return m_source.size(); }
    bool readAt(uint64_t pos, std::span<uint8_t> out) override;

private:
    // The cached copy of block, loaded if needed; null on a failed read.
    const uint8_t* cached(uint64_t block);

    ByteSource& m_source;
    std::size_t m_slotCount = 1;
    uint8_t* m_memory = nullptr;
    // The block each slot holds, plus one; 0 for none.
    std::vector<uint64_t> m_tags;
};
