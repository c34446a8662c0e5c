/*
 * Checks the global logger: level prefixes, the bounded history, delivery to a subscriber, the log
 * file, located reports and the fatal exit. New lines reach the subscriber only when g_dispatcher
 * is polled, whereas fireOldMessages() replays the history at once, which history() relies on. The
 * history outlives each test, so a test can only count on lines it logged itself or on a history
 * taken beforehand.
 */
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/platform/platform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

struct Line {
    Fw::LogLevel level;
    std::string text;
    int64_t time;
};

// Whole seconds, rounded down. A line logged in the same second as both readings still passes the
// range check, since that allows equality.
int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps line ends as they were written, so the comparison is byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// g_logger lives for the whole test program: every test starts unsubscribed with nothing queued.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Unsubscribing before the poll means lines still queued are dropped, not handed to an old
        // callback.
        g_logger.setOnLog(nullptr);
        g_dispatcher.poll();
        m_dir =
            std::filesystem::temp_directory_path() / ("korin-logger-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The callback from subscribe() holds this fixture's address, so it must be gone before
        // the fixture is destroyed.
        g_logger.setOnLog(nullptr);
        g_dispatcher.poll();
        std::filesystem::remove_all(m_dir);
    }

    void subscribe()
    {
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& text, int64_t time) {
            m_got.push_back({level, text, time});
        });
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for(const Line& line : m_got)
            result.push_back(line.text);
        return result;
    }

    // The history as a fresh subscriber sees it.
    std::vector<std::string> history()
    {
        // Wipes m_got and ends unsubscribed. A test that wants live lines afterwards has to call
        // subscribe() again.
        m_got.clear();
        subscribe();
        g_logger.fireOldMessages();
        g_logger.setOnLog(nullptr);
        return texts();
    }

    std::vector<Line> m_got;
    std::filesystem::path m_dir;
};

TEST_F(LoggerTest, WritesEachLevelWithItsPrefix)
{
    const struct {
        Fw::LogLevel level;
        std::string output;
    } cases[] = {
        {Fw::LogDebug, ""},
        {Fw::LogInfo, "hello\n"},
        {Fw::LogWarning, "WARNING: hello\n"},
        {Fw::LogError, "ERROR: hello\n"},
        // Lua may pass any number; below the range is debug, above it an error.
        {static_cast<Fw::LogLevel>(-5), ""},
        {static_cast<Fw::LogLevel>(9), "ERROR: hello\n"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.level);
        subscribe();
        const auto before = history();
        // history() has just unsubscribed, and the event counted below is the delivery to a
        // subscriber.
        subscribe();
        ::testing::internal::CaptureStdout();
        g_logger.log(c.level, "hello");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
        // A printed line queues exactly one event; a debug line is neither printed nor queued.
        EXPECT_EQ(g_dispatcher.getEventsCount(), c.output.empty() ? 0 : 1);
        // Empties the queue again so that the next case counts from zero.
        g_logger.setOnLog(nullptr);
        g_dispatcher.poll();

        // The new history is the old one plus the printed line without its newline: "WARNING:
        // hello\n" adds "WARNING: hello", and debug adds nothing.
        auto expected = before;
        if(!c.output.empty())
            expected.push_back(c.output.substr(0, c.output.size() - 1));
        // With the history already full, the new line pushes out the oldest.
        if(expected.size() > Logger::MaxHistory)
            expected.erase(expected.begin());
        EXPECT_EQ(history(), expected);
    }
}

TEST_F(LoggerTest, HistoryKeepsTheLastThousandLines)
{
    for(int i = 0; i <= 1000; ++i)
        g_logger.info("line " + std::to_string(i));
    const auto lines = history();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "line 1");
    EXPECT_EQ(lines.back(), "line 1000");
}

TEST_F(LoggerTest, SubscriberGetsLaterLinesThroughDispatcherAndOlderOnlyByReplay)
{
    g_logger.info("before subscribing");
    // Taken before logging, as the lower bound for the line's time.
    const int64_t start = nowSeconds();
    subscribe();
    g_logger.info("first");
    g_logger.warning("second");
    EXPECT_TRUE(m_got.empty());

    g_dispatcher.poll();
    EXPECT_EQ(texts(), (std::vector<std::string>{"first", "WARNING: second"}));
    EXPECT_EQ(m_got[1].level, Fw::LogWarning);
    EXPECT_GE(m_got[1].time, start);
    EXPECT_LE(m_got[1].time, nowSeconds());

    m_got.clear();
    // No poll follows, so the replay has to call the subscriber directly.
    g_logger.fireOldMessages();
    const auto replayed = texts();
    ASSERT_GE(replayed.size(), 3u);
    // Lines of earlier tests may come first, so only the last three are compared.
    EXPECT_EQ(std::vector<std::string>(replayed.end() - 3, replayed.end()),
              (std::vector<std::string>{"before subscribing", "first", "WARNING: second"}));
}

