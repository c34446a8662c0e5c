#include "luastatetest.h"

#include <framework/core/hangwatchdog.h>
#include <framework/lua/luacallwatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using LuaCallWatchTest = LuaStateTest;

// Runs chunk (named "@stuck.lua") in a protected call and returns the error it ended with, or "" when it ended.
std::string errorOfStuckChunk(const std::string& chunk)
{
    lua_State* L = g_lua.getLuaState();
    EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "@stuck.lua"), 0);
    try {
        g_lua.safeCall(0, 0);
    } catch(const LuaException& e) {
        return e.what();
    }
    return {};
}

// Another thread asks for the stop, as the hang watchdog does, once the call has run for a while.
class StopRequester {
public:
    StopRequester()
        : m_thread([this] {
              while(!m_done && g_luaCallWatch.runningCallMillis() < 100)
                  std::this_thread::sleep_for(5ms);
              // A script may catch the error, so the request is repeated as long as the call runs.
              while(!m_done) {
                  g_luaCallWatch.requestTraceback(true);
                  std::this_thread::sleep_for(50ms);
              }
          })
    {
    }
    ~StopRequester()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

// A plain C function: the JIT compiler never compiles a call to one, so a loop that calls it stays interpreted.
// It gives up after a few seconds, so that a failing test ends.
int nativeTick(lua_State* L)
{
    static const auto deadline = std::chrono::steady_clock::now() + 5s;
    if(std::chrono::steady_clock::now() > deadline)
        return luaL_error(L, "the call was never stopped");
    return 0;
}

TEST_F(LuaCallWatchTest, AStuckCallIsStoppedWithAnErrorNamingItsFileLineAndFunction)
{
    lua_register(g_lua.getLuaState(), "nativeTick", nativeTick);
    const std::string error = [] {
        StopRequester requester;
        return errorOfStuckChunk("function onKeyDown()\n"
                                 "  local i = 1\n"
                                 "  while i <= 3 do nativeTick() end\n"
                                 "end\n"
                                 "onKeyDown()\n");
    }();
    EXPECT_NE(error.find("stuck.lua:3: script call stopped in function 'onKeyDown' after it ran for"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("stack traceback:"), std::string::npos) << error;
    EXPECT_EQ(g_luaCallWatch.runningCallMillis(), -1);
    // The state goes on serving calls.
    EXPECT_EQ(eval("1 + 2"), "3");
    EXPECT_NE(g_luaCallWatch.lastTraceback().find("stuck.lua:3"), std::string::npos);
}

TEST_F(LuaCallWatchTest, ARequestMadeForAFinishedCallDoesNotReachTheNextOne)
{
    run("x = 1");
    g_luaCallWatch.requestTraceback(true); // no call runs: nothing to stop
    const std::string error = errorOfStuckChunk("local n = 0\nfor i = 1, 1000 do n = n + i end\nresult = n\n");
    EXPECT_EQ(error, "");
    EXPECT_EQ(eval("result"), "500500");
}

// A report of a stall in Lua holds the call's own traceback; the watchdog never walks the native stack of a thread
// inside Lua, where machine code without unwind tables could take the process down.
TEST_F(LuaCallWatchTest, AHangReportOfALuaLoopHoldsItsTracebackAndLeavesTheProcessRunning)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer hands a signal to a thread only when that thread next enters its runtime, which a Lua loop
    // never does: the stop cannot reach the stuck call in such a build.
    GTEST_SKIP() << "signals reach a busy Lua loop only outside ThreadSanitizer";
#endif
    const fs::path folder = fs::temp_directory_path() / ("korin-luahang-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    HangWatchdog watchdog;
    watchdog.setTimingForTests(50, 200);
    watchdog.setScriptCallLimit(0);
    watchdog.start(folder.string() + "/");
    // Long enough for the stall to be noticed; bounded, as nothing can stop it.
    const std::string error = errorOfStuckChunk("local rows, i = 0, 1\n"
                                                "while i <= 1e8 do rows = rows + i; i = i + 1 end\n");
    watchdog.stop();
    EXPECT_EQ(error, "");

    std::vector<fs::path> reports;
    if(fs::exists(folder))
        reports.assign(fs::directory_iterator(folder), fs::directory_iterator());
    ASSERT_EQ(reports.size(), 1u);
    std::ifstream in(reports[0]);
    const std::string report{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(report.find("(not walked: the thread runs a Lua call"), std::string::npos) << report;
    EXPECT_NE(report.find("stuck.lua:2: script call running in the main chunk"), std::string::npos) << report;
    fs::remove_all(folder);
}

}
