#pragma once

#include <framework/core/luaobject.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct PHYSFS_File;

class FileStream;
class BinaryTree;
using FileStreamPtr = stdext::shared_object_ptr<FileStream>;
using BinaryTreePtr = stdext::shared_object_ptr<BinaryTree>;

// A binary stream over one file of the virtual file system, numbers little-endian. In file mode every call
// goes to the open handle; in caching mode the content lives in memory with its own position: a read-only
// stream loads the whole file and drops the handle, a writable one collects its writes until flush().
// Loaders cache right after opening so that their many small reads stay in memory.
// Every failure throws stdext::exception "in file '<name>': <message>", with the virtual file system's error
// text appended when it has one. A stream is used by one thread at a time. Lua may hold a stream as an object;
// the fields it sets on it live as long as the stream does.
class FileStream : public LuaObject {
public:
    // File mode over an open handle, which the stream now owns.
    FileStream(std::string name, PHYSFS_File* fileHandle, bool writeable);
    // A read-only memory stream over a copy of the bytes (already in caching mode, no handle).
    FileStream(std::string name, std::string_view bytes);
    ~FileStream() override;

    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    void cache();
    void close();
    // Writes the cached content at the start of the file (a longer file keeps its tail) and flushes.
    void flush();

    // Reads up to count blocks of size bytes; returns the number of whole blocks read.
    uint32_t read(void* buffer, uint32_t size, uint32_t count = 1);
    void write(const void* buffer, uint32_t count);
    void seek(uint32_t pos);
    void skip(uint32_t count);
    uint32_t tell();
    uint32_t size();
    bool eof();
    const std::string& name() const { return m_name; }
    // The content of a stream in caching mode; empty in file mode.
    std::span<const uint8_t> cachedBytes() const { return m_data; }

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    uint64_t getU64();
    // A u16 length and that many bytes; lengths of 8192 and more are refused.
    std::string getString();
    // The node that starts here: the next byte must be a node start. The node keeps a reference to the
    // stream, so the stream must be held through a FileStreamPtr.
    BinaryTreePtr getBinaryTree();

    void addU8(uint8_t v);
    void addU16(uint16_t v);
    void addU32(uint32_t v);
    void addU64(uint64_t v);
    void addString(const std::string& v);
    // Raw node markers; payload bytes that need escaping are written through OutputBinaryTree.
    void startNode(uint8_t type);
    void endNode();

private:
    template <typename T> T readCached();
    template <typename T> void writeCached(T value);
    void storeCached(const void* data, uint32_t count);
    // The open handle for a file-mode call; a closed stream throws instead of handing on a null handle.
    PHYSFS_File* handle() const;
    [[noreturn]] void throwError(const std::string& message, bool withVfsError = false) const;

    std::string m_name;
    PHYSFS_File* m_fileHandle = nullptr;
    uint32_t m_pos = 0;
    bool m_writeable = false;
    bool m_caching = false;
    std::vector<uint8_t> m_data;
};
