/*
 * Writes PNG files into a string and decodes them for the tests. A test chains PngBuilder calls in
 * file order and passes bytes() to decodeApng, which runs load_apng, copies the canvases and
 * delays into vectors and frees the loader's memory. The builder does not check values or order,
 * so a test can also write invalid files.
 */
#pragma once

#include <framework/graphics/apngloader.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// Builds PNG and animated PNG files chunk by chunk, so a test can say exactly what a file holds.
class PngBuilder {
public:
    PngBuilder() : m_bytes("\x89PNG\r\n\x1a\n", 8) {}

    PngBuilder& chunk(const char* type, const std::string& data)
    {
        // The length counts the data alone, while the CRC covers the type and the data.
        put32(m_bytes, uint32_t(data.size()));
        const std::string typed = std::string(type, 4) + data;
        m_bytes += typed;
        put32(m_bytes, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
        return *this;
    }

    // Thirteen bytes in all; the two fixed zeros are the compression and filter methods.
    PngBuilder& header(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colorType = 6, uint8_t interlace = 0)
    {
        std::string data;
        put32(data, width);
        put32(data, height);
        data += std::string{char(depth), char(colorType), 0, 0, char(interlace)};
        return chunk("IHDR", data);
    }

    PngBuilder& animation(uint32_t frames, uint32_t plays = 0)
    {
        std::string data;
        put32(data, frames);
        put32(data, plays);
        return chunk("acTL", data);
    }

    PngBuilder& frame(uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint8_t dispose = 0, uint8_t blend = 0,
                      uint16_t delayNum = 1, uint16_t delayDen = 10)
    {
        std::string data;
        // Frame controls and fdAT chunks share one running sequence, so call order decides the
        // numbers.
        put32(data, m_sequence++);
        put32(data, width);
        put32(data, height);
        put32(data, x);
        put32(data, y);
        data += std::string{char(delayNum >> 8), char(delayNum), char(delayDen >> 8), char(delayDen)};
        data += std::string{char(dispose), char(blend)};
        return chunk("fcTL", data);
    }

    // Image data of RGBA rows (filter 0), as "IDAT" or, for later frames, "fdAT".
    PngBuilder& rgba(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels, bool asFrameData = false)
    {
        return data(deflateRows(width * 4, height, pixels), asFrameData);
    }

    PngBuilder& data(const std::string& compressed, bool asFrameData = false)
    {
        if(!asFrameData)
            return chunk("IDAT", compressed);
        std::string data;
        put32(data, m_sequence++);
        return chunk("fdAT", data + compressed);
    }

    PngBuilder& end() { return chunk("IEND", ""); }

    const std::string& bytes() const { return m_bytes; }

    // Prefixes every row with filter 0 and compresses the whole.
    static std::string deflateRows(uint32_t rowBytes, uint32_t height, const std::vector<uint8_t>& pixels)
    {
        std::string raw;
        // Reads rowBytes * height bytes, so pixels must hold at least that many; surplus rows are
        // ignored.
        for(uint32_t y = 0; y < height; ++y) {
            raw += '\0';
            raw.append(reinterpret_cast<const char*>(pixels.data()) + std::size_t(y) * rowBytes, rowBytes);
        }
        // Reserves the worst case; compress then sets size to the real length, and the resize
        // drops the unused tail.
        std::string out(compressBound(uLong(raw.size())), '\0');
        uLongf size = uLongf(out.size());
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                 uLong(raw.size()));
        out.resize(size);
        return out;
    }

    static void put32(std::string& out, uint32_t v)
    {
        out += std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    }

private:
    std::string m_bytes;
    uint32_t m_sequence = 0;
};

// Our decode of a file, copied out of the record so a test can compare canvases as vectors.
struct Decoded {
    int result = 0;
    // After a successful decode its pointers refer to freed memory, so read canvases and delays in
    // their place. The plain numbers stay valid.
    apng_data record{};
    std::vector<std::vector<uint8_t>> canvases;
    std::vector<uint16_t> delays;
};

inline Decoded decodeApng(const std::string& bytes, uint64_t maxPixels = APNG_DEFAULT_MAX_PIXELS)
{
    Decoded out;
    apng_data record{};
    out.result = load_apng(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &record, maxPixels);
    out.record = record;
    if(out.result != APNG_OK)
        return out;
    const std::size_t canvasBytes = std::size_t(record.width) * record.height * 4;
    // Includes canvas 0 of an animation: 1 + 3 frames gives 4, while a still image has 0 + 1 = 1.
    const uint32_t count = record.first_frame_index + record.frame_count;
    for(uint32_t i = 0; i < count; ++i)
        out.canvases.emplace_back(record.frames + i * canvasBytes, record.frames + (i + 1) * canvasBytes);
    // Still images have no delay array, which leaves delays empty.
    if(record.delays_ms)
        out.delays.assign(record.delays_ms, record.delays_ms + record.frame_count);
    free_apng(&record);
    return out;
}
