#pragma once

#include <cstdio>
#include <istream>
#include <ostream>
#include <string>

#include <ext/stdio_filebuf.h>

// File access by UTF-8 path outside the virtual file system. The platform takes UTF-8 paths
// directly; every descriptor is opened close-on-exec so child processes do not inherit it.
namespace stdext {

using FileBuffer = __gnu_cxx::stdio_filebuf<char>;

class u8ifstream : public std::istream {
public:
    u8ifstream() : std::istream(nullptr) {}
    explicit u8ifstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::in);
    u8ifstream(const u8ifstream&) = delete;
    u8ifstream& operator=(const u8ifstream&) = delete;
    ~u8ifstream() override;

    // Closes any open file first. A file that cannot be opened sets the fail bit; with at-end
    // the read position starts at the end, so it gives the file's size.
    void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::in);
    bool is_open() const { return m_buffer && m_buffer->is_open(); }
    void destroy();

private:
    FileBuffer* m_buffer = nullptr;
};

class u8ofstream : public std::ostream {
public:
    u8ofstream() : std::ostream(nullptr) {}
    explicit u8ofstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::out);
    u8ofstream(const u8ofstream&) = delete;
    u8ofstream& operator=(const u8ofstream&) = delete;
    ~u8ofstream() override;

    // Closes any open file first. Creates a missing file (owner read and write only) and empties
    // an existing one unless the mode has append. Failure sets the fail bit.
    void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out);
    bool is_open() const { return m_buffer && m_buffer->is_open(); }
    // Flushes and closes.
    void destroy();

private:
    FileBuffer* m_buffer = nullptr;
};

// fopen with close-on-exec added to the mode; null when the file cannot be opened.
FILE* u8fopen(const std::string& path, const std::string& mode);

}
