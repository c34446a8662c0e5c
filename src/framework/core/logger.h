#pragma once

#include <framework/const.h>
#include <framework/util/stdext/fstreams.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

struct LogMessage {
    Fw::LogLevel level;
    std::string message; // the whole line as written out, prefix included
    int64_t time;        // seconds since the epoch
};

// The program's single log. Every accepted line goes to standard output, to the log file once one is open,
// and into a history of the last lines. Any thread may log; the subscriber callback runs on the thread that
// polls g_dispatcher, except during fireOldMessages, which replays on the caller's thread.
class Logger {
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, const std::string&, int64_t)>;

    static constexpr std::size_t MaxHistory = 1000;

    // A fatal line is shown by the window, then ends the process without running static destructors.
    void log(Fw::LogLevel level, const std::string& message);
    // log with the reporting function's qualified name, cut out of its pretty-function text, appended.
    void logFunc(Fw::LogLevel level, const std::string& message, std::string prettyFunction);

    void debug(const std::string& what) { log(Fw::LogDebug, what); }
    void info(const std::string& what) { log(Fw::LogInfo, what); }
    void warning(const std::string& what) { log(Fw::LogWarning, what); }
    void error(const std::string& what) { log(Fw::LogError, what); }
    [[noreturn]] void fatal(const std::string& what);

    // Appends to the file; on failure logs an error and leaves file output off until the next success.
    void setLogFile(const std::string& file);
    // An empty callback unsubscribes; lines already queued for delivery are then dropped.
    void setOnLog(OnLogCallback onLog);
    // Replays the history, oldest first, to the current callback on the calling thread.
    void fireOldMessages();
    int hint(const std::string& message);

private:
    void deliver(Fw::LogLevel level, const std::string& line, int64_t time);

    std::deque<LogMessage> m_history;
    OnLogCallback m_onLog;
    stdext::u8ofstream m_outFile;
    // Recursive: setLogFile and logFunc log while holding it, and a replayed callback may log again.
    std::recursive_mutex m_mutex;
    bool m_ignoreLogs = false;
};

extern Logger g_logger;
