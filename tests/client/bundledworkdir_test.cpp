#include "korinprocess.h"
#include "tempdir.h"

#include <framework/document/krmldocument.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The real program on a copy of the bundled work directory, with the player's files kept in a folder of
// the test's own.
class BundledWorkDirTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(KORIN_WORKDIR, m_work, fs::copy_options::recursive);
        fs::create_directory(m_write);
    }

    std::optional<int> runToEnd()
    {
        KorinProcess client(m_work.string(), withWriteDir({}));
        return client.waitForExit(30s);
    }
    std::vector<std::string> withWriteDir(std::vector<std::string> options) const
    {
        options.insert(options.begin(), "--write-dir=" + m_write.string());
        return options;
    }

    std::string output() const { return m_root.read("work/out.txt"); }

    std::string runCount() const
    {
        std::ifstream in(m_write / "config.krml", std::ios::binary);
        return KRMLDocument::parse(in, "config.krml")->valueAt<std::string>("run-count", "");
    }

    int backupCount() const
    {
        int count = 0;
        if(fs::is_directory(m_write / "backups"))
            for(const fs::directory_entry& entry : fs::directory_iterator(m_write / "backups"))
                count += entry.path().filename().string().starts_with("config.krml.");
        return count;
    }

    TempDir m_root;
    const fs::path m_work = m_root.file("work");
    const fs::path m_write = m_root.file("write");
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(BundledWorkDirTest, RunsItsModulesExitsAndCountsRunsInKeptSettings)
{
    // What runs of the source tree's work directory may have left there.
    fs::remove(m_work / "wynclient.log");
    fs::remove_all(m_work / "data");
    // Each run saves the settings twice (the module at once, the shutdown once more), and each save but the
    // first backs up the file it replaces: the third run goes past the three kept backups. The backup a run
    // makes at start may share its stamp with the one the previous run made at shutdown within the same
    // second; both hold the same file, so the second replaces the first.
    for(int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::optional<int> status = runToEnd();
        ASSERT_TRUE(status);
        const std::string out = output();
        ASSERT_TRUE(WIFEXITED(*status)) << out;
        EXPECT_EQ(WEXITSTATUS(*status), 0) << out;

        for(const std::string& line :
            {std::string("Wrenfield Client 12.0.4.3 starting on linux"), "; write directory: " + m_write.string(),
             "[runcounter] run number " + std::to_string(run),
             "[game] playing " + (m_work / "recordings/walk.wyr").string() +
                 ": Wren, \"A walk round the village\", 22250 ms",
             std::string("[game] map view bound to replay session 1"),
             std::string("[game] the map view shows Wren at "),
             "[game] run " + std::to_string(run) + " ends in 5 seconds", std::string("[game] finished"),
             std::string("[game] stopped"), "[runcounter] unloaded after run " + std::to_string(run)})
            EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
        EXPECT_EQ(contains(out, "Starting with default settings"), run == 1) << out;
        // Neither warnings nor errors: the bundled appearances, fonts and recording are all there and read.
        EXPECT_FALSE(contains(out, "ERROR")) << out;
        EXPECT_FALSE(contains(out, "WARNING")) << out;
        // The demo screen waits for --demo.
        EXPECT_FALSE(contains(out, "[demo]")) << out;
        // The internals' own diagnostics are no news for a player.
        for(const char* internal : {"[GraphicsDiag]", "aware=", "presence worker", "HangWatchdog: armed"})
            EXPECT_FALSE(contains(out, internal)) << internal << "\n" << out;
        // Nothing is written into the work directory; the folder for dat edits is made among the player's files.
        EXPECT_FALSE(fs::exists(m_work / "wynclient.log"));
        EXPECT_FALSE(fs::exists(m_work / "data"));
        EXPECT_TRUE(fs::is_directory(m_write / "data/things/xdat"));
        // Dependents go first at shutdown.
        EXPECT_LT(out.find("[game] stopped"), out.find("[runcounter] unloaded")) << out;

        EXPECT_EQ(runCount(), std::to_string(run));
        EXPECT_GE(backupCount(), run);
        EXPECT_LE(backupCount(), std::min(2 * run - 1, 3));
    }
}

