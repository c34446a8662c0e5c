#include "framework/core/logcapture.h"
#include "luastatetest.h"

#include <framework/core/clock.h>
#include <framework/lua/luaerrorlog.h>

#include <gtest/gtest.h>

#include <numeric>

namespace {

using LuaErrorLogTest = LuaStateTest;

std::size_t countHolding(const std::vector<std::string>& lines, const std::string& part)
{
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// A callback that fails on every pass of the frame loop (a cycle event with a nil index) for five seconds.
TEST_F(LuaErrorLogTest, AnErrorRepeatedOnEveryPassIsLoggedOnceAndThenCounted)
{
    run("handlers = {}\n"
        "function handlers.onPass() local list = nil; return list[1] end\n"
        "function handlers.other() error('another fault') end\n");
    LogCapture capture;
    constexpr int64_t Start = 1'000'000;
    for(int64_t millis = 0; millis < 5000; ++millis) {
        g_clock.set((Start + millis) * 1000);
        g_lua.callGlobalField("handlers", "onPass");
        if(millis == 2500)
            g_lua.callGlobalField("handlers", "other");
        g_luaErrorLog.flush();
    }
    g_clock.set((Start + 6000) * 1000);
    g_luaErrorLog.flush();

    const std::vector<std::string>& lines = capture.lines();
    const std::size_t bytes =
        std::accumulate(lines.begin(), lines.end(), std::size_t{0},
                        [](std::size_t sum, const std::string& line) { return sum + line.size(); });
    EXPECT_LT(bytes, 20000u);
    // The first reports are whole, with their traceback; every second after them, one line with the count.
    EXPECT_EQ(countHolding(lines, "attempt to index local 'list' (a nil value)\nstack traceback:"), 3u);
    EXPECT_EQ(countHolding(lines, "repeated 997 times in the last second"), 1u);
    EXPECT_EQ(countHolding(lines, "repeated 1000 times in the last second"), 4u);
    EXPECT_EQ(countHolding(lines, "attempt to index local 'list' (a nil value) (repeated"), 5u);
    // Another error in the middle of the flood is logged whole.
    EXPECT_EQ(countHolding(lines, "another fault\nstack traceback:"), 1u);
}

TEST_F(LuaErrorLogTest, AnErrorAfterAQuietSecondIsLoggedWholeAgain)
{
    run("handlers = {}\nfunction handlers.fail() error('rare fault') end\n");
    LogCapture capture;
    g_clock.set(2'000'000'000);
    g_lua.callGlobalField("handlers", "fail");
    g_clock.set(2'001'500'000);
    g_luaErrorLog.flush();
    g_lua.callGlobalField("handlers", "fail");
    EXPECT_EQ(countHolding(capture.lines(), "rare fault\nstack traceback:"), 2u);
    EXPECT_EQ(countHolding(capture.lines(), "repeated"), 0u);
}

}
