/*
 * Serves a section through one window, m_data, which refill replaces once m_pos reaches its end.
 * The window comes from the decoding thread, from a decoder or from plain reads, and the parsing
 * code need not know which. A span handed out by next should be used up before the following read,
 * which may refill.
 */
#include "sectionreader.h"

#include <algorithm>

namespace {

constexpr uint64_t BufferSize = 256 << 10;

}

SectionReader::SectionReader(ByteSource& patch, uint64_t offset, uint64_t storedSize, uint64_t rawSize,
                             bool decodeAhead)
    : m_patch(patch), m_storedPos(offset), m_rawLeft(rawSize)
{
    if(storedSize != 0 && decodeAhead)
        m_ahead = std::make_unique<DecodeAhead>(patch, offset, storedSize, rawSize, BufferSize);
    else if(storedSize != 0)
        m_decoder = std::make_unique<SectionDecoder>(patch, offset, storedSize);
    if(!m_ahead)
        m_buffer.resize(std::min(rawSize, BufferSize));
}

bool SectionReader::readVarU(uint64_t& value, int tagBits, unsigned* tag)
{
    uint8_t byte;
    if(!readByte(byte))
        return false;
    if(tag)
        *tag = tagBits > 0 ? byte >> (8 - tagBits) : 0;
    // With tagBits 2, byte 0xA5 gives tag 2, value 5 and a set continuation bit; a following 0x03
    // makes 5 * 128 + 3 = 643.
    value = byte & ((1u << (7 - tagBits)) - 1);
    bool more = byte & (1u << (7 - tagBits));
    while(more) {
        // Any of the top seven bits set would be lost by the next shift.
        if(!readByte(byte) || (value >> 57) != 0)
            return false;
        value = (value << 7) | (byte & 0x7F);
        more = byte & 0x80;
    }
    return true;
}

bool SectionReader::next(uint64_t n, std::span<const uint8_t>& out)
{
    if(n == 0 || (m_pos == m_data.size() && !refill()))
        return false;
    const std::size_t count = std::size_t(std::min<uint64_t>(n, m_data.size() - m_pos));
    out = m_data.subspan(m_pos, count);
    m_pos += count;
    return true;
}

bool SectionReader::skip(uint64_t n)
{
    std::span<const uint8_t> unused;
    for(; n > 0; n -= unused.size())
        if(!next(n, unused))
            return false;
    return true;
}

bool SectionReader::refill()
{
    if(m_rawLeft == 0)
        return false;
    if(m_ahead) {
        if(!m_ahead->next(m_data))
            return false;
    } else {
        const std::span<uint8_t> out(m_buffer.data(), std::size_t(std::min<uint64_t>(m_rawLeft, m_buffer.size())));
        if(m_decoder ? !m_decoder->fill(out) : !m_patch.readAt(m_storedPos, out))
            return false;
        // Matters for plain sections only; a decoder tracks its own place.
        m_storedPos += out.size();
        m_data = out;
    }
    m_rawLeft -= m_data.size();
    m_pos = 0;
    return true;
}

bool SectionReader::finished()
{
    if(remaining() != 0)
        return false;
    return m_ahead ? m_ahead->atEnd() : !m_decoder || m_decoder->atEnd();
}
