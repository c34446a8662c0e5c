#pragma once

#include <cstdint>
#include <cstring>
#include <span>

// Bytes read by position, from memory or from a file. A read past the end or a failing device returns false.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Fills out with the bytes at [pos, pos + out.size()).
    virtual bool readAt(uint64_t pos, std::span<uint8_t> out) = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> data) : m_data(data) {}

    uint64_t size() const override { return m_data.size(); }
    bool readAt(uint64_t pos, std::span<uint8_t> out) override
    {
        if(pos > m_data.size() || out.size() > m_data.size() - pos)
            return false;
        if(!out.empty())
            std::memcpy(out.data(), m_data.data() + pos, out.size());
        return true;
    }

private:
    std::span<const uint8_t> m_data;
};

// Where produced bytes go, front to back. A sink that cannot take them throws.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const uint8_t> data) = 0;
};
