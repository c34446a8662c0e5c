#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// Logs the errors of Lua callbacks without letting one that fails on every pass bury the rest: the first three
// reports of an error text in a row are logged whole, and its further repeats are counted and logged as one short
// line a second ("... repeated N times in the last second"). Every distinct text is logged; a text that has not
// come back for a second is logged whole again.
// Time is the frame clock's. Logic thread only.
class LuaErrorLog {
public:
    void report(const std::string& error);
    // Logs the counts of the seconds that are over; the frame loop calls it every pass.
    void flush();

private:
    struct Repeats {
        int64_t windowStart;
        int count;
        int wholeLeft;
        std::string summary;
    };

    void flush(int64_t now);

    std::unordered_map<std::string, Repeats> m_errors;
};

extern LuaErrorLog g_luaErrorLog;
