#pragma once

#include <framework/const.h>

#include <cstdint>
#include <string>
#include <unordered_map>

// Keeps each kind of log line that outside input can repeat without bound (a server sending the same broken
// message in every frame) to a few lines a window of g_clock time. Past the limit lines of that kind are only
// counted; the first line of the kind in a later window is preceded by a warning with the count held back.
// Owned and used by one thread.
class LogLimiter {
public:
    LogLimiter(std::uint32_t linesPerWindow, std::int64_t windowMillis)
        : m_linesPerWindow(linesPerWindow), m_windowMillis(windowMillis)
    {
    }

    // Writes the line (with the reporting function, when given, as Logger::logFunc does) unless its kind has used
    // up the window. The kind names the line in the count warning.
    void log(Fw::LogLevel level, const std::string& kind, const std::string& message,
             const char* prettyFunction = nullptr);

private:
    struct Window {
        std::int64_t start = 0;
        std::uint32_t written = 0;
        std::uint32_t heldBack = 0;
    };

    std::uint32_t m_linesPerWindow;
    std::int64_t m_windowMillis;
    std::unordered_map<std::string, Window> m_windows;
};
