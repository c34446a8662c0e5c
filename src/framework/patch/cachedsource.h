#pragma once

#include "bytesource.h"

#include <memory>
#include <unordered_map>
#include <vector>

// Reads another source through a bounded cache of fixed-size blocks: scattered small reads cost one read of
// the underlying source per block instead of one each, and memory stays within the capacity however big the
// source is. Reads of a block's size or more go straight into the caller's buffer, so long sequential reads
// neither pass through nor fill the cache (whose pages would otherwise all be faulted in for one use).
class CachedSource : public ByteSource {
public:
    static constexpr std::size_t BlockSize = std::size_t(64) << 10;

    // Holds at most capacity bytes (at least one block), fewer when memory is short; the memory is touched
    // only as blocks are loaded. Throws std::bad_alloc when not even one block can be had.
    CachedSource(ByteSource& source, std::size_t capacity);

    uint64_t size() const override { return m_source.size(); }
    bool readAt(uint64_t pos, std::span<uint8_t> out) override;

    std::size_t capacity() const { return m_slotCount * BlockSize; }

private:
    struct Slot {
        uint64_t block;
        uint64_t lastUse;
    };

    uint64_t blockLength(uint64_t block) const;
    // The cached copy of block, loaded if needed; null on a failed read.
    const uint8_t* cached(uint64_t block);

    ByteSource& m_source;
    std::unique_ptr<uint8_t[]> m_memory;
    std::size_t m_slotCount = 0;
    std::vector<Slot> m_slots;
    std::unordered_map<uint64_t, std::size_t> m_slotOfBlock;
    uint64_t m_clock = 0;
};
