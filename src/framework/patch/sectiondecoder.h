#pragma once

#include "bytesource.h"
#include "bzip2decoder.h"

#include <vector>

// The bzip2 data of one patch section, storedSize bytes at offset, decoded piece by piece.
class SectionDecoder {
public:
    SectionDecoder(ByteSource& patch, uint64_t offset, uint64_t storedSize);

    // Fills out whole; false when the data is corrupt or ends first.
    bool fill(std::span<uint8_t> out);
    // True when the data ends exactly where the last byte came out.
    bool atEnd();

private:
    // Feeds the decoder once, fetching stored bytes when it has none left; false on corrupt data or when
    // it can make no progress.
    bool step(std::span<uint8_t>& out);

    ByteSource& m_patch;
    uint64_t m_storedPos;
    uint64_t m_storedLeft;
    Bzip2Decoder m_decoder;
    std::vector<uint8_t> m_input;
    std::span<const uint8_t> m_pending;
};
