#pragma once

#include <framework/lua/luaobject.h>
#include <framework/net/declarations.h>
#include <framework/net/messagebuffer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// A frame under construction, written field by field (little-endian) from offset 12; headers are prepended
// into the 12 bytes in front of the body. A write beyond the cap throws "OutputMessage max buffer size
// reached" and leaves the message unchanged. Logic thread only.
class OutputMessage : public LuaObject {
public:
    static constexpr uint16_t HeaderReserve = 12;

    OutputMessage() = default;

    // Back to an empty message at offset 12; a heap block above 64 KiB goes back.
    void reset();

    void addU8(uint8_t value) { add(value); }
    void addU16(uint16_t value) { add(value); }
    void addU32(uint32_t value) { add(value); }
    void addU64(uint64_t value) { add(value); }
    // A u16 length, then the bytes; longer than 65535 bytes throws "string length > 65535".
    void addString(const std::string& value);
    void addJustString(const std::string& value);
    // Nothing for bytes < 1.
    void addPaddingBytes(int bytes, uint8_t fill = 0);

    // Raw RSA encryption in place of the key-size bytes that end at the write position.
    void encryptRsa();
    // Prepends the Adler-32 of the message bytes.
    void writeChecksum();
    // Prepends the message size as a u32 (width 4) or a u16 (any other width). A size the field cannot
    // hold throws instead of writing a truncated one.
    void writeMessageSize(int width);

    void setWritePos(uint32_t position);
    void setMessageSize(uint32_t size);
    // At most 12; more throws "OutputMessage invalid header position".
    void setHeaderPos(uint16_t position);
    uint32_t getWritePos() const { return m_writePos; }
    uint32_t getMessageSize() const { return m_messageSize; }
    uint16_t getHeaderPos() const { return m_headerPos; }

    // The message bytes: message size bytes from the header position.
    std::string getBuffer() const;
    // For codecs that work in place: the first message byte, and the store itself.
    uint8_t* getHeaderBuffer() { return m_buffer.data() + m_headerPos; }
    uint8_t* getDataBuffer() { return m_buffer.data(); }

    void checkWrite(uint32_t bytes)
    {
        // Normally the message ends at the write position; after setWritePos moved it back, the end of the
        // message must stay inside the store too.
        const uint32_t end = std::max(m_writePos, m_headerPos + m_messageSize);
        if(end > MessageBuffer::MaxSize || bytes > MessageBuffer::MaxSize - end)
            throwTooLarge();
        m_buffer.ensure(end + bytes);
    }

private:
    // The builders write a field per call, so the fixed-width writes stay inline.
    template <typename T> void add(T value)
    {
        checkWrite(sizeof(T));
        uint8_t* bytes = m_buffer.data() + m_writePos;
        for(std::size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        advance(sizeof(T));
    }
    // Counts bytes just written at the write position into the message.
    void advance(uint32_t bytes)
    {
        m_writePos += bytes;
        m_messageSize += bytes;
    }
    [[noreturn]] static void throwTooLarge();
    // Writes a header field in front of the message.
    template <typename T> void prepend(T value);

    uint16_t m_headerPos = HeaderReserve;
    uint32_t m_writePos = HeaderReserve;
    uint32_t m_messageSize = 0;
    MessageBuffer m_buffer;
};
