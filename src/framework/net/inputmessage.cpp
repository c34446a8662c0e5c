#include <framework/net/inputmessage.h>

#include <framework/core/crypt.h>
#include <framework/core/logger.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/math.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Set while the object lives; a fill into a destroyed message finds it cleared.
constexpr uint32_t LiveMagic = 0x494D5347;
constexpr int DumpBytes = 64;

template <typename T> T readLittleEndian(const uint8_t* bytes)
{
    T value = 0;
    for(std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(bytes[i]) << (8 * i);
    return value;
}

[[noreturn]] void throwEof()
{
    stdext::throw_exception("InputMessage eof reached");
}

[[noreturn]] void throwTooLarge()
{
    stdext::throw_exception("InputMessage max buffer size reached");
}

}

InputMessage::InputMessage() : m_magic(LiveMagic) {}

InputMessage::~InputMessage()
{
    // Volatile, so the store is not dropped as dead: the fill of a destroyed message must see it.
    *static_cast<volatile uint32_t*>(&m_magic) = 0;
}

void InputMessage::reset()
{
    m_headerPos = HeaderReserve;
    m_readPos = HeaderReserve;
    m_messageSize = 0;
}

void InputMessage::setBuffer(const std::string& bytes)
{
    if(bytes.size() > MessageBuffer::MaxSize - HeaderReserve)
        throwTooLarge();
    const auto length = static_cast<uint32_t>(bytes.size());
    m_buffer.prepare(length + HeaderReserve);
    std::memcpy(m_buffer.data() + HeaderReserve, bytes.data(), length);
    reset();
    m_messageSize = length;
}

void InputMessage::setHeaderSize(uint16_t size)
{
    if(size > HeaderReserve)
        stdext::throw_exception("InputMessage invalid header size");
    const auto headerPos = static_cast<uint16_t>(HeaderReserve - size);
    // A shorter header moves the end of the message forward with it: the store must still hold the message.
    checkWrite(headerPos + m_messageSize);
    m_headerPos = headerPos;
    m_readPos = m_headerPos;
}

template <typename T> T InputMessage::read()
{
    checkRead(sizeof(T));
    const T value = readLittleEndian<T>(m_buffer.data() + m_readPos);
    m_readPos += sizeof(T);
    return value;
}

template <typename T> T InputMessage::peek()
{
    checkRead(sizeof(T));
    return readLittleEndian<T>(m_buffer.data() + m_readPos);
}

uint8_t InputMessage::getU8()
{
    return read<uint8_t>();
}

uint16_t InputMessage::getU16()
{
    return read<uint16_t>();
}

uint32_t InputMessage::getU32()
{
    return read<uint32_t>();
}

uint64_t InputMessage::getU64()
{
    return read<uint64_t>();
}

uint8_t InputMessage::peekU8()
{
    return peek<uint8_t>();
}

uint16_t InputMessage::peekU16()
{
    return peek<uint16_t>();
}

uint32_t InputMessage::peekU32()
{
    return peek<uint32_t>();
}

uint64_t InputMessage::peekU64()
{
    return peek<uint64_t>();
}

void InputMessage::setReadPos(uint32_t position)
{
    if(position < m_headerPos || position > m_headerPos + m_messageSize)
        stdext::throw_exception("InputMessage invalid read position");
    m_readPos = position;
}

void InputMessage::skipBytes(uint32_t bytes)
{
    m_readPos += bytes;
}

std::string InputMessage::getString()
{
    const uint16_t length = peek<uint16_t>();
    checkRead(2 + length);
    m_readPos += 2;
    return getString_v2(length);
}

std::string InputMessage::getString_v2(uint32_t length)
{
    checkRead(length);
    std::string text(reinterpret_cast<const char*>(m_buffer.data() + m_readPos), length);
    m_readPos += length;
    return text;
}

