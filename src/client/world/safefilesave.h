#pragma once

#include <framework/core/filestream.h>

#include <string>

// Writes a file of the write directory so that it is replaced whole or not at all: the content goes to a
// temporary file beside it, which commit() flushes to the disk and renames over the target. A save that is
// not committed (an exception on the way, or a killed process) leaves the old file as it was; the destructor
// removes the temporary file of an uncommitted save.
class SafeFileSave {
public:
    // Creates the temporary file; throws the resource manager's exception when it cannot.
    explicit SafeFileSave(const std::string& path);
    ~SafeFileSave();
    SafeFileSave(const SafeFileSave&) = delete;
    SafeFileSave& operator=(const SafeFileSave&) = delete;

    const FileStreamPtr& stream() const { return m_stream; }
    // Flushes and closes the stream and puts the file in place; throws stdext::exception when it cannot.
    void commit();

    // Where a name of the write directory lies on disk.
    static std::string realPath(const std::string& path);
    // Puts a file's content on the disk before it is renamed over another file, so that a crash cannot leave
    // the target empty. Takes a path of the real file system.
    static void flushToDisk(const std::string& path);

private:
    std::string m_path;
    std::string m_temporaryPath;
    FileStreamPtr m_stream;
    bool m_committed = false;
};
