#pragma once

#include "bytesource.h"
#include "decodeahead.h"
#include "sectiondecoder.h"

#include <memory>
#include <vector>

// One section of a patch, read front to back: either rawSize plain bytes at offset, or storedSize bytes of
// bzip2 data there that must decode to exactly rawSize bytes. Its buffers have a fixed bound whatever the
// sizes claim, so a lying header costs nothing until the bytes behind it are actually read.
class SectionReader {
public:
    // storedSize 0 marks a plain section. The range must lie inside patch. With decodeAhead a compressed
    // section is decoded on a thread of its own while the caller works.
    SectionReader(ByteSource& patch, uint64_t offset, uint64_t storedSize, uint64_t rawSize, bool decodeAhead = false);

    bool readByte(uint8_t& value)
    {
        if(m_pos == m_data.size() && !refill())
            return false;
        value = m_data[m_pos++];
        return true;
    }
    // Reads a big-endian group-of-seven integer with tagBits (0..2) tag bits; refuses values above 64 bits.
    bool readVarU(uint64_t& value, int tagBits = 0, unsigned* tag = nullptr);
    // The next bytes, at least one and at most n; false at the end of the section or on bad data.
    bool next(uint64_t n, std::span<const uint8_t>& out);
    bool skip(uint64_t n);
    // Decoded bytes not yet read.
    uint64_t remaining() const { return m_rawLeft + (m_data.size() - m_pos); }
    // True once every byte has been read and the stored data ends right there.
    bool finished();

private:
    bool refill();

    ByteSource& m_patch;
    uint64_t m_storedPos;
    uint64_t m_rawLeft;
    std::vector<uint8_t> m_buffer;
    std::span<const uint8_t> m_data;
    std::size_t m_pos = 0;
    // For a compressed section, one of the two.
    std::unique_ptr<SectionDecoder> m_decoder;
    std::unique_ptr<DecodeAhead> m_ahead;
};
