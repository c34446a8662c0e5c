/*
 * Rations repeated log lines by kind: each kind has its own window of counts, and a call either
 * hands its line to g_logger or only raises the count held back.
 */
#include "loglimiter.h"

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

void LogLimiter::log(Fw::LogLevel level, const std::string& kind, const std::string& message,
                     const char* prettyFunction)
{
    const std::int64_t now = g_clock.millis();
    const auto [it, first] = m_windows.try_emplace(kind);
    Window& window = it->second;
    // A clock set back (a new frame clock) opens a window too.
    if(first || now - window.start > m_windowMillis || now < window.start) {
        if(window.heldBack > 0)
            g_logger.warning(stdext::format("%u %s suppressed in last window", window.heldBack, kind));
        window = Window{now, 0, 0};
    } else if(window.written >= m_linesPerWindow) {
        ++window.heldBack;
        return;
    }
    // The line that opens a window skips the limit check, so even a limit of 0 lets one line
    // through per window.
    ++window.written;
    if(prettyFunction)
        g_logger.logFunc(level, message, prettyFunction);
    else
        g_logger.log(level, message);
}
