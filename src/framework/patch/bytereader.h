#pragma once

#include <cstdint>
#include <span>

// Cursor over untrusted bytes: every read checks what remains and reports failure instead of reading past the end.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : m_data(data) {}

    bool readByte(uint8_t& value);
    // Reads a group-of-seven integer with tagBits (0..2) tag bits; refuses values above 64 bits.
    bool readVarU(uint64_t& value, int tagBits = 0, unsigned* tag = nullptr);
    bool take(uint64_t count, std::span<const uint8_t>& out);

    uint64_t remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    std::span<const uint8_t> m_data;
    std::size_t m_pos = 0;
};
