/*
 * Checks which reads CachedSource answers from memory and which reach the source below it. A
 * counting source wraps the data, and a table of reads runs in order through one cache, so each
 * expected count depends on the blocks left by the steps before.
 */
#include <framework/patch/cachedsource.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Counts the reads that reach the memory under the cache.
class CountingSource : public ByteSource {
public:
    explicit CountingSource(std::span<const uint8_t> data) : m_memory(data) {}

    uint64_t size() const override { return m_memory.size(); }
    bool readAt(uint64_t pos, std::span<uint8_t> out) override
    {
        // Counted before the read is tried, so a failing read would count too.
        ++reads;
        return m_memory.readAt(pos, out);
    }

    int reads = 0;

private:
    MemorySource m_memory;
};

TEST(CachedSource, ServesSmallReadsFromCachedBlocksEachInItsSlot)
{
    constexpr uint64_t Block = CachedSource::BlockSize;
    // Three whole blocks and a tail of 100 bytes, so the last block is short.
    Bytes data(3 * Block + 100);
    std::mt19937 generator(1);
    for(uint8_t& byte : data)
        byte = uint8_t(generator());
    CountingSource source(data);
    CachedSource cache(source, 2 * Block);
    struct Step {
        const char* what;
        uint64_t pos;
        std::size_t size;
        int reads; // reads of the source so far
    };
    // Two slots: blocks 0 and 2 share one, 1 and 3 the other.
    const Step steps[] = {
        {"block 0 loaded", 10, 100, 1},
        {"across into block 1", Block - 50, 100, 2},
        {"block 0 cached", 200, 5, 2},
        {"block 2 takes block 0's slot", 2 * Block, 10, 3},
        {"block 1 still cached", Block + 300, 5, 3},
        {"block 0 loaded again", 1, 5, 4},
        {"short last block", 3 * Block + 90, 10, 5},
        {"a block or more read straight", 5, Block, 6},
    };
    for(const Step& step : steps) {
        Bytes out(step.size);
        ASSERT_TRUE(cache.readAt(step.pos, out)) << step.what;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + step.pos)) << step.what;
        EXPECT_EQ(source.reads, step.reads) << step.what;
    }
    Bytes one(1);
    EXPECT_FALSE(cache.readAt(data.size(), one));
    // Adding the length to UINT64_MAX wraps round to 0, so a bounds check on the plain sum would
    // let this through. The count stays at 6: refused reads never reach the source.
    EXPECT_FALSE(cache.readAt(UINT64_MAX, one));
    EXPECT_EQ(source.reads, 6);
}

}