TEST_F(LoggerTest, UnsubscribingDropsLinesNotYetDelivered)
{
    subscribe();
    g_logger.info("queued");
    // The event for the line is still queued at this point; when polled, it must not reach the old
    // callback.
    g_logger.setOnLog(nullptr);
    g_dispatcher.poll();
    EXPECT_TRUE(m_got.empty());
}

TEST_F(LoggerTest, ReplayIsUndisturbedByACallbackThatLogsAndUnsubscribes)
{
    g_logger.info("old one");
    g_logger.info("old two");
    const auto expected = history();

    std::vector<std::string> replayed;
    // The first call already removes this callback and adds a line to the history. The replay must
    // still pass every old line to it, and none of the lines logged meanwhile.
    g_logger.setOnLog([&](Fw::LogLevel, const std::string& text, int64_t) {
        replayed.push_back(text);
        g_logger.setOnLog(nullptr);
        g_logger.info("logged during replay");
    });
    g_logger.fireOldMessages();
    EXPECT_EQ(replayed, expected);
    EXPECT_EQ(history().back(), "logged during replay");
}

TEST_F(LoggerTest, LogFileFailsInMissingFolderThenAppendsToGoodFile)
{
    const std::string bad = (m_dir / "missing" / "log.txt").string();
    const std::string good = (m_dir / "log.txt").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // logger opens the file.
    std::ofstream(good) << "earlier\n";

    g_logger.setLogFile(bad);
    g_logger.info("not in any file");
    // The failed open is logged first and the info line after it, which puts the error second from
    // the end.
    EXPECT_EQ(history().end()[-2], "ERROR: Unable to save log to '" + bad + "'");
    EXPECT_FALSE(std::filesystem::exists(bad));

    g_logger.setLogFile(good);
    g_logger.warning("to file");
    // Read while the logger still has the file attached, so lines must be flushed as they are
    // written. The surviving "earlier" shows that the file is appended to.
    EXPECT_EQ(readFile(good), "earlier\nWARNING: to file\n");

    // A failing reopen closes the file that was attached.
    g_logger.setLogFile(bad);
    g_logger.info("after failure");
    EXPECT_EQ(readFile(good), "earlier\nWARNING: to file\n");
}

TEST_F(LoggerTest, LocatedReportAppendsQualifiedName)
{
    // Return type and parameter list are cut from the signature. A bare name is used whole, and an
    // empty signature adds no "at:" part.
    const struct {
        std::string signature;
        std::string line;
    } cases[] = {
        {"std::string ResourceManager::resolvePath(const std::string&)",
         "ERROR: failed\nat:\n\t[C++]: ResourceManager::resolvePath"},
        {"", "ERROR: failed"},
        {"Plain::name", "ERROR: failed\nat:\n\t[C++]: Plain::name"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        g_logger.logFunc(Fw::LogError, "failed", c.signature);
        EXPECT_EQ(history().back(), c.line);
    }
}

TEST_F(LoggerTest, PlatformWarningsJoinTheLog)
{
    EXPECT_FALSE(g_platform.openUrl("file:///etc/passwd"));
    EXPECT_EQ(history().back(),
              "WARNING: refusing to open 'file:///etc/passwd': only http and https addresses are opened");
}

using LoggerDeathTest = LoggerTest;

TEST_F(LoggerDeathTest, FatalWritesLineThenEndsProcessAndNothingFollows)
{
    const std::string file = (m_dir / "fatal.log").string();
    // The statement runs in a child process, which alone attaches the file; the parent reads it
    // once the child has ended.
    EXPECT_EXIT(
        {
            g_logger.setLogFile(file);
            // Another thread keeps logging; none of its lines may land after the fatal one.
            std::atomic<bool> started{false};
            std::thread([&] {
                // Never returns, hence the detach: only the end of the process stops it.
                while(true) {
                    g_logger.info("busy");
                    started = true;
                }
            }).detach();
            while(!started)
                std::this_thread::yield();
            g_logger.fatal("it broke");
        },
        ::testing::ExitedWithCode(255), "");
    const std::string text = readFile(file);
    // The leading newline needs an earlier line, which waiting for `started` guarantees. A failure
    // prints just the last 200 characters, as the busy thread may have written a great many.
    EXPECT_TRUE(text.ends_with("\nFATAL ERROR: it broke\n")) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
}

}
