/*
 * Drives a HangWatchdog from a second thread and checks which lines it logs and which report files
 * it leaves when a heartbeat counter stops moving. The fixture shortens the timing and captures
 * the log, FrameLoop arms the watchdog and beats, and the test's own thread switches the beating
 * off and polls until the expected line arrives. Captured lines only come in when the dispatcher
 * is polled, so every count drains it first. A FrameLoop is a local of the test body, so it has
 * stopped the watchdog before TearDown clears the folder.
 */
#include "logcapture.h"

#include <framework/core/hangwatchdog.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ten checks fit into one 200 ms timeout, and the 2 ms beat of FrameLoop leaves a wide margin
// against a false stall on a busy machine.
constexpr int CheckMs = 20;
constexpr int TimeoutMs = 200;

// Stands in for the frame loop: a thread that arms the watchdog, beats while told to, and stops it again.
class FrameLoop {
public:
    FrameLoop(HangWatchdog& watchdog, const std::string& folder) : m_watchdog(watchdog)
    {
        // Started in the constructor body, once all members are initialised, because the thread
        // reads the atomics straight away.
        m_thread = std::thread([this, folder] {
            m_watchdog.start(folder);
            m_armed = true;
            while(!m_quit) {
                // A stall only skips the increment. The thread itself keeps turning over, so it
                // can resume beating or quit within a few milliseconds.
                if(m_beating)
                    ++m_watchdog.renderHeartbeat;
                std::this_thread::sleep_for(2ms);
            }
            m_watchdog.stop();
        });
        // Returning only after start() has run lets a test stall the loop or count lines at once.
        while(!m_armed)
            std::this_thread::sleep_for(1ms);
    }
    ~FrameLoop()
    {
        m_quit = true;
        // The join also waits for stop(), so the watchdog reference is not used after the
        // destructor returns.
        m_thread.join();
    }

    void setBeating(bool beating) { m_beating = beating; }

private:
    HangWatchdog& m_watchdog;
    std::atomic<bool> m_beating = true;
    std::atomic<bool> m_armed = false;
    std::atomic<bool> m_quit = false;
    std::thread m_thread;
};

class HangWatchdogTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_dispatcher.poll(); // lines queued by earlier tests must not reach this capture
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // Process id and test name keep parallel runs apart; the removal below clears what an
        // earlier run with the same id may have left.
        m_base = fs::temp_directory_path() / ("korin-hang-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(m_base);
        fs::create_directories(m_base);
        // Has to come before a FrameLoop starts the watchdog.
        m_watchdog.setTimingForTests(CheckMs, TimeoutMs);
        m_capture.emplace();
    }
    void TearDown() override
    {
        m_capture.reset();
        fs::remove_all(m_base);
    }

    // Ends in a slash because expected log text is built as folder() plus a file name. SetUp
    // creates only the parent, so the watchdog has to make this last level itself.
    std::string folder() const { return (m_base / "hangdumps").string() + "/"; }

    // Matches substrings, so "stalled" counts render and worker lines alike.
    int countLines(const std::string& part)
    {
        const auto& lines = m_capture->lines();
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    // Polls the log until `count` lines holding part have arrived.
    bool waitForLine(const std::string& part, int count = 1)
    {
        // Gives up after 3 s, fifteen timeouts, so a missing line fails the test instead of
        // hanging it.
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while(countLines(part) < count) {
            if(std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::vector<fs::path> reports() const
    {
        std::vector<fs::path> files;
        // Before the first dump the folder does not exist, and iterating it would throw; the
        // result is then empty.
        if(fs::exists(folder()))
            files.assign(fs::directory_iterator(folder()), fs::directory_iterator());
        return files;
    }

    HangWatchdog m_watchdog;
    fs::path m_base;
    // Optional so that subscribing waits for the poll in SetUp and unsubscribing has a fixed place
    // in TearDown.
    std::optional<LogCapture> m_capture;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(HangWatchdogTest, StalledLoopLeavesOneReportThenLogsRecovery)
{
    FrameLoop loop(m_watchdog, folder());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(countLines("stalled"), 0);

    loop.setBeating(false);
    ASSERT_TRUE(waitForLine("ERROR: HangWatchdog: render thread stalled for "));
    // The stall goes on past a second threshold: still one report.
    std::this_thread::sleep_for(std::chrono::milliseconds(TimeoutMs * 2));
    loop.setBeating(true);
    ASSERT_TRUE(waitForLine("WARNING: HangWatchdog: render recovered after ~"));

    EXPECT_EQ(countLines("stalled"), 1);
    const std::vector<fs::path> files = reports();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(hang_\d{8}_\d{6}\.dmp)"))) << name;
    EXPECT_EQ(countLines("minidump written: " + folder() + name), 1);

    const std::string report = readFile(files[0]);
    EXPECT_NE(report.find("stalled: render thread, no heartbeat for"), std::string::npos) << report;
    // Kept as the start of the next search, so a frame line counts only if it follows this
    // heading.
    const size_t stack = report.find("  stack of the application thread:\n");
    ASSERT_NE(stack, std::string::npos) << report;
    // The stalled thread answered with its own frames, one "module(symbol+offset)[address]" line each.
    EXPECT_NE(report.find(")[0x", stack), std::string::npos) << report;
}

TEST_F(HangWatchdogTest, MakesAtMostTwoDumpAttemptsPerRun)
{
    FrameLoop loop(m_watchdog, folder());
    for(int stall = 1; stall <= 2; ++stall) {
        loop.setBeating(false);
        // Captured lines add up over the test, so the second round waits for two of them.
        ASSERT_TRUE(waitForLine("render thread stalled", stall));
        loop.setBeating(true);
        ASSERT_TRUE(waitForLine("render recovered", stall));
    }

    loop.setBeating(false);
    // 600 ms is three timeouts, ample for a third stall line to show up if one were written.
    std::this_thread::sleep_for(std::chrono::milliseconds(TimeoutMs * 3));
    loop.setBeating(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(CheckMs * 5));
    // Neither a stall line nor a recovery for the third.
    EXPECT_EQ(countLines("render thread stalled"), 2);
    EXPECT_EQ(countLines("render recovered"), 2);
}

TEST_F(HangWatchdogTest, WorkerHeartbeatWatchedOnlyOnceItHasBeaten)
{
    FrameLoop loop(m_watchdog, folder());
    std::this_thread::sleep_for(std::chrono::milliseconds(TimeoutMs * 2));
    EXPECT_EQ(countLines("stalled"), 0);

    // At zero the worker counter is not watched, as the 400 ms above showed. This single beat
    // starts the watch, and the silence after it is the stall.
    ++m_watchdog.workerHeartbeat;
    ASSERT_TRUE(waitForLine("ERROR: HangWatchdog: WORKER thread stalled for "));
    // One more beat ends the stall, but none follows, so the checks below have to finish before
    // the worker is overdue again.
    ++m_watchdog.workerHeartbeat;
    ASSERT_TRUE(waitForLine("WARNING: HangWatchdog: worker recovered after ~"));
    EXPECT_EQ(countLines("render"), 0);

    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(readFile(reports()[0]).find("stalled: WORKER thread"), std::string::npos);
}

TEST_F(HangWatchdogTest, UncreatableFolderLogsFailedDump)
{
    // Two levels are absent here, against one in folder(), and the dump is expected to fail.
    const std::string unreachable = (m_base / "missing" / "hangdumps").string() + "/";
    FrameLoop loop(m_watchdog, unreachable);
    loop.setBeating(false);
    ASSERT_TRUE(waitForLine("ERROR: HangWatchdog: render thread stalled for "));
    // Counted without another wait: the failure has to be in the log as soon as the stall line is.
    EXPECT_EQ(countLines(" — minidump FAILED"), 1);
    EXPECT_FALSE(fs::exists(unreachable));
}

TEST(HangWatchdog, StartsOneWatcherAndStopsPromptly)
{
    g_dispatcher.poll();
    LogCapture capture;
    HangWatchdog watchdog; // production timing: one check a second
    const std::string folder =
        (fs::temp_directory_path() / ("korin-hang-start-" + std::to_string(::getpid()))).string() + "/";
    // Linux keeps one entry per thread of the process in this directory.
    const auto threads = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    // A sanitizer's runtime may start a thread of its own with the process's first new thread: let that happen
    // before counting.
    std::thread([] {}).join();
    const auto before = threads();
    watchdog.start(folder);
    // A second start must not add a thread, hence exactly one more than before.
    watchdog.start(folder);
    EXPECT_TRUE(watchdog.isRunning());
    EXPECT_EQ(threads(), before + 1);

    const auto stopping = std::chrono::steady_clock::now();
    watchdog.stop();
    // Half a second is less than one check interval, so stop() has to wake the watcher rather than
    // wait for its next check.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 500ms);
    EXPECT_FALSE(watchdog.isRunning());
    // Arming is no news for the player's log.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{});
    fs::remove_all(folder);
}

}
