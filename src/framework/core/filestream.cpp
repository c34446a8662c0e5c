/*
 * Moves bytes, numbers and strings between callers and either an open PhysicsFS handle or the
 * buffer m_data; nearly every operation picks its side by testing m_caching first. The typed
 * getters and adders use PhysicsFS's little-endian calls on a handle and the shifting loops of
 * readCached and writeCached in memory, so both sides share one byte layout. In memory, m_pos
 * never passes the end of m_data, and the bounds checks rely on that. Cached writes reach the file
 * only through flush(); neither close() nor the destructor calls it, so a writer must flush first.
 */
#include <framework/core/binarytree.h>
#include <framework/core/filestream.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <physfs.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Strings this long are not text any binary format of ours stores; a larger length means a corrupt file.
constexpr uint16_t MaxStringLength = 8192;

std::string lastVfsError()
{
    // Reading the code also resets it in PhysicsFS, so it is fetched once and kept for both the
    // test and the lookup.
    const PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
    return code == PHYSFS_ERR_OK ? std::string() : PHYSFS_getErrorByCode(code);
}

}

FileStream::FileStream(std::string name, PHYSFS_File* fileHandle, bool writeable)
    : m_name(std::move(name)), m_fileHandle(fileHandle), m_writeable(writeable)
{
}

FileStream::FileStream(std::string name, std::string_view bytes) : m_name(std::move(name)), m_caching(true)
{
    // m_pos and size() are 32-bit, so content of 4294967296 bytes or more could not be addressed.
    if(bytes.size() > std::numeric_limits<uint32_t>::max())
        throwError("too much data for a memory stream");
    m_data.assign(bytes.begin(), bytes.end());
}

FileStream::~FileStream()
{
    // Once the virtual file system has shut down it has closed every handle itself, so a stream that outlives
    // it (held by a Lua value, say) must not touch its handle. A failure to close cannot be reported here.
    if(m_fileHandle && PHYSFS_isInit())
        PHYSFS_close(m_fileHandle);
}

void FileStream::cache()
{
    // Only the flag changes here: a writable stream starts with whatever m_data holds, not with
    // the file's content, while a memory stream or one already loaded keeps its bytes, so a
    // repeated call is harmless.
    if(m_writeable || !m_fileHandle) {
        m_caching = true;
        return;
    }
    // Taken before the seek to 0 below, which would lose it; it becomes m_pos, so the caller goes
    // on reading where it was.
    const PHYSFS_sint64 pos = PHYSFS_tell(m_fileHandle);
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_fileHandle);
    if(pos < 0 || length < 0 || length > std::numeric_limits<uint32_t>::max() || !PHYSFS_seek(m_fileHandle, 0))
        throwError("unable to read file data", true);
    // Filled as a local first: if the read throws, the stream is still in file mode and still owns
    // its handle.
    std::vector<uint8_t> data(static_cast<size_t>(length));
    if(PHYSFS_readBytes(m_fileHandle, data.data(), data.size()) != length)
        throwError("unable to read file data", true);
    PHYSFS_close(m_fileHandle);
    m_fileHandle = nullptr;
    m_data = std::move(data);
    m_pos = static_cast<uint32_t>(std::min(pos, length));
    m_caching = true;
}

void FileStream::close()
{
    // A failed close throws before the handle is cleared, so the destructor can try again.
    if(m_fileHandle && PHYSFS_isInit() && !PHYSFS_close(m_fileHandle))
        throwError("close failed", true);
    m_fileHandle = nullptr;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    // m_caching stays set, so a closed caching stream acts as an empty buffer, while a file-mode
    // one throws on its next use of the handle.
    std::vector<uint8_t>().swap(m_data);
    m_pos = 0;
}

void FileStream::flush()
{
    if(!m_writeable)
        throwError("filestream is not writeable");
    if(!m_fileHandle)
        return;
    // The buffer is kept after writing, so each flush rewrites all of it from the start, not just
    // the bytes added since the last one.
    if(m_caching) {
        if(!PHYSFS_seek(m_fileHandle, 0))
            throwError("flush seek failed", true);
        const auto size = static_cast<PHYSFS_sint64>(m_data.size());
        if(PHYSFS_writeBytes(m_fileHandle, m_data.data(), m_data.size()) != size)
            throwError("flush write failed", true);
    }
    if(!PHYSFS_flush(m_fileHandle))
        throwError("flush failed", true);
}

