#include <framework/core/logger.h>

#include <framework/core/eventdispatcher.h>
#include <framework/platform/platform.h>
#include <framework/platform/platformwindow.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

Logger g_logger;

namespace {

const std::array<std::string, 5>& logPrefixes()
{
    static const std::array<std::string, 5> prefixes = {"", "", "WARNING: ", "ERROR: ", "FATAL ERROR: "};
    return prefixes;
}

// Platform warnings join the log once the logger exists.
const bool platformWarningsLogged = [] {
    Platform::setWarningSink([](const std::string& message) { g_logger.warning(message); });
    return true;
}();

}

void Logger::log(Fw::LogLevel level, const std::string& message)
{
    std::lock_guard lock(m_mutex);
    // Lua may pass any number as a level: below the range counts as debug, above it as an error, so an
    // unknown level never ends the program.
    if(level < Fw::LogDebug)
        level = Fw::LogDebug;
    else if(level > Fw::LogFatal)
        level = Fw::LogError;
    if(level == Fw::LogDebug || m_ignoreLogs)
        return;

    const std::string line = logPrefixes()[level] + message;
    std::cout << line << std::endl;
    if(m_outFile.good())
        m_outFile << line << std::endl;

    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    m_history.push_back({level, line, now});
    if(m_history.size() > MaxHistory)
        m_history.pop_front();

    if(m_onLog)
        g_dispatcher.addEvent([this, level, line, now] { deliver(level, line, now); });

    if(level == Fw::LogFatal) {
        // Set before the window shows the message, so nothing the window logs meanwhile (not even another
        // fatal) gets in after the fatal line.
        m_ignoreLogs = true;
        g_window.displayFatalError(message);
        std::fflush(nullptr);
        // Other threads may still be running: static destructors must not run under them.
        std::_Exit(-1);
    }
}

void Logger::fatal(const std::string& what)
{
    log(Fw::LogFatal, what);
    // Reached only when a fatal report is already under way on this thread.
    std::_Exit(-1);
}

void Logger::deliver(Fw::LogLevel level, const std::string& line, int64_t time)
{
    OnLogCallback onLog;
    {
        std::lock_guard lock(m_mutex);
        onLog = m_onLog;
    }
    // Cleared since the line was queued: the subscriber has gone.
    if(onLog)
        onLog(level, line, time);
}

void Logger::logFunc(Fw::LogLevel level, const std::string& message, std::string prettyFunction)
{
    std::lock_guard lock(m_mutex);
    prettyFunction = prettyFunction.substr(0, prettyFunction.find('('));
    if(const auto blank = prettyFunction.rfind(' '); blank != std::string::npos)
        prettyFunction = prettyFunction.substr(blank + 1);

    std::string line = message;
    if(!prettyFunction.empty())
        line += g_platform.traceback(prettyFunction, 1, 8);
    log(level, line);
}

void Logger::setLogFile(const std::string& file)
{
    std::lock_guard lock(m_mutex);
    // Opening closes the file attached before, whether or not the new one opens.
    m_outFile.open(file, std::ios_base::out | std::ios_base::app);
    if(!m_outFile.is_open() || !m_outFile.good())
        error(stdext::format("Unable to save log to '%s'", file));
}

void Logger::setOnLog(OnLogCallback onLog)
{
    std::lock_guard lock(m_mutex);
    m_onLog = std::move(onLog);
}

void Logger::fireOldMessages()
{
    std::lock_guard lock(m_mutex);
    // Copies, so a callback that clears the subscription or logs again does not disturb the replay.
    const OnLogCallback onLog = m_onLog;
    if(!onLog)
        return;
    const std::deque<LogMessage> history = m_history;
    for(const LogMessage& entry : history)
        onLog(entry.level, entry.message, entry.time);
}

int Logger::hint(const std::string& message)
{
    return g_window.displayHint(message);
}
