/*
 * Runs the real client as a child process and checks how it answers signals and how it fails to
 * start. Each test first writes an init.lua whose callbacks leave marks in files of the work
 * directory, then starts the client and polls those files or its wait status. The marks are the
 * tests' view of what the Lua side did, and out.txt serves for log messages and failure output.
 * Scripts must be written before the KorinProcess is constructed, because its constructor forks at
 * once.
 */
#include "korinprocess.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {
using namespace std::chrono_literals;

// Writes one line per raised callback into a file of the work directory named after it.
const char* const MarkHelper = R"(
    function mark(name, text) local f = io.open(name, "a"); f:write(tostring(text or ""), "\n"); f:close() end
)";

TEST(KorinProcess, PostsOneCloseRequestThatOnCloseMayTakeOver)
{
    TempDir workDir;
    workDir.writeScript("init.lua", std::string(MarkHelper) + R"(
        g_app.onRun = function() mark("run") end
        g_app.onFps = function(fps) mark("fps", fps) end
        g_app.onClose = function() mark("close"); return true end
    )");
    KorinProcess korin(workDir.path());
    // A frame rate is reported once the loop has run for a second.
    ASSERT_TRUE(waitFor([&] { return !workDir.read("fps").empty(); })) << workDir.read("out.txt");
    EXPECT_GT(std::stoi(workDir.read("fps")), 0);

    korin.signal(SIGINT);
    // Waiting for the mark makes sure the first request has reached onClose before two more
    // signals follow.
    ASSERT_TRUE(waitFor([&] { return !workDir.read("close").empty(); }));
    korin.signal(SIGINT);
    korin.signal(SIGTERM);

    // An empty optional means still running after the full 300 ms; the destructor then kills the
    // client.
    EXPECT_FALSE(korin.waitForExit(300ms)) << "onClose answered true, so the client keeps running";
    // mark without a text writes just a newline, so a single "\n" stands for one onClose call
    // after three signals.
    EXPECT_EQ(workDir.read("close"), "\n");
}

class KorinSignalTest : public testing::TestWithParam<int> {};

TEST_P(KorinSignalTest, ExitsCleanlyWhenOnCloseDoesNotAnswerTrue)
{
    TempDir workDir;
    workDir.writeScript("init.lua", std::string(MarkHelper) + R"(
        g_app.onRun = function() mark("run") end
        g_app.onClose = function() mark("close"); return false end
        g_app.onExit = function() mark("exit") end
        g_app.onTerminate = function() mark("terminate") end
    )");
    KorinProcess korin(workDir.path());
    // Once onRun has left its mark, init.lua has set the other callbacks, so the signal cannot
    // overtake them.
    ASSERT_TRUE(waitFor([&] { return !workDir.read("run").empty(); })) << workDir.read("out.txt");

    korin.signal(GetParam());

    const std::optional<int> status = korin.waitForExit(5s);
    ASSERT_TRUE(status);
    // WIFEXITED is false for a process killed by the signal itself, so this tells an orderly exit
    // from the default signal action.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << workDir.read("out.txt");
    for(const char* callback : {"close", "exit", "terminate"})
        EXPECT_EQ(workDir.read(callback), "\n") << callback;
}

// sigabbrev_np gives "INT" and "TERM", which are valid as test name suffixes.
INSTANTIATE_TEST_SUITE_P(Signals, KorinSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) { return sigabbrev_np(info.param); });

// One cause of a failed start: `message` must appear in the output and `notLogged` must not. Each
// row's notLogged comes from the other row's message, which keeps the two causes apart.
struct FailedStart {
    const char* name;
    const char* initLua; // nullptr: no init.lua at all
    const char* message;
    const char* notLogged;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const FailedStart& start, std::ostream* out)
{
    *out << start.name;
}

class KorinFailedStartTest : public testing::TestWithParam<FailedStart> {};

TEST_P(KorinFailedStartTest, EndsWithStatus255AndTheFatalMessage)
{
    TempDir workDir;
    if(GetParam().initLua)
        workDir.writeScript("init.lua", GetParam().initLua);
    KorinProcess korin(workDir.path());

    const std::optional<int> status = korin.waitForExit(5s);
    ASSERT_TRUE(status);
    const std::string out = workDir.read("out.txt");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 255) << out;
    EXPECT_NE(out.find(GetParam().message), std::string::npos) << out;
    EXPECT_EQ(out.find(GetParam().notLogged), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, KorinFailedStartTest,
    testing::Values(FailedStart{"NoInitLua", nullptr,
                                "Unable to find work directory, the application cannot be initialized.",
                                "Unable to run script init.lua!"},
                    FailedStart{"FailingInitLua", "error('broken start')", "Unable to run script init.lua!",
                                "Unable to find work directory"}),
    [](const testing::TestParamInfo<FailedStart>& info) { return std::string(info.param.name); });
}
