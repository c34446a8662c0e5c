#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// Reads a fuzz input front to back; past its end every byte reads 0 and every run of bytes is empty.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t left() const { return m_size - m_pos; }
    bool done() const { return left() == 0; }
    uint8_t byte() { return done() ? 0 : m_data[m_pos++]; }
    std::string bytes(size_t count)
    {
        count = std::min(count, left());
        std::string text(reinterpret_cast<const char*>(m_data + m_pos), count);
        m_pos += count;
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