uint32_t FileStream::read(void* buffer, uint32_t size, uint32_t count)
{
    if(size == 0 || count == 0)
        return 0;
    if(!m_caching) {
        const PHYSFS_sint64 got = PHYSFS_readBytes(handle(), buffer, uint64_t(size) * count);
        if(got < 0)
            throwError("read failed", true);
        // A trailing partial block is not counted, though its bytes were consumed: with 10 bytes
        // left, size 4 and count 3, this returns 2 and the file position moves by 10.
        return static_cast<uint32_t>(got / size);
    }
    if(m_pos >= m_data.size())
        return 0;
    // Whole blocks only: with 10 bytes left, size 4 and count 3, blocks is 2 and m_pos moves by 8,
    // leaving 2 bytes unread.
    const uint32_t blocks = std::min<uint32_t>(count, (m_data.size() - m_pos) / size);
    std::memcpy(buffer, m_data.data() + m_pos, size_t(blocks) * size);
    m_pos += blocks * size;
    return blocks;
}

void FileStream::write(const void* buffer, uint32_t count)
{
    if(m_caching)
        storeCached(buffer, count);
    else if(PHYSFS_writeBytes(handle(), buffer, count) != count)
        throwError("write failed", true);
}

void FileStream::seek(uint32_t pos)
{
    if(m_caching) {
        // The end itself is a valid position, where the next write appends.
        if(pos > m_data.size())
            throwError("seek failed");
        m_pos = pos;
    } else if(!PHYSFS_seek(handle(), pos))
        throwError("seek failed", true);
}

void FileStream::skip(uint32_t count)
{
    // Summed in 64 bits so that a large skip cannot wrap into a backward seek: 4294967290 + 10 is
    // refused instead of landing on 4.
    const uint64_t target = uint64_t(tell()) + count;
    if(target > std::numeric_limits<uint32_t>::max())
        throwError("seek failed");
    seek(static_cast<uint32_t>(target));
}

uint32_t FileStream::tell()
{
    if(m_caching)
        return m_pos;
    const PHYSFS_sint64 pos = PHYSFS_tell(handle());
    if(pos < 0 || pos > std::numeric_limits<uint32_t>::max())
        throwError("tell failed", true);
    return static_cast<uint32_t>(pos);
}

uint32_t FileStream::size()
{
    if(m_caching)
        return static_cast<uint32_t>(m_data.size());
    // Files of 4 GiB and more, or whose length is unknown, cannot be addressed by a 32-bit position.
    const PHYSFS_sint64 length = PHYSFS_fileLength(handle());
    if(length < 0 || length > std::numeric_limits<uint32_t>::max())
        throwError("unable to get file size", true);
    return static_cast<uint32_t>(length);
}

bool FileStream::eof()
{
    if(m_caching)
        return m_pos >= m_data.size();
    return PHYSFS_eof(handle()) != 0;
}

uint8_t FileStream::getU8()
{
    if(m_caching)
        return readCached<uint8_t>();
    uint8_t v;
    if(PHYSFS_readBytes(handle(), &v, 1) != 1)
        throwError("read failed", true);
    return v;
}

uint16_t FileStream::getU16()
{
    if(m_caching)
        return readCached<uint16_t>();
    PHYSFS_uint16 v;
    if(!PHYSFS_readULE16(handle(), &v))
        throwError("read failed", true);
    return v;
}

uint32_t FileStream::getU32()
{
    if(m_caching)
        return readCached<uint32_t>();
    PHYSFS_uint32 v;
    if(!PHYSFS_readULE32(handle(), &v))
        throwError("read failed", true);
    return v;
}

uint64_t FileStream::getU64()
{
    if(m_caching)
        return readCached<uint64_t>();
    PHYSFS_uint64 v;
    if(!PHYSFS_readULE64(handle(), &v))
        throwError("read failed", true);
    return v;
}

