/*
 * Checks how g_platform starts, finds and ends processes, opens web addresses and names a place in
 * the code. Started programs run in their own time, so the tests poll with waitFor for a marker
 * file or for a process name. Markers are written under a temporary name and then moved into
 * place, so one that exists is also complete.
 */
#include <framework/platform/platform.h>

#include "testsupport.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PlatformProcessTest, SpawnPassesEveryArgumentUnchanged)
{
    TempDir dir;
    const std::string marker = dir.file("args");
    // Blanks, quotes, a backslash at the end, a variable and a wildcard: a shell or a quoting step
    // on the way to the program could change each of them.
    const std::vector<std::string> args = {"a b", "say \"hi\"", "ends\\", "$HOME", "*"};
    // sh takes the argument after the script, the marker, as $0 and the rest as $@. printf repeats
    // its format for every argument, so each one ends in a bar and the borders between them stay
    // visible.
    std::vector<std::string> shellArgs = {"-c", "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", marker};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());

    ASSERT_TRUE(g_platform.spawnProcess("sh", shellArgs));
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(marker); }));
    EXPECT_EQ(readText(marker), "a b|say \"hi\"|ends\\|$HOME|*|");
}

TEST(PlatformProcessTest, SpawnFailsForMissingProgram)
{
    EXPECT_FALSE(g_platform.spawnProcess("korin-no-such-program", {}));
    EXPECT_FALSE(g_platform.spawnProcess("/nonexistent/dir/program", {"x"}));
    EXPECT_FALSE(g_platform.spawnProcess("", {}));
}

TEST(PlatformProcessTest, FindsAndEndsProcessByProgramName)
{
    TempDir dir;
    // Longer than the 15 characters the kernel keeps, so the lookup must cut the name the same way.
    const std::string name = "korin-sleeper-" + std::to_string(getpid());
    const std::string program = dir.file(name);
    std::filesystem::copy_file("/bin/sleep", program);

    EXPECT_FALSE(g_platform.isProcessRunning(name));
    EXPECT_FALSE(g_platform.killProcess(name));

    // Thirty seconds outlast both waits of five seconds below, so the sleeper can't vanish by
    // ending on its own.
    ASSERT_TRUE(g_platform.spawnProcess(program, {"30"}));
    ASSERT_TRUE(waitFor([&] { return g_platform.isProcessRunning(name); }));
    EXPECT_TRUE(g_platform.killProcess(name));
    // A killed process takes a moment to go, and the last check needs it gone.
    EXPECT_TRUE(waitFor([&] { return !g_platform.isProcessRunning(name); }));
    EXPECT_FALSE(g_platform.killProcess(name));
}

TEST(PlatformProcessTest, NeverFindsItself)
{
    // A name of our own: other processes of this test program run beside us under the usual one.
    const std::string self = "kself" + std::to_string(getpid());
    // The kernel keeps 15 characters of a name. "kself" and a process id of seven digits make 12,
    // so nothing is cut and a process of this name surely exists: this one.
    ASSERT_EQ(prctl(PR_SET_NAME, self.c_str()), 0);
    EXPECT_FALSE(g_platform.isProcessRunning(self));
    EXPECT_EQ(g_platform.getProcessId(), getpid());
}

// xdg-open is replaced by a script in front of PATH that records the address it was given.
class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string script = m_dir.file("xdg-open");
        // The paths are put into the script as text. printf with %s and no line end keeps the
        // address exactly as it was given.
        writeText(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + m_dir.file("url.tmp") + "\" && mv \"" +
                              m_dir.file("url.tmp") + "\" \"" + marker() + "\"\n");
        // writeText creates a file without execute permission, and a search through PATH needs it.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The old PATH stays behind the folder because the script itself needs mv.
        setenv("PATH", (m_dir.path().string() + ":" + std::getenv("PATH")).c_str(), 1);
    }

    std::string marker() const { return m_dir.file("url"); }

    // Built before SetUp runs, so it holds the PATH from before the change.
    ScopedEnv m_path{"PATH"};
    TempDir m_dir;
};

TEST_F(OpenUrlTest, OpensWebAddressesAddingHttpsWhenThereIsNoScheme)
{
    // The scheme counts in any letter case, a port after a colon is no scheme, and the prefix
    // keeps "-n" from reaching the program as an option.
    const struct {
        const char* given;
        const char* opened;
    } cases[] = {
        {"example.com/page?a=1", "https://example.com/page?a=1"},
        {"http://example.com", "http://example.com"},
        {"HTTPS://example.com/x", "HTTPS://example.com/x"},
        {"localhost:8080/status", "https://localhost:8080/status"},
        {"-n", "https://-n"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // A marker left by the case before would end the wait at once.
        std::filesystem::remove(marker());
        ASSERT_TRUE(g_platform.openUrl(c.given));
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(marker()); }));
        EXPECT_EQ(readText(marker()), c.opened);
    }
}

TEST_F(OpenUrlTest, RefusesOtherSchemes)
{
    for(const char* url : {"file:///etc/passwd", "javascript:alert('http://x')", "mailto:someone@example.com",
                           "ftp://example.com/http://", "smb://host/share"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(g_platform.openUrl(url));
    }
    // A program started by mistake needs time to leave its marker, so an immediate check would
    // prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST(PlatformTracebackTest, NamesThePlaceWithoutWalkingTheStack)
{
    EXPECT_EQ(g_platform.traceback("ResourceManager::resolvePath", 1, 8),
              "\nat:\n\t[C++]: ResourceManager::resolvePath");
}

}
