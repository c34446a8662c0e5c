/*
 * Helpers for tests that touch real files, processes and the environment. TempDir and ScopedEnv
 * undo their work in their destructors, so a test that returns early from a failed ASSERT still
 * cleans up.
 */
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        static int counter = 0;
        // The process id separates test programs that run side by side, the counter the folders
        // within one: process 4321 gets 4321-1, then 4321-2.
        m_path = std::filesystem::temp_directory_path() /
                 ("korin-platform-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        // With an error code remove_all doesn't throw on a file system error; an exception leaving
        // a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path)
{
    // Read to the end rather than by size, since files in /proc report a size of 0. A missing file
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Polls for up to five seconds; other processes finish in their own time.
inline bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Tested before the deadline, so a condition that already holds returns without sleeping.
    while(!done()) {
        if(std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : m_name(name)
    {
        // Copied, since a later setenv may invalidate the pointer. An unset variable leaves
        // m_saved empty, which differs from a variable set to "".
        if(const char* value = std::getenv(name))
            m_saved = value;
    }
    ~ScopedEnv()
    {
        if(m_saved)
            setenv(m_name, m_saved->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept: the name has to outlive the object, as a literal does.
    const char* m_name;
    std::optional<std::string> m_saved;
};