double InputMessage::getDouble()
{
    checkRead(5);
    const uint8_t precision = read<uint8_t>();
    // The value is sent offset by 0x7FFFFFFF so that it travels unsigned.
    const auto value = static_cast<int32_t>(read<uint32_t>() - 0x7FFFFFFFu);
    return value / std::pow(10.0, precision);
}

bool InputMessage::decryptRsa(int size)
{
    if(size < 0)
        throwEof();
    checkRead(static_cast<uint32_t>(size));
    if(!g_crypt.rsaDecrypt(m_buffer.data() + m_readPos, size))
        return false;
    return read<uint8_t>() == 0;
}

bool InputMessage::readChecksum()
{
    // The sum covers every byte after the field, so all of them must be in the store, not only the field.
    checkRead(4);
    const uint32_t covered = static_cast<uint32_t>(getUnreadSize()) - 4;
    checkRead(4 + covered);
    const uint32_t checksum = read<uint32_t>();
    return checksum == stdext::adler32(m_buffer.data() + m_readPos, covered);
}

// The marker check is meant to run on a destroyed object too, so the sanitizer's type check must not stop it.
__attribute__((no_sanitize("vptr"))) void InputMessage::fillBuffer(const uint8_t* data, uint32_t size)
{
    if(m_magic != LiveMagic) {
        std::string dump;
        const auto* self = reinterpret_cast<const uint8_t*>(this);
        for(int i = 0; i < DumpBytes; ++i)
            dump += stdext::format("%02x ", self[i]);
        g_logger.fatal(stdext::format("[InputMessage::fillBuffer] CORRUPTION DETECTED. this=%p m_magic=0x%08x "
                                      "expected=0x%08x incomingBuffer=%p incomingSize=%u\nfirst 64 bytes of *this: %s",
                                      static_cast<const void*>(this), m_magic, LiveMagic,
                                      static_cast<const void*>(data), size, dump));
    }
    // The bytes land at the read position but count from the end of the message: should a caller fill
    // before everything was read, the store must still hold the whole message.
    const uint64_t end = std::max(uint64_t{m_readPos}, uint64_t{m_headerPos} + m_messageSize) + size;
    if(end > MessageBuffer::MaxSize)
        throwTooLarge();
    checkWrite(static_cast<uint32_t>(end));
    if(size > 0)
        std::memcpy(m_buffer.data() + m_readPos, data, size);
    m_messageSize += size;
}

void InputMessage::prepareBuffer(uint32_t bytes)
{
    if(m_readPos > MessageBuffer::MaxSize || bytes > MessageBuffer::MaxSize - m_readPos)
        throwTooLarge();
    // Giving a large block back must not cut off message bytes that are still unread.
    m_buffer.prepare(std::max(m_readPos + bytes, m_headerPos + m_messageSize));
}

void InputMessage::addZlibFooter()
{
    static constexpr uint8_t Footer[] = {0x00, 0x00, 0xFF, 0xFF};
    const uint64_t end = uint64_t{m_headerPos} + m_messageSize;
    if(end + sizeof(Footer) > MessageBuffer::MaxSize)
        throwTooLarge();
    checkWrite(static_cast<uint32_t>(end + sizeof(Footer)));
    std::memcpy(m_buffer.data() + end, Footer, sizeof(Footer));
    m_messageSize += sizeof(Footer);
}

void InputMessage::checkRead(uint32_t bytes) const
{
    const uint32_t capacity = m_buffer.capacity();
    if(m_readPos < m_headerPos || m_readPos > capacity)
        throwEof();
    const uint32_t consumed = m_readPos - m_headerPos;
    if(consumed > m_messageSize || bytes > m_messageSize - consumed || bytes > capacity - m_readPos)
        throwEof();
}

void InputMessage::checkWrite(uint32_t bytes)
{
    if(bytes > MessageBuffer::MaxSize)
        throwTooLarge();
    m_buffer.ensure(bytes);
}

void InputMessage::setMessageSize(uint32_t size)
{
    if(uint64_t{m_headerPos} + size > m_buffer.capacity())
        throwTooLarge();
    m_messageSize = size;
}