TEST_F(BundledWorkDirTest, KeepsRunningWhenAskedUntilTerminated)
{
    KorinProcess client(m_work.string(), withWriteDir({"--keep-running"}));
    ASSERT_TRUE(waitFor([this] { return contains(output(), "[game] run 1 keeps running until it is closed"); }, 30s))
        << output();
    // Longer than the short run.
    EXPECT_FALSE(client.waitForExit(6s));

    client.signal(SIGTERM);
    const std::optional<int> status = client.waitForExit(30s);
    ASSERT_TRUE(status);
    const std::string out = output();
    ASSERT_TRUE(WIFEXITED(*status)) << out;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << out;
    EXPECT_FALSE(contains(out, "[game] finished")) << out;
    EXPECT_TRUE(contains(out, "[game] stopped")) << out;
    EXPECT_EQ(runCount(), "1");
}

// Reloading the modules takes the game screen down and puts it up again: the appearance data reads as it did at
// start, the screen has its map view, and the recording plays in a new replay session.
TEST_F(BundledWorkDirTest, TheGameScreenComesBackAfterTheModulesReload)
{
    fs::create_directory(m_work / "reloadcheck");
    m_root.write("work/reloadcheck/reloadcheck.krmod", "Module\n"
                                                       "  name: reloadcheck\n"
                                                       "  autoload: true\n"
                                                       "  autoload-priority: 5000\n"
                                                       "  reloadable: false\n"
                                                       "  scripts: [ reloadcheck ]\n"
                                                       "  @onLoad: init()\n");
    m_root.write("work/reloadcheck/reloadcheck.lua",
                 "local function reload()\n"
                 "  g_modules.reloadModules()\n"
                 "  local map = g_ui.getRootWidget():recursiveGetChildById('gameMap')\n"
                 "  g_logger.info('[reloadcheck] after the reload: ' .. (map and 'a map view' or 'no map view'))\n"
                 "end\n"
                 "function init() reloadEvent = g_dispatcher.scheduleEvent(reload, 1000) end\n");
    const std::optional<int> status = runToEnd();
    ASSERT_TRUE(status);
    const std::string out = output();
    ASSERT_TRUE(WIFEXITED(*status)) << out;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << out;
    for(const char* line :
        {"[reloadcheck] after the reload: a map view", "[game] stopped", "[game] map view bound to replay session 2"})
        EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
    EXPECT_LT(out.find("[game] stopped"), out.find("[game] map view bound to replay session 2")) << out;
    EXPECT_FALSE(contains(out, "ERROR")) << out;
    // A reload is no new run.
    EXPECT_FALSE(contains(out, "[runcounter] run number 2")) << out;
    EXPECT_EQ(runCount(), "1");
}

// With --demo the widget toolkit's demo screen shows instead of the game, and ends the short run the same way.
TEST_F(BundledWorkDirTest, ShowsTheDemoScreenWhenAsked)
{
    KorinProcess client(m_work.string(), withWriteDir({"--demo"}));
    const std::optional<int> status = client.waitForExit(30s);
    ASSERT_TRUE(status);
    const std::string out = output();
    ASSERT_TRUE(WIFEXITED(*status)) << out;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << out;
    for(const char* line : {"[demo] showing \"korin widget toolkit\"", "[demo] heartbeat 1 ",
                            "[demo] run 1 ends in 2 seconds", "[demo] finished", "[demo] stopped"})
        EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
    EXPECT_FALSE(contains(out, "[game]")) << out;
    EXPECT_FALSE(contains(out, "ERROR")) << out;
    // The last word is the demo's end: no heartbeat follows it.
    EXPECT_FALSE(contains(out.substr(out.find("[demo] finished")), "[demo] heartbeat")) << out;
}
}
