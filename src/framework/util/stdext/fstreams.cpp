#include <framework/util/stdext/fstreams.h>

#include <fcntl.h>
#include <unistd.h>

namespace stdext {

namespace {

// Hands the descriptor to a new buffer, which owns and closes it from then on; null when the
// buffer cannot take it.
FileBuffer* makeBuffer(int fd, std::ios_base::openmode mode)
{
    if(fd < 0)
        return nullptr;
    auto* buffer = new FileBuffer(fd, mode);
    if(buffer->is_open())
        return buffer;
    delete buffer;
    ::close(fd);
    return nullptr;
}

}

u8ifstream::u8ifstream(const std::string& path, std::ios_base::openmode mode) : std::istream(nullptr)
{
    open(path, mode);
}

u8ifstream::~u8ifstream()
{
    destroy();
}

void u8ifstream::open(const std::string& path, std::ios_base::openmode mode)
{
    destroy();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only the read and binary bits suit a read-only descriptor; at-end is applied below.
    m_buffer = makeBuffer(fd, std::ios_base::in | (mode & std::ios_base::binary));
    if(!m_buffer) {
        setstate(std::ios_base::failbit);
        return;
    }
    rdbuf(m_buffer);
    if(mode & std::ios_base::ate)
        seekg(0, std::ios_base::end);
}

void u8ifstream::destroy()
{
    if(!m_buffer)
        return;
    // Detach first so the stream never points at a freed buffer.
    rdbuf(nullptr);
    delete m_buffer;
    m_buffer = nullptr;
}

u8ofstream::u8ofstream(const std::string& path, std::ios_base::openmode mode) : std::ostream(nullptr)
{
    open(path, mode);
}

u8ofstream::~u8ofstream()
{
    destroy();
}

void u8ofstream::open(const std::string& path, std::ios_base::openmode mode)
{
    destroy();
    const bool append = bool(mode & std::ios_base::app);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    m_buffer = makeBuffer(fd, std::ios_base::out | (mode & (std::ios_base::app | std::ios_base::binary)));
    if(!m_buffer) {
        setstate(std::ios_base::failbit);
        return;
    }
    rdbuf(m_buffer);
}

void u8ofstream::destroy()
{
    if(!m_buffer)
        return;
    rdbuf(nullptr);
    delete m_buffer;
    m_buffer = nullptr;
}

FILE* u8fopen(const std::string& path, const std::string& mode)
{
    return std::fopen(path.c_str(), (mode + "e").c_str());
}

}
