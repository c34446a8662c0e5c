/*
 * The open descriptor is the state here: while it is held, the destructor closes and deletes the
 * temporary file, and once commit takes it over, cleaning up is commit's own job.
 */
#include "pendingfile.h"
#include "patcherror.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

PendingFile::PendingFile(std::filesystem::path path) : m_path(std::move(path)), m_tempPath(m_path)
{
    m_tempPath += ".part";
    m_fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if(m_fd < 0)
        throw PatchError("cannot write " + m_path.string());
}

PendingFile::~PendingFile()
{
    if(m_fd >= 0) {
        ::close(m_fd);
        std::error_code ignored;
        std::filesystem::remove(m_tempPath, ignored);
    }
}

void PendingFile::write(std::span<const uint8_t> data)
{
    while(!data.empty()) {
        const ssize_t written = ::write(m_fd, data.data(), data.size());
        // A signal before any byte went out is simply retried, while a short write carries on with
        // the rest.
        if(written < 0 && errno == EINTR)
            continue;
        if(written <= 0)
            throw PatchError("cannot write " + m_path.string());
        data = data.subspan(std::size_t(written));
    }
}

void PendingFile::commit()
{
    const bool closed = ::close(m_fd) == 0;
    // Cleared even when close failed, so the destructor does not close the same number twice.
    m_fd = -1;
    std::error_code error;
    if(closed)
        std::filesystem::rename(m_tempPath, m_path, error);
    if(!closed || error) {
        std::filesystem::remove(m_tempPath, error);
        throw PatchError("cannot write " + m_path.string());
    }
}
