#pragma once

#include <framework/lua/luaobject.h>
#include <framework/net/declarations.h>
#include <framework/net/messagebuffer.h>

#include <cstdint>
#include <string>

// A received frame, read field by field (little-endian). The body starts at offset 12; the frame's headers
// (size fields, checksum) are read out of the 12 bytes in front of it. Every read is checked against the
// bytes that remain: a short message throws stdext::exception "InputMessage eof reached" and leaves the
// message unchanged. The store always holds the whole message (header position + message size <= capacity):
// every setter keeps it so, which bounds every size a read derives from them. Logic thread only.
class InputMessage : public LuaObject {
public:
    static constexpr uint16_t HeaderReserve = 12;

    InputMessage();
    ~InputMessage() override;

    void reset();
    void setBuffer(const std::string& bytes);
    // Header position and read position move to 12 - size; size > 12 throws "InputMessage invalid header size".
    void setHeaderSize(uint16_t size);

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    uint64_t getU64();
    uint8_t peekU8();
    uint16_t peekU16();
    uint32_t peekU32();
    uint64_t peekU64();
    // Unchecked: a later read past the end fails.
    void skipBytes(uint32_t bytes);
    // A u16 length, then that many bytes.
    std::string getString();
    std::string getString_v2(uint32_t length);
    // A u8 precision p and a u32 value v: (int32)(v - 0x7FFFFFFF) / 10^p.
    double getDouble();
    // Raw RSA decryption in place of the next size bytes; true when it worked and the first decrypted byte
    // is 0. The read position moves past that first byte only.
    bool decryptRsa(int size);
    // Reads a u32 and compares it with the Adler-32 of every byte still unread after it.
    bool readChecksum();

    int getReadSize() const { return static_cast<int>(m_readPos - m_headerPos); }
    int getUnreadSize() const { return static_cast<int>(m_headerPos + m_messageSize - m_readPos); }
    uint32_t getMessageSize() const { return m_messageSize; }
    bool eof() const { return m_readPos - m_headerPos >= m_messageSize; }

    // Appends bytes at the read position (everything before it has been consumed) and counts them in.
    void fillBuffer(const uint8_t* data, uint32_t size);
    // Room for n more bytes at the read position.
    void prepareBuffer(uint32_t bytes);
    // Appends 00 00 FF FF after the message: the end of a sync flush that the sender leaves out.
    void addZlibFooter();

    void checkRead(uint32_t bytes) const;
    void checkWrite(uint32_t bytes);

    // For codecs that work in place: the bytes at the read position, the positions and the size.
    uint8_t* getReadBuffer() { return m_buffer.data() + m_readPos; }
    uint32_t getReadPos() const { return m_readPos; }
    // Moves the read position within the message (header position to its end); outside throws
    // "InputMessage invalid read position" and leaves it.
    void setReadPos(uint32_t position);
    uint16_t getHeaderPos() const { return m_headerPos; }
    uint32_t getCapacity() const { return m_buffer.capacity(); }
    // Counted from the header position; must stay within the store.
    void setMessageSize(uint32_t size);

private:
    // Checked little-endian read at the read position; read advances past the value, peek does not.
    template <typename T> T read();
    template <typename T> T peek();

    uint32_t m_magic;
    uint16_t m_headerPos = HeaderReserve;
    uint32_t m_readPos = HeaderReserve;
    uint32_t m_messageSize = 0;
    MessageBuffer m_buffer;
};