std::string FileStream::getString()
{
    const uint16_t length = getU16();
    if(length == 0)
        return {};
    if(length >= MaxStringLength)
        throwError("read failed because string is too big");
    std::string text(length, '\0');
    if(m_caching) {
        // Checked before copying, in size_t so the sum does not wrap; on failure m_pos stays just
        // after the length field.
        if(size_t(m_pos) + length > m_data.size())
            throwError("read failed");
        std::memcpy(text.data(), m_data.data() + m_pos, length);
        m_pos += length;
    } else if(PHYSFS_readBytes(handle(), text.data(), length) != length)
        throwError("read failed", true);
    return text;
}

BinaryTreePtr FileStream::getBinaryTree()
{
    // The marker is consumed even when it is the wrong one, so the node built below starts at the
    // byte after it.
    const uint8_t byte = getU8();
    if(byte != BinaryTree::NodeStart)
        throw stdext::exception(stdext::format("failed to read node start (getBinaryTree): %d", int(byte)));
    return BinaryTreePtr(new BinaryTree(FileStreamPtr(this)));
}

void FileStream::addU8(uint8_t v)
{
    if(m_caching)
        writeCached(v);
    else if(PHYSFS_writeBytes(handle(), &v, 1) != 1)
        throwError("write failed", true);
}

void FileStream::addU16(uint16_t v)
{
    if(m_caching)
        writeCached(v);
    else if(!PHYSFS_writeULE16(handle(), v))
        throwError("write failed", true);
}

void FileStream::addU32(uint32_t v)
{
    if(m_caching)
        writeCached(v);
    else if(!PHYSFS_writeULE32(handle(), v))
        throwError("write failed", true);
}

void FileStream::addU64(uint64_t v)
{
    if(m_caching)
        writeCached(v);
    else if(!PHYSFS_writeULE64(handle(), v))
        throwError("write failed", true);
}

void FileStream::addString(const std::string& v)
{
    // Without this check the cast below would cut the length: 65536 bytes would be stored with
    // length 0.
    if(v.size() > std::numeric_limits<uint16_t>::max())
        throwError("too long string");
    addU16(static_cast<uint16_t>(v.size()));
    write(v.data(), static_cast<uint32_t>(v.size()));
}

// Open nodes are not counted here, so the caller must pair each call with endNode().
void FileStream::startNode(uint8_t type)
{
    addU8(BinaryTree::NodeStart);
    addU8(type);
}

void FileStream::endNode()
{
    addU8(BinaryTree::NodeEnd);
}

template <typename T> T FileStream::readCached()
{
    if(size_t(m_pos) + sizeof(T) > m_data.size())
        throwError("read failed");
    T value = 0;
    // Lowest byte first: 78 56 34 12 gives 0x12345678. The cast to T comes before the shift
    // because a plain int is too narrow for the upper bytes of a 64-bit value.
    for(size_t i = 0; i < sizeof(T); ++i)
        value |= T(m_data[m_pos + i]) << (8 * i);
    m_pos += sizeof(T);
    return value;
}

template <typename T> void FileStream::writeCached(T value)
{
    uint8_t bytes[sizeof(T)];
    for(size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    storeCached(bytes, sizeof(T));
}

void FileStream::storeCached(const void* data, uint32_t count)
{
    const uint64_t end = uint64_t(m_pos) + count;
    if(end > std::numeric_limits<uint32_t>::max())
        throwError("write failed");
    // Grows but never shrinks: in a 10-byte buffer, 4 bytes written at 8 extend it to 12, while 4
    // bytes written at 2 leave the size and the tail alone.
    if(end > m_data.size())
        m_data.resize(end);
    // An empty write may come with null pointers, which memcpy does not allow even for zero bytes.
    if(count > 0)
        std::memcpy(m_data.data() + m_pos, data, count);
    m_pos = static_cast<uint32_t>(end);
}

PHYSFS_File* FileStream::handle() const
{
    if(!m_fileHandle)
        throwError("file is closed");
    return m_fileHandle;
}

void FileStream::throwError(const std::string& message, bool withVfsError) const
{
    std::string text = stdext::format("in file '%s': %s", m_name, message);
    // Callers set this only after PhysicsFS calls; for a plain range or state check, the library's
    // last error could belong to something unrelated.
    if(withVfsError) {
        const std::string vfsError = lastVfsError();
        if(!vfsError.empty())
            text += ": " + vfsError;
    }
    throw stdext::exception(text);
}
