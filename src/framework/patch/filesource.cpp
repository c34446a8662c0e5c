/*
 * Opens a regular file once and serves positioned reads from that descriptor. Reads are checked
 * against the size noted at opening, so bytes appended later stay out of reach.
 */
#include "filesource.h"
#include "patcherror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileSource::FileSource(const std::filesystem::path& path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if(m_fd < 0 || ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // The destructor does not run when the constructor throws, so an open descriptor has to be
        // closed here.
        if(m_fd >= 0)
            ::close(m_fd);
        throw PatchError("cannot open " + path.string());
    }
    m_size = uint64_t(status.st_size);
}

FileSource::~FileSource()
{
    ::close(m_fd);
}

bool FileSource::readAt(uint64_t pos, std::span<uint8_t> out)
{
    if(pos > m_size || out.size() > m_size - pos)
        return false;
    // pread may return fewer bytes than asked, so the loop goes on until out is full.
    while(!out.empty()) {
        const ssize_t got = ::pread(m_fd, out.data(), out.size(), off_t(pos));
        if(got < 0 && errno == EINTR)
            continue;
        // A file that shrank under us ends early; that is a read error too.
        if(got <= 0)
            return false;
        out = out.subspan(std::size_t(got));
        pos += uint64_t(got);
    }
    return true;
}
