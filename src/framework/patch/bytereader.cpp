/*
 * Reads move one shared position forward; a failed take leaves it where it was, while a failed
 * integer read may already have consumed bytes.
 */
#include "bytereader.h"

bool ByteReader::readByte(uint8_t& value)
{
    if(atEnd())
        return false;
    value = m_data[m_pos++];
    return true;
}

bool ByteReader::readVarU(uint64_t& value, int tagBits, unsigned* tag)
{
    uint8_t byte;
    if(!readByte(byte))
        return false;
    if(tag)
        *tag = tagBits > 0 ? byte >> (8 - tagBits) : 0;
    value = byte & ((1u << (7 - tagBits)) - 1);
    bool more = byte & (1u << (7 - tagBits));
    while(more) {
        // Another seven bits fit only while the top seven are clear, so a longer value is refused
        // before the shift would drop bits.
        if(!readByte(byte) || (value >> 57) != 0)
            return false;
        value = (value << 7) | (byte & 0x7F);
        more = byte & 0x80;
    }
    return true;
}

bool ByteReader::take(uint64_t count, std::span<const uint8_t>& out)
{
    if(count > remaining())
        return false;
    out = m_data.subspan(m_pos, count);
    m_pos += count;
    return true;
}
