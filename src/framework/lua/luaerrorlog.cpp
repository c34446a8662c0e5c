#include <framework/lua/luaerrorlog.h>

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

LuaErrorLog g_luaErrorLog;

namespace {

constexpr int64_t RepeatWindowMillis = 1000;
// A text is logged whole this many times in a row before its repeats are only counted.
constexpr int WholeReports = 3;
// Past this many different texts being counted at once, new ones are logged without counting.
constexpr std::size_t MaxCountedErrors = 64;

// The error without its traceback, on one line.
std::string summaryOf(const std::string& error)
{
    std::string summary = error.substr(0, error.find("stack traceback:"));
    for(char& c : summary)
        if(c == '\n' || c == '\t')
            c = ' ';
    while(!summary.empty() && summary.back() == ' ')
        summary.pop_back();
    return summary;
}

}

void LuaErrorLog::report(const std::string& error)
{
    const int64_t now = g_clock.millis();
    flush(now);
    if(const auto it = m_errors.find(error); it != m_errors.end()) {
        if(it->second.wholeLeft == 0) {
            ++it->second.count;
            return;
        }
        --it->second.wholeLeft;
    } else if(m_errors.size() < MaxCountedErrors)
        m_errors.emplace(error, Repeats{now, 0, WholeReports - 1, summaryOf(error)});
    g_logger.error(error);
}

void LuaErrorLog::flush()
{
    if(!m_errors.empty())
        flush(g_clock.millis());
}

void LuaErrorLog::flush(int64_t now)
{
    for(auto it = m_errors.begin(); it != m_errors.end();) {
        Repeats& repeats = it->second;
        if(now - repeats.windowStart < RepeatWindowMillis) {
            ++it;
            continue;
        }
        // A second without a repeat ends the counting: the next report of the text is logged whole again.
        if(repeats.count == 0) {
            it = m_errors.erase(it);
            continue;
        }
        g_logger.error(stdext::format("%s (repeated %d times in the last second)", repeats.summary, repeats.count));
        repeats.windowStart = now;
        repeats.count = 0;
        ++it;
    }
}
