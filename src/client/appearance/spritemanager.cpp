/*
 * Keeps the raw sprite file in memory and unpacks single sprites from it on request. loadSpr reads
 * the header and takes the bytes over; decodeSprite then goes from the id to its offset, and from
 * there through the runs. Both read through SpriteReader, whose bounds errors they catch, log and
 * turn into false. getSpriteImage wraps decodeSprite for callers that want an image of their own.
 */
#include <client/appearance/spritemanager.h>

#include <client/appearance/appearanceformat.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/image.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <cstring>

SpriteManager g_sprites;

namespace {

// A bounds-checked little-endian cursor over the file in memory.
class SpriteReader {
public:
    explicit SpriteReader(const std::string& data) : m_data(data) {}

    void seek(std::uint64_t pos)
    {
        if(pos > m_data.size())
            stdext::throw_exception("offset beyond the end of the file");
        m_pos = pos;
    }
    const std::uint8_t* take(std::uint64_t count)
    {
        // Comparing with the bytes left, instead of adding count to m_pos, cannot overflow; m_pos
        // never passes the size, so the subtraction cannot wrap either.
        if(count > m_data.size() - m_pos)
            stdext::throw_exception("read beyond the end of the file");
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_data.data()) + m_pos;
        m_pos += count;
        return bytes;
    }
    std::uint16_t u16()
    {
        const std::uint8_t* b = take(2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint32_t u32()
    {
        const std::uint8_t* b = take(4);
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }

private:
    // Held by reference, so the string must outlive the reader.
    const std::string& m_data;
    std::uint64_t m_pos = 0;
};

}

bool SpriteManager::loadSpr(const std::string& file)
{
    try {
        const std::string fileName = g_resources.guessFilePath(file, "spr");
        auto data = std::make_shared<const std::string>(g_resources.readFileContents(fileName));
        SpriteReader reader(*data);
        reader.u32();
        const std::uint32_t signature = reader.u32();
        reader.take(28);
        const std::uint32_t countWord = reader.u32();
        // The members change only after the header reads have succeeded, which is what keeps the
        // earlier file in place on failure. Moving the pointer leaves the string where the reader
        // refers to it.
        m_data = std::move(data);
        m_fileName = fileName;
        m_signature = signature;
        // The stored word is a scaled and shifted count; the division and subtraction undo that.
        m_spritesCount = static_cast<std::int32_t>(countWord / AppearanceFormat::SpriteCountFactor -
                                                   AppearanceFormat::SpriteCountOffset);
        m_loaded = true;
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load sprites from '%s': %s", file, e.what()));
        return false;
    }
}

void SpriteManager::unload()
{
    // With the bytes gone, later decodes return false at their first check and log nothing.
    m_signature = 0;
    m_spritesCount = 0;
    m_data.reset();
}

void SpriteManager::terminate()
{
    unload();
}

ImagePtr SpriteManager::getSpriteImage(int id) const
{
    if(id <= 0 || !m_data)
        return nullptr;
    ImagePtr image(new Image(Size(AppearanceFormat::SpriteSize, AppearanceFormat::SpriteSize)));
    if(!decodeSprite(id, image->getPixelData()))
        return nullptr;
    return image;
}

bool SpriteManager::decodeSprite(int id, std::uint8_t* rgba) const
{
    if(id <= 0 || !m_data)
        return false;
    try {
        if(id > m_spritesCount)
            stdext::throw_exception(stdext::format("beyond the sprite count %d", m_spritesCount));
        SpriteReader reader(*m_data);
        // Ids start at 1, so id 3 has its offset 8 bytes into the table.
        reader.seek(AppearanceFormat::SpriteOffsetTable + 4 * (static_cast<std::uint64_t>(id) - 1));
        const std::uint32_t offset = reader.u32();
        if(offset == 0)
            return false;
        reader.seek(offset);
        reader.take(4);
        const std::uint16_t storedLength = reader.u16();
        const std::uint16_t factor =
            id % 2 == 0 ? AppearanceFormat::SpriteEvenLengthFactor : AppearanceFormat::SpriteOddLengthFactor;
        // The run length would be 0, so the sprite counts as fully transparent. The loop below
        // reads a run before it tests the length and would take bytes that do not belong to the
        // sprite.
        if(storedLength < factor)
            return true;
        const std::uint32_t runLength = storedLength / factor;

        constexpr int pixels = AppearanceFormat::SpritePixels;
        int position = 0;
        std::uint32_t consumed = 0;
        while(true) {
            const std::uint16_t transparent = reader.u16();
            const std::uint16_t colored = reader.u16();
            // Transparent pixels are stepped over, not written, so they show whatever the caller's
            // buffer held.
            position = std::min(position + transparent, pixels);
            // A run that goes past the picture is cut: with 1000 transparent and 50 coloured
            // pixels, 24 are copied and decoding ends with success.
            const int fitting = std::min<int>(colored, pixels - position);
            std::memcpy(rgba + 4 * position, reader.take(4 * static_cast<std::uint64_t>(fitting)), 4 * fitting);
            position += fitting;
            if(fitting < colored)
                return true;
            // Each run uses at least its 4 count bytes, so the loop ends even when both counts are
            // 0.
            consumed += 4 + 4 * static_cast<std::uint32_t>(colored);
            if(consumed >= runLength || position == pixels)
                return true;
        }
    } catch(const std::exception& e) {
        // Runs copied before the error stay in the buffer, so false does not mean it is untouched.
        g_logger.error(stdext::format("Failed to get sprite id %d: %s", id, e.what()));
        return false;
    }
}
