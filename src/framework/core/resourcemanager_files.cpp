/*
 * Reads, writes, lists and deletes files through PhysicsFS. Whole-file reads and writes end in
 * readFileContents and writeFileBuffer, and the stream versions copy their contents through a
 * string around them; openFile, createFile and appendFile instead hand an open handle to a
 * FileStream. Reads, tests, listings and deletions resolve the name first, unless a read is told
 * that it is already virtual, while writes and makeDir use it as given. atomicRenameFile takes
 * real disk paths and bypasses the virtual file system.
 */
#include <framework/core/resourcemanager.h>

#include <framework/core/crypt.h>
#include <framework/core/logger.h>
#include <framework/platform/platform.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <physfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// A file handle closed on every way out.
class OpenFile {
public:
    explicit OpenFile(PHYSFS_File* file) : m_file(file) {}
    ~OpenFile()
    {
        if(m_file)
            PHYSFS_close(m_file);
    }
    // A copy would close the same handle a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    PHYSFS_File* get() const { return m_file; }
    // Closing flushes what was written; false when that fails.
    bool close() { return PHYSFS_close(std::exchange(m_file, nullptr)) != 0; }

private:
    // Null after a failed open or after close(), which keeps the destructor from closing a handle
    // twice.
    PHYSFS_File* m_file;
};

// False for a missing path as well as for one of another type.
bool statPath(const std::string& path, PHYSFS_FileType type)
{
    PHYSFS_Stat stat;
    return PHYSFS_stat(path.c_str(), &stat) && stat.filetype == type;
}

}

std::string ResourceManager::readFileContents(const std::string& path, bool decrypt, bool resolved, bool raw) const
{
    const std::string fullPath = resolved ? path : resolvePath(path);
    OpenFile file(PHYSFS_openRead(fullPath.c_str()));
    if(!file.get())
        throw stdext::exception(stdext::format("unable to open file '%s': %s", fullPath, lastVfsError()));

    const PHYSFS_sint64 length = PHYSFS_fileLength(file.get());
    // A length of -1, meaning unknown, gives an empty buffer here and throws in the next check
    // before anything is read.
    std::string buffer(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if(length < 0 || PHYSFS_readBytes(file.get(), buffer.data(), buffer.size()) != length)
        throw stdext::exception(stdext::format("unable to read file '%s': %s", fullPath, lastVfsError()));
    // The handle is released before the decryption; a read has nothing to flush, so the result is
    // ignored.
    file.close();

    if(!decrypt || raw || m_devMode)
        return buffer;
    try {
        return g_crypt.__decrypt(buffer);
    } catch(const stdext::exception& e) {
        // Thrown anew with the path, since the cipher is given only the bytes.
        throw stdext::exception(stdext::format("unable to decrypt file '%s': %s", fullPath, e.what()));
    }
}

void ResourceManager::readFileStream(const std::string& path, std::iostream& stream, bool decrypt, bool raw) const
{
    const std::string contents = readFileContents(path, decrypt, false, raw);
    if(contents.empty()) {
        // clear() replaces the whole state, so an earlier failure is dropped and only end of file
        // remains.
        stream.clear(std::ios::eofbit);
        return;
    }
    // A stream still marked failed or at its end would ignore the write.
    stream.clear();
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    stream.seekg(0, std::ios::beg);
}

FileStreamPtr ResourceManager::openFile(const std::string& path) const
{
    const std::string fullPath = resolvePath(path);
    PHYSFS_File* file = PHYSFS_openRead(fullPath.c_str());
    if(!file)
        throw stdext::exception(stdext::format("unable to open file '%s': %s", fullPath, lastVfsError()));
    return FileStreamPtr(new FileStream(fullPath, file, false));
}

FileStreamPtr ResourceManager::createFile(const std::string& path) const
{
    PHYSFS_File* file = PHYSFS_openWrite(path.c_str());
    if(!file)
        throw stdext::exception(stdext::format("failed to create file '%s': %s", path, lastVfsError()));
    return FileStreamPtr(new FileStream(path, file, true));
}

FileStreamPtr ResourceManager::appendFile(const std::string& path) const
{
    PHYSFS_File* file = PHYSFS_openAppend(path.c_str());
    if(!file)
        throw stdext::exception(stdext::format("failed to append file '%s': %s", path, lastVfsError()));
    return FileStreamPtr(new FileStream(path, file, true));
}

bool ResourceManager::writeFileBuffer(const std::string& path, const void* data, uint32_t size) const
{
    OpenFile file(PHYSFS_openWrite(path.c_str()));
    if(!file.get()) {
        g_logger.error(lastVfsError());
        return false;
    }
    // A short write, or -1 on error, differs from size and counts as failure.
    const bool written = PHYSFS_writeBytes(file.get(), data, size) == size;
    // Buffered data may fail to reach the disk only at the close, so a complete write alone is not
    // success.
    return file.close() && written;
}

bool ResourceManager::writeFileContents(const std::string& path, const std::string& text) const
{
    return writeFileBuffer(path, text.data(), static_cast<uint32_t>(text.size()));
}

bool ResourceManager::writeFileStream(const std::string& path, std::iostream& stream) const
{
    // The caller's read position is kept and restored: with 10 bytes and the position at 4, all 10
    // are written and the position returns to 4.
    const std::streampos position = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    std::string contents(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    stream.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    const bool written = writeFileContents(path, contents);
    stream.seekg(position);
    return written;
}

bool ResourceManager::makeDir(const std::string& path) const
{
    if(!PHYSFS_mkdir(path.c_str()))
        throw stdext::exception(stdext::format("failed to create dir '%s': %s", path, lastVfsError()));
    return true;
}

bool ResourceManager::deleteFile(const std::string& path) const
{
    return PHYSFS_delete(resolvePath(path).c_str()) != 0;
}

bool ResourceManager::fileExists(const std::string& path) const
{
    const std::string fullPath = resolvePath(path);
    return PHYSFS_exists(fullPath.c_str()) && !statPath(fullPath, PHYSFS_FILETYPE_DIRECTORY);
}

bool ResourceManager::directoryExists(const std::string& path) const
{
    return statPath(resolvePath(path), PHYSFS_FILETYPE_DIRECTORY);
}

std::list<std::string> ResourceManager::listDirectoryFiles(const std::string& path) const
{
    std::list<std::string> names;
    char** list = PHYSFS_enumerateFiles(resolvePath(path).c_str());
    if(!list)
        return names;
    // The list ends with a null pointer and belongs to PhysicsFS, so the names are copied before
    // it is freed.
    for(char** name = list; *name; ++name)
        names.emplace_back(*name);
    PHYSFS_freeList(list);
    return names;
}

int64_t ResourceManager::getFileTime(const std::string& path) const
{
    return g_platform.getFileModificationTime(getRealPath(path));
}

bool ResourceManager::atomicRenameFile(const std::string& from, const std::string& to) const
{
    // rename(2) replaces the target in one step: a reader sees the old file or the new one, never a mix.
    if(std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Saved at once, since formatting and logging may change errno.
    const int error = errno;
    g_logger.error(stdext::format("atomicRenameFile: rename failed ('%s' -> '%s'): %s (error %d)", from, to,
                                  std::strerror(error), error));
    return false;
}
