#pragma once

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <algorithm>
#include <string>
#include <vector>

// Collects the lines the logger accepts while it lives. The logger hands lines to its subscriber through
// g_dispatcher, so reading polls it on the calling thread.
class LogCapture {
public:
    LogCapture()
    {
        g_logger.setOnLog([this](Fw::LogLevel, const std::string& line, int64_t) { m_lines.push_back(line); });
    }
    ~LogCapture() { g_logger.setOnLog(nullptr); }

    const std::vector<std::string>& lines()
    {
        g_dispatcher.poll();
        return m_lines;
    }
    // Forgets the lines collected so far (after handing over those still queued).
    void clear()
    {
        g_dispatcher.poll();
        m_lines.clear();
    }
    int count(const std::string& line) { return static_cast<int>(std::count(lines().begin(), lines().end(), line)); }

private:
    std::vector<std::string> m_lines;
};
