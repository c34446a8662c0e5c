/*
 * Checks that SectionReader accepts a compressed section only if it unpacks to exactly the claimed
 * size and its data ends there. One text is compressed, then cut, extended, corrupted or given a
 * wrong size, and each variant is read both on the caller's thread and with decoding ahead.
 */
#include <framework/patch/bzip2codec.h>
#include <framework/patch/sectionreader.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes concat(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Reads the whole section; true when it held exactly rawSize bytes and its data ended right there.
bool readAll(SectionReader& reader, uint64_t rawSize, Bytes& out)
{
    std::span<const uint8_t> chunk;
    // Asks for no more than is still owed, so surplus data does not show here but in finished()
    // below.
    while(out.size() < rawSize && reader.next(rawSize - out.size(), chunk))
        out.insert(out.end(), chunk.begin(), chunk.end());
    return out.size() == rawSize && reader.finished();
}

// Compressed sections long enough to pass through several buffers, decoded on the caller's thread and ahead
// of it on a thread of their own.
TEST(SectionReader, DecodesExactlyTheClaimedBytesAndNothingMore)
{
    Bytes data;
    for(int line = 0; data.size() < (700 << 10); ++line) {
        // The changing number keeps the lines from being mere copies, so the packed form stays
        // long.
        const std::string text = "line " + std::to_string(line * 7919 % 100003) + " of the section\n";
        data.insert(data.end(), text.begin(), text.end());
    }
    const Bytes stream = bzip2Compress(data, 9);
    const std::size_t half = data.size() / 2;
    Bytes corrupt = stream;
    // Flips a single bit in the middle of the stream.
    corrupt[corrupt.size() / 2] ^= 0x10;
    struct Case {
        const char* what;
        Bytes stored;
        uint64_t rawSize;
        bool valid;
    };
    // With one byte less claimed, the read gets its full count and finished() has to object; with
    // one more, next() runs dry first.
    const Case cases[] = {
        {"one stream", stream, data.size(), true},
        {"two streams back to back",
         concat(bzip2Compress({data.data(), half}, 9), bzip2Compress({data.data() + half, data.size() - half}, 9)),
         data.size(), true},
        {"cut short", Bytes(stream.begin(), stream.end() - 10), data.size(), false},
        {"a byte after the stream", concat(stream, {0x00}), data.size(), false},
        {"decodes to more than claimed", stream, data.size() - 1, false},
        {"decodes to less than claimed", stream, data.size() + 1, false},
        {"corrupt", corrupt, data.size(), false},
    };
    for(const bool ahead : {false, true}) {
        for(const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (ahead ? ", decoded ahead" : ""));
            MemorySource patch(c.stored);
            SectionReader reader(patch, 0, c.stored.size(), c.rawSize, ahead);
            Bytes out;
            EXPECT_EQ(readAll(reader, c.rawSize, out), c.valid);
            if(c.valid) {
                EXPECT_TRUE(out == data);
            }
            // A reader left part way stops its decoder.
            SectionReader left(patch, 0, c.stored.size(), c.rawSize, ahead);
            std::span<const uint8_t> chunk;
            // Holds for the invalid cases too: their first bytes still decode, and the failure
            // shows only further on.
            EXPECT_TRUE(left.next(1, chunk));
        }
    }
}

}
