/*
 * Carries a save from its temporary file to its target. The constructor creates the temporary
 * file, the caller writes through stream(), and commit() moves it into place; without that, the
 * destructor deletes it.
 */
#include "safefilesave.h"

#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

std::string SafeFileSave::realPath(const std::string& path)
{
    std::string directory = g_resources.getWriteDir();
    while(!directory.empty() && directory.back() == '/')
        directory.pop_back();
    // Exactly one slash joins the parts: "/data/" and "map" give "/data/map".
    return directory + (path.starts_with('/') ? path : "/" + path);
}

void SafeFileSave::flushToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if(fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

SafeFileSave::SafeFileSave(const std::string& path)
    : m_path(path), m_temporaryPath(stdext::format("%s.tmp-%d", path, int(::getpid())))
{
    m_stream = g_resources.createFile(m_temporaryPath);
}

SafeFileSave::~SafeFileSave()
{
    if(m_committed)
        return;
    try {
        m_stream->close();
    } catch(const std::exception&) {
        // The temporary file goes either way.
    }
    // Removed where it was created: a script's own folder plays no part in it.
    std::remove(realPath(m_temporaryPath).c_str());
}

void SafeFileSave::commit()
{
    // The stream's own buffer must reach the file first, because fsync covers only what the system
    // already holds.
    m_stream->flush();
    m_stream->close();
    const std::string temporary = realPath(m_temporaryPath);
    flushToDisk(temporary);
    if(!g_resources.atomicRenameFile(temporary, realPath(m_path)))
        throw stdext::exception(stdext::format("could not put '%s' in place", m_path));
    // Set last, so that a throw above still lets the destructor remove the temporary file.
    m_committed = true;
}
