// The minimap file: a header, one record per explored block (its corner, floor and zlib stream of the tile
// bytes) and an end marker, all numbers little-endian.
#include <client/mapview/minimap.h>
#include <client/world/safefilesave.h>

#include <framework/config/filebackup.h>
#include <framework/core/filestream.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <zlib.h>

namespace {

// Written low byte first, so the file begins with the letters K, R, M, M in that order.
constexpr std::uint32_t Magic = 0x4D4D524B; // "KRMM"
// The decoder accepts this number alone, so raising it makes existing files unreadable unless the
// check there is widened.
constexpr std::uint16_t Version = 1;
constexpr char Description[] = "KRMM 1.0";
constexpr int KeptBackups = 3;
// Affects only size and time when saving; zlib inflates a stream whatever level it was made with,
// so this can change without a new version.
constexpr int CompressionLevel = 3;

void putU8(std::string& out, std::uint8_t value)
{
    out.push_back(static_cast<char>(value));
}

// Low byte first, whatever the machine's own order: 0x1234 is written as 34 12. putU32 builds on
// this by writing its low half first.
void putU16(std::string& out, std::uint16_t value)
{
    putU8(out, static_cast<std::uint8_t>(value));
    putU8(out, static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::string& out, std::uint32_t value)
{
    putU16(out, static_cast<std::uint16_t>(value));
    putU16(out, static_cast<std::uint16_t>(value >> 16));
}

// Little-endian numbers from a byte run, each read checked against what remains.
class Reader {
public:
    // Holds a view, not a copy: the bytes must outlive the reader and the runs it hands out.
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    // Takes sizes up to 4, since a larger one would shift past the 32 bits of the result. A read
    // that fails throws before the position moves.
    std::uint32_t number(int size)
    {
        need(static_cast<std::size_t>(size));
        std::uint32_t value = 0;
        // The byte is made unsigned first; where char is signed, a byte from 0x80 up would
        // otherwise spread its sign into the higher bits.
        for(int i = 0; i < size; ++i)
            value |= std::uint32_t(static_cast<std::uint8_t>(m_bytes[m_at + i])) << (8 * i);
        m_at += static_cast<std::size_t>(size);
        return value;
    }
    std::string_view bytes(std::size_t count)
    {
        need(count);
        const std::string_view run = m_bytes.substr(m_at, count);
        m_at += count;
        return run;
    }
    void seek(std::size_t at)
    {
        // The very end is allowed, and the next read then fails. Keeping the position within the
        // size is what the subtraction in need() relies on.
        if(at > m_bytes.size())
            throw stdext::exception(stdext::format("KRMM data offset %d lies past the end of the file", int(at)));
        m_at = at;
    }

private:
    void need(std::size_t count) const
    {
        // Compared with what remains instead of adding to the position, because that sum could
        // overflow for a huge count.
        if(count > m_bytes.size() - m_at)
            throw stdext::exception("unexpected end of KRMM file");
    }

    std::string_view m_bytes;
    std::size_t m_at = 0;
};

// A name the minimap file may have: inside the write directory, without a way up or a second root.
bool isSafeFileName(const std::string& fileName)
{
    // A zero byte would end the name early once it reaches a C function, such as the std::remove
    // used when saving, and a backslash separates directories on Windows.
    if(fileName.empty() || fileName.find('\0') != std::string::npos || fileName.find('\\') != std::string::npos)
        return false;
    // One leading slash is accepted and dropped; a second one, as in //map, is refused below.
    const std::string_view inside = std::string_view(fileName).substr(fileName.front() == '/' ? 1 : 0);
    if(inside.empty() || inside.front() == '/')
        return false;
    std::size_t begin = 0;
    // Checks whole path parts, so maps/../x is refused but a..b is allowed. The last part has no
    // slash after it, and std::min then turns the failed search into the end of the name.
    while(begin <= inside.size()) {
        const std::size_t end = std::min(inside.find('/', begin), inside.size());
        if(inside.substr(begin, end - begin) == "..")
            return false;
        begin = end + 1;
    }
    return true;
}

std::string withoutTrailingSlash(std::string directory)
{
    // The length check keeps a lone slash, the root, from becoming an empty string.
    while(directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    return directory;
}

// Restores the file system's write directory when a save that switched it ends, whichever way it ends.
class WriteDirRestorer {
public:
    WriteDirRestorer()
    {
        m_previous = g_resources.getCurrentWriteDir();
        const std::string recorded = g_resources.getWriteDir();
        // Compared without trailing slashes, so two spellings of one directory do not cause a
        // switch. With nothing recorded the current directory stays in use.
        m_switched = !recorded.empty() && withoutTrailingSlash(m_previous) != withoutTrailingSlash(recorded);
        if(m_switched)
            g_resources.setWriteDir_v2(recorded);
    }
    ~WriteDirRestorer()
    {
        // Acts only if the constructor switched, and only if there was a directory to go back to.
        if(m_switched && !m_previous.empty())
            g_resources.setWriteDir_v2(m_previous);
    }
    // A copy would put the directory back a second time, possibly in the middle of a save.
    WriteDirRestorer(const WriteDirRestorer&) = delete;
    WriteDirRestorer& operator=(const WriteDirRestorer&) = delete;

private:
    std::string m_previous;
    bool m_switched = false;
};

}

std::string Minimap::encodeKrmm(const MinimapFloors& floors)
{
    std::string out;
    putU32(out, Magic);
    // Offset of the first block record: 14 bytes of fixed fields plus the 8 letters of the
    // description without its closing zero, 22 in all. Changing the header fields means changing
    // the 14 as well.
    putU16(out, static_cast<std::uint16_t>(14 + sizeof(Description) - 1));
    putU16(out, Version);
    // Four bytes that the decoder reads and ignores.
    putU32(out, 0);
    putU16(out, static_cast<std::uint16_t>(sizeof(Description) - 1));
    out.append(Description, sizeof(Description) - 1);

    // Sized for the worst case of one block and reused for all of them.
    std::vector<Bytef> buffer(compressBound(MinimapBlock::ByteCount));
    for(int z = 0; z < Floors; ++z) {
        // By key, so that the same minimap always gives the same bytes.
        std::vector<std::uint32_t> keys;
        for(const auto& [key, block] : floors[z])
            if(block.isExplored())
                keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        for(const std::uint32_t key : keys) {
            // Set anew for each block: compress2 takes the room available in it and leaves the
            // compressed size there.
            uLongf length = static_cast<uLongf>(buffer.size());
            const int result = compress2(buffer.data(), &length, floors[z].at(key).tileBytes(), MinimapBlock::ByteCount,
                                         CompressionLevel);
            if(result != Z_OK)
                throw stdext::exception(stdext::format("KRMM compress failed with code %d", result));
            // Turns the key back into the block's corner square: key 1026 gives x = 2 × 64 = 128
            // and y = 1 × 64 = 64.
            putU16(out, static_cast<std::uint16_t>(key % 1024 * MinimapBlock::Side));
            putU16(out, static_cast<std::uint16_t>(key / 1024 * MinimapBlock::Side));
            putU8(out, static_cast<std::uint8_t>(z));
            putU16(out, static_cast<std::uint16_t>(length));
            out.append(reinterpret_cast<const char*>(buffer.data()), length);
        }
    }
    // Cannot be mistaken for a block, because block corners are multiples of 64 and 0xFFFF is not.
    putU16(out, 0xFFFF);
    putU16(out, 0xFFFF);
    putU8(out, 0xFF);
    return out;
}

// Fills a separate set of floors, so an exception at any point leaves the caller's minimap
// untouched. Blocks absent from the file are absent from the result.
MinimapFloors Minimap::decodeKrmm(std::string_view bytes)
{
    Reader reader(bytes);
    if(reader.number(4) != Magic)
        throw stdext::exception("invalid KRMM file");
    const std::uint32_t start = reader.number(2);
    if(reader.number(2) != Version)
        throw stdext::exception("KRMM version not supported");
    reader.number(4);
    reader.bytes(reader.number(2));
    // Follows the offset stored in the header instead of assuming that the blocks begin right
    // after the description.
    reader.seek(start);

    MinimapFloors floors;
    const uLong bufferSize = compressBound(MinimapBlock::ByteCount);
    // Only the end marker ends the loop normally; a file cut short runs into the reader's check
    // and throws.
    while(true) {
        const std::uint32_t x = reader.number(2);
        const std::uint32_t y = reader.number(2);
        const std::uint32_t z = reader.number(1);
        if(x == 0xFFFF && y == 0xFFFF && z == 0xFF)
            break;
        // Must come before the floor is used as an array index below.
        if(z >= Floors)
            throw stdext::exception(stdext::format("KRMM block z=%d out of range (MAX_Z=%d)", int(z), Floors - 1));
        const std::uint32_t length = reader.number(2);
        if(length > bufferSize)
            throw stdext::exception(stdext::format("KRMM compressed block size %lu exceeds buffer %lu",
                                                   static_cast<unsigned long>(length),
                                                   static_cast<unsigned long>(bufferSize)));
        const std::string_view data = reader.bytes(length);
        // Shifting by 6 divides by 64, giving the same key as elsewhere even if the stored corner
        // is not exactly on a block edge. A repeated block overwrites the earlier one.
        MinimapBlock& block = floors[z][(y >> 6) * 1024 + (x >> 6)];
        // Goes in as the room in the block, which uncompress does not exceed, and comes back as
        // the number of bytes written.
        uLongf inflated = MinimapBlock::ByteCount;
        const int result = uncompress(block.tileBytes(), &inflated, reinterpret_cast<const Bytef*>(data.data()),
                                      static_cast<uLong>(data.size()));
        if(result != Z_OK)
            throw stdext::exception(stdext::format("KRMM uncompress failed with code %d", result));
        // A shorter stream also inflates without an error but would fill only part of the block,
        // so the size is checked separately.
        if(inflated != MinimapBlock::ByteCount)
            throw stdext::exception(stdext::format("KRMM uncompressed size %lu != expected %u",
                                                   static_cast<unsigned long>(inflated),
                                                   unsigned(MinimapBlock::ByteCount)));
        block.setTextureDirty();
        block.setExplored();
    }
    return floors;
}

void Minimap::saveKrmm(const std::string& fileName)
{
    if(!isSafeFileName(fileName)) {
        g_logger.error(
            stdext::format("saveKrmm: refused file name '%s': it must stay inside the write directory", fileName));
        return;
    }
    if(g_resources.getWriteDir().empty()) {
        g_logger.error(stdext::format("failed to save KRMM minimap: no write directory for '%s'", fileName));
        return;
    }
    const std::string temporary = fileName + ".tmp";
    // Declared outside the try block so that the write directory stays switched while the handler
    // below removes the temporary file.
    const WriteDirRestorer restorer;
    try {
        // Has to happen before the rename, after which the name already stands for the new
        // content.
        g_fileBackup.rotateBackup(fileName, KeptBackups);
        const std::string bytes = encodeKrmm();
        const FileStreamPtr stream = g_resources.createFile(temporary);
        stream->write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        stream->flush();
        // Closed before the file is flushed to disk and renamed, so that nothing of it is still
        // waiting in the stream.
        stream->close();
        const std::string temporaryOnDisk = SafeFileSave::realPath(temporary);
        // On the disk before it replaces the old file, so that a crash cannot leave an empty minimap.
        SafeFileSave::flushToDisk(temporaryOnDisk);
        if(!g_resources.atomicRenameFile(temporaryOnDisk, SafeFileSave::realPath(fileName))) {
            g_logger.error(stdext::format("saveKrmm: atomic rename failed, original '%s' left intact", fileName));
            std::remove(temporaryOnDisk.c_str());
        }
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("failed to save KRMM minimap: %s", e.what()));
        // The file may not exist yet if the failure came early; the result of the removal is
        // ignored.
        std::remove(SafeFileSave::realPath(temporary).c_str());
    }
}

// Reports every failure it detects by throwing, which is what makes loadKrmm move on to a backup;
// it does not return false.
bool Minimap::readKrmm(const std::string& fileName)
{
    const FileStreamPtr stream = g_resources.openFile(fileName);
    const std::uint32_t size = stream->size();
    if(size == 0)
        throw stdext::exception("unable to open file");
    std::string bytes(size, '\0');
    if(stream->read(bytes.data(), 1, size) != size)
        throw stdext::exception(stdext::format("unable to read file '%s'", fileName));
    stream->close();

    MinimapFloors floors = decodeKrmm(bytes);
    // Merged only once the whole file decoded: a broken file leaves the minimap as it was.
    for(int z = 0; z < Floors; ++z) {
        for(auto& [key, loaded] : floors[z]) {
            // A block in the file replaces the whole block in memory, including squares seen since
            // the save. Blocks the file does not have stay as they are.
            MinimapBlock& block = m_floors[z][key];
            std::copy_n(loaded.tileBytes(), MinimapBlock::ByteCount, block.tileBytes());
            block.setTextureDirty();
            block.setExplored();
        }
    }
    return true;
}

bool Minimap::loadKrmm(const std::string& fileName)
{
    if(!isSafeFileName(fileName)) {
        g_logger.error(
            stdext::format("loadKrmm: refused file name '%s': it must stay inside the write directory", fileName));
        return false;
    }
    // Runs before the first read, so that the loop below starts from whatever file this leaves in
    // place.
    g_fileBackup.maybeRestoreMinimap(fileName);
    // Each failed read is logged and the next backup is promoted under the same name before
    // another try. The loop ends with the first file that decodes or when no backup is left.
    while(true) {
        try {
            return readKrmm(fileName);
        } catch(const stdext::exception& e) {
            g_logger.error(stdext::format("failed to load KRMM minimap: %s", e.what()));
        }
        if(!g_fileBackup.promoteNextValidMinimap(fileName)) {
            g_logger.warning("KRMM auto-restore: backup pool exhausted, the minimap in memory is kept");
            return false;
        }
        g_logger.info("KRMM auto-restore: retrying load from promoted backup");
    }
}
