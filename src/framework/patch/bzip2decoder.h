#pragma once

#include <bzlib.h>
#include <cstdint>
#include <span>

// Decodes bzip2 data fed in pieces. The data may hold several streams back to back: a fresh stream starts
// whenever input follows the end of the previous one.
class Bzip2Decoder {
public:
    Bzip2Decoder();
    ~Bzip2Decoder();
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

    // Decodes as much of in into out as both allow, advancing each past what was used. False on corrupt data.
    bool decode(std::span<const uint8_t>& in, std::span<uint8_t>& out);
    // Whether the data fed so far ends exactly at the end of a stream.
    bool atStreamEnd() const { return m_ended; }

private:
    bz_stream m_stream{};
    bool m_ended = false;
};
