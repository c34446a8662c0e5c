#pragma once

#include <framework/net/xtea.h>
#include <framework/util/stdext/math.h>

#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

// Server-side frame building for tests, written from the frame layout rather than through Protocol, so that
// the client's decoder is checked against an encoder of its own.
struct FrameLayout {
    bool checksum = false;
    bool xtea = false;
    bool bigPackets = false;
};

// A test-name fragment such as "ChecksumXtea" ("Plain" for none).
inline std::string layoutName(const FrameLayout& layout)
{
    std::string name = std::string(layout.checksum ? "Checksum" : "") + (layout.xtea ? "Xtea" : "") +
                       (layout.bigPackets ? "BigPackets" : "");
    return name.empty() ? "Plain" : name;
}

inline void PrintTo(const FrameLayout& layout, std::ostream* out)
{
    *out << layoutName(layout);
}

inline const xtea::Key TestKey = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

inline std::string littleEndian(uint32_t value, int width)
{
    std::string bytes;
    for(int i = 0; i < width; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

enum class ChecksumField { Adler, Zero, Wrong };

// Outer size, checksum field, then the payload, sealed with its inner size and zero padding under XTEA.
inline std::string makeFrame(const FrameLayout& layout, const std::string& payload,
                             ChecksumField checksum = ChecksumField::Adler)
{
    const int width = layout.bigPackets ? 4 : 2;
    std::string body = payload;
    if(layout.xtea) {
        body = littleEndian(static_cast<uint32_t>(payload.size()), width) + payload;
        body.append((8 - body.size() % 8) % 8, '\0');
        xtea::encrypt(reinterpret_cast<uint8_t*>(body.data()), body.size(), TestKey);
    }
    if(layout.checksum) {
        uint32_t value = stdext::adler32(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        if(checksum == ChecksumField::Zero)
            value = 0;
        else if(checksum == ChecksumField::Wrong)
            value ^= 1;
        body = littleEndian(value, 4) + body;
    }
    return littleEndian(static_cast<uint32_t>(body.size()), width) + body;
}

// The sending side of one endless raw-deflate stream: every payload ends with a sync flush whose final
// 00 00 FF FF is left out.
class TestDeflater {
public:
    TestDeflater()
    {
        if(deflateInit2(&m_stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
    }
    ~TestDeflater() { deflateEnd(&m_stream); }
    TestDeflater(const TestDeflater&) = delete;
    TestDeflater& operator=(const TestDeflater&) = delete;

    std::string next(const std::string& data)
    {
        std::string out = run(data, Z_SYNC_FLUSH);
        if(out.size() < 4 || out.compare(out.size() - 4, 4, std::string("\0\0\xFF\xFF", 4)) != 0)
            throw std::runtime_error("sync flush without its marker");
        out.resize(out.size() - 4);
        return out;
    }
    // Ends the stream with a final block.
    std::string finish(const std::string& data) { return run(data, Z_FINISH); }

private:
    std::string run(const std::string& data, int flush)
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        m_stream.avail_in = static_cast<uInt>(data.size());
        std::string out;
        char chunk[16384];
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(chunk);
            m_stream.avail_out = sizeof(chunk);
            deflate(&m_stream, flush);
            out.append(chunk, sizeof(chunk) - m_stream.avail_out);
        } while(m_stream.avail_out == 0);
        return out;
    }

    z_stream m_stream{};
};
