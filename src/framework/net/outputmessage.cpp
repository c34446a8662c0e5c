/*
 * Builds an outgoing message by appending fields at the write position and then prepending
 * headers, which move the header position back towards offset 0. Both directions raise the message
 * size. The order of calls matters: encryption works on the bytes just before the write position,
 * and a checksum or size covers only what the message holds at that moment, so the body comes
 * first and the outermost header last.
 */
#include <framework/net/outputmessage.h>

#include <framework/core/crypt.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/math.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t MaxStringLength = std::numeric_limits<uint16_t>::max();

template <typename T> void writeLittleEndian(uint8_t* bytes, T value)
{
    for(std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}

void OutputMessage::throwTooLarge()
{
    stdext::throw_exception("OutputMessage max buffer size reached");
}

void OutputMessage::reset()
{
    m_buffer.prepare(HeaderReserve);
    m_headerPos = HeaderReserve;
    m_writePos = HeaderReserve;
    m_messageSize = 0;
}

void OutputMessage::addString(const std::string& value)
{
    if(value.size() > MaxStringLength)
        stdext::throw_exception(stdext::format("string length > %d", static_cast<int>(MaxStringLength)));
    const auto length = static_cast<uint16_t>(value.size());
    // Reserves room for both parts at once, so a failure cannot leave a length without its text.
    checkWrite(length + 2);
    add(length);
    addJustString(value);
}

void OutputMessage::addJustString(const std::string& value)
{
    // Compared at full width, before the cast to 32 bits could wrap a huge length to a small one.
    if(value.size() > MessageBuffer::MaxSize)
        throwTooLarge();
    const auto length = static_cast<uint32_t>(value.size());
    checkWrite(length);
    if(length > 0)
        std::memcpy(m_buffer.data() + m_writePos, value.data(), length);
    advance(length);
}

void OutputMessage::addPaddingBytes(int bytes, uint8_t fill)
{
    if(bytes < 1)
        return;
    checkWrite(static_cast<uint32_t>(bytes));
    std::memset(m_buffer.data() + m_writePos, fill, static_cast<uint32_t>(bytes));
    advance(static_cast<uint32_t>(bytes));
}

void OutputMessage::encryptRsa()
{
    const int size = g_crypt.rsaGetSize();
    // The second test matters after setWritePos: a position below the key size would put the start
    // of the block before the store.
    if(m_messageSize < static_cast<uint32_t>(size) || m_writePos < static_cast<uint32_t>(size))
        stdext::throw_exception("insufficient bytes in buffer to encrypt");
    if(!g_crypt.rsaEncrypt(m_buffer.data() + m_writePos - size, size))
        stdext::throw_exception("rsa encryption failed");
}

void OutputMessage::writeChecksum()
{
    // Summed before the prepend, so the field is not part of its own checksum.
    const uint32_t checksum = stdext::adler32(getHeaderBuffer(), m_messageSize);
    prepend(checksum);
}

void OutputMessage::writeMessageSize(int width)
{
    if(width == 4) {
        // The size field does not count itself: a 100-byte message stores 100 and is 104 bytes
        // long afterwards.
        prepend(m_messageSize);
        return;
    }
    if(m_messageSize > std::numeric_limits<uint16_t>::max())
        stdext::throw_exception("OutputMessage body too large for its size field");
    prepend(static_cast<uint16_t>(m_messageSize));
}

void OutputMessage::setWritePos(uint32_t position)
{
    // Moves the position only; the message size stays as it was and has to be set separately.
    m_buffer.ensure(position);
    m_writePos = position;
}

void OutputMessage::setMessageSize(uint32_t size)
{
    if(size > MessageBuffer::MaxSize - m_headerPos)
        throwTooLarge();
    m_buffer.ensure(m_headerPos + size);
    m_messageSize = size;
}

void OutputMessage::setHeaderPos(uint16_t position)
{
    if(position > HeaderReserve)
        stdext::throw_exception("OutputMessage invalid header position");
    // Keeps the message bytes inside the store.
    m_buffer.ensure(position + m_messageSize);
    m_headerPos = position;
}

std::string OutputMessage::getBuffer() const
{
    return std::string(reinterpret_cast<const char*>(m_buffer.data() + m_headerPos), m_messageSize);
}

template <typename T> void OutputMessage::prepend(T value)
{
    // The reserve bounds all headers together: a u32 and then a u16 take the position from 12 to 8
    // to 6.
    if(m_headerPos < sizeof(T))
        stdext::throw_exception("OutputMessage invalid header position");
    m_headerPos -= sizeof(T);
    writeLittleEndian(m_buffer.data() + m_headerPos, value);
    m_messageSize += sizeof(T);
}
