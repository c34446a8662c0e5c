#include "tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;

// Writes one line per raised callback into a file of the work directory named after it.
const char* const MarkHelper = R"(
    function mark(name, text) local f = io.open(name, "a"); f:write(tostring(text or ""), "\n"); f:close() end
)";

// The real program, started on a work directory with its output in <work dir>/out.txt.
class KorinProcess {
public:
    explicit KorinProcess(const TempDir& workDir)
    {
        const std::string workDirOption = "--work-dir=" + workDir.path();
        const std::string runtimeDir = "XDG_RUNTIME_DIR=" + workDir.path();
        const std::string outPath = workDir.file("out.txt");
        // Everything the child needs is built before fork: only async-signal-safe calls follow it.
        std::vector<char*> env;
        for(char** entry = environ; *entry; ++entry)
            if(std::string(*entry).rfind("XDG_RUNTIME_DIR=", 0) != 0)
                env.push_back(*entry);
        env.push_back(const_cast<char*>(runtimeDir.c_str()));
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>("korin"), const_cast<char*>(workDirOption.c_str()), nullptr};

        m_pid = fork();
        if(m_pid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if(out < 0 || chdir(workDir.path().c_str()) != 0)
                _exit(127);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            execve(KORIN_EXECUTABLE, argv, env.data());
            _exit(127);
        }
    }
    ~KorinProcess()
    {
        if(!m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    void signal(int signal) { kill(m_pid, signal); }

    // The wait status once the process has ended within the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while(!m_status && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if(waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            else
                std::this_thread::sleep_for(10ms);
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while(!condition()) {
        if(std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(KorinProcess, PostsOneCloseRequestThatOnCloseMayTakeOver)
{
    TempDir workDir;
    workDir.write("init.lua", std::string(MarkHelper) + R"(
        g_app.onRun = function() mark("run") end
        g_app.onFps = function(fps) mark("fps", fps) end
        g_app.onClose = function() mark("close"); return true end
    )");
    KorinProcess korin(workDir);
    // A frame rate is reported once the loop has run for a second.
    ASSERT_TRUE(waitFor([&] { return !workDir.read("fps").empty(); })) << workDir.read("out.txt");
    EXPECT_GT(std::stoi(workDir.read("fps")), 0);

    korin.signal(SIGINT);
    ASSERT_TRUE(waitFor([&] { return !workDir.read("close").empty(); }));
    korin.signal(SIGINT);
    korin.signal(SIGTERM);

    EXPECT_FALSE(korin.waitForExit(300ms)) << "onClose answered true, so the client keeps running";
    EXPECT_EQ(workDir.read("close"), "\n");
}

class KorinSignalTest : public testing::TestWithParam<int> {};

TEST_P(KorinSignalTest, ExitsCleanlyWhenOnCloseDoesNotAnswerTrue)
{
    TempDir workDir;
    workDir.write("init.lua", std::string(MarkHelper) + R"(
        g_app.onRun = function() mark("run") end
        g_app.onClose = function() mark("close"); return false end
        g_app.onExit = function() mark("exit") end
        g_app.onTerminate = function() mark("terminate") end
    )");
    KorinProcess korin(workDir);
    ASSERT_TRUE(waitFor([&] { return !workDir.read("run").empty(); })) << workDir.read("out.txt");

    korin.signal(GetParam());

    const std::optional<int> status = korin.waitForExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << workDir.read("out.txt");
    for(const char* callback : {"close", "exit", "terminate"})
        EXPECT_EQ(workDir.read(callback), "\n") << callback;
}

INSTANTIATE_TEST_SUITE_P(Signals, KorinSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) { return sigabbrev_np(info.param); });

struct FailedStart {
    const char* name;
    const char* initLua; // nullptr: no init.lua at all
    const char* message;
    const char* notLogged;
};

void PrintTo(const FailedStart& start, std::ostream* out)
{
    *out << start.name;
}

class KorinFailedStartTest : public testing::TestWithParam<FailedStart> {};

TEST_P(KorinFailedStartTest, EndsWithStatus255AndTheFatalMessage)
{
    TempDir workDir;
    if(GetParam().initLua)
        workDir.write("init.lua", GetParam().initLua);
    KorinProcess korin(workDir);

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
