#include "korinprocess.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {
using namespace std::chrono_literals;

// The client runs two stuck Lua calls one after the other: a key handler whose loop never advances, which the
// call limit stops with an error, and a plain loop run with no limit, which nothing inside the client stops:
// a second SIGTERM, while the first still waits for the stuck thread, ends the process.
TEST(KorinStuckLua, AStuckCallIsStoppedAndASecondSignalEndsAnUnlimitedOne)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer hands a signal to a thread only when that thread next enters its runtime, which a Lua loop
    // never does: the stop cannot reach the stuck call in such a build.
    GTEST_SKIP() << "signals reach a busy Lua loop only outside ThreadSanitizer";
#endif
    TempDir workDir;
    workDir.write("config.krml", "volume: 1\n");
    workDir.writeScript("init.lua", "g_resources.setWriteDir('" + workDir.path() + "')" + R"(
function mark(name) local f = io.open(name, "a"); f:write("\n"); f:close() end
g_configs.load("/config.krml")
g_configs.set("volume", "7")
g_app.setLuaCallLimit(1000)
function onKeyDown()
  local i = 1
  while i <= 3 do g_app.isRunning() end
end
function endlessLoop()
  g_app.setLuaCallLimit(0)
  mark("endless")
  local rows, i = 0, 1
  while i <= 3 do rows = rows + i end
end
function afterStop()
  mark("after")
  third = g_dispatcher.scheduleEvent(endlessLoop, 50)
end
g_app.onRun = function()
  first = g_dispatcher.scheduleEvent(onKeyDown, 50)
  second = g_dispatcher.scheduleEvent(afterStop, 60)
end
)");
    KorinProcess korin(workDir.path());
    ASSERT_TRUE(waitFor([&] { return !workDir.read("after").empty(); }, 8s)) << workDir.read("out.txt");
    const std::string log = workDir.read("out.txt");
    EXPECT_NE(log.find("/init.lua:8: script call stopped in function"), std::string::npos) << log;

    ASSERT_TRUE(waitFor([&] { return !workDir.read("endless").empty(); })) << workDir.read("out.txt");
    std::this_thread::sleep_for(300ms);
    korin.signal(SIGTERM);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(korin.waitForExit(0ms)) << "the first signal waits for the stuck thread";
    korin.signal(SIGTERM);
    const std::optional<int> status = korin.waitForExit(5s);
    ASSERT_TRUE(status) << workDir.read("out.txt");
    EXPECT_NE(workDir.read("out.txt").find("ending the process now"), std::string::npos) << workDir.read("out.txt");
    // What the shut-down would have saved is saved all the same.
    EXPECT_NE(workDir.read("config.krml").find("volume: 7"), std::string::npos) << workDir.read("config.krml");
}

}
