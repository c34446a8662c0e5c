#include "framework/graphics/watchedtexture.h"
#include "tempdir.h"

#include <client/appearance/thingtype.h>
#include <client/client.h>
#include <client/effectsruntime/creaturerecolorruntime.h>

#include <framework/core/resourcemanager.h>
#include <framework/graphics/texture.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Whether some other open file holds the lock, as a program looking for a running client sees it.
bool isMarkHeld(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if(fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

TEST(Client, HoldsTheRunningMarkUntilTerminated)
{
    TempDir runtimeDir;
    setenv("XDG_RUNTIME_DIR", runtimeDir.path().c_str(), 1);
    const std::string markPath = runtimeDir.file("YIHYezrpg_Uxjhlfn_w5");
    ASSERT_EQ(Client::getRunningMarkPath(), markPath);
    std::vector<std::string> args = {"korin"};
    // The client publishes its Lua names as it starts.
    g_lua.init();

    Client first;
    first.init(args);
    EXPECT_TRUE(isMarkHeld(markPath));

    // A second client starts all the same; the mark stays with the first.
    Client second;
    second.init(args);
    first.terminate();
    EXPECT_FALSE(isMarkHeld(markPath));
    second.terminate();
    g_lua.terminate();
}

// A developer's client log starts empty on every run; a shipped client leaves the file alone. Neither makes
// one: nothing is written into the work directory.
TEST(Client, EmptiesTheClientLogOnlyInDevModeAndNeverMakesOne)
{
    for(const bool devMode : {true, false}) {
        TempDir workDir;
        setenv("XDG_RUNTIME_DIR", workDir.path().c_str(), 1);
        workDir.write("init.lua", "");
        workDir.write("dev.mode", devMode ? "korin developer\n" : "not the pass\n");
        workDir.write("wynclient.log", "an earlier run\n");
        std::vector<std::string> args = {"korin", "--work-dir=" + workDir.path()};
        g_resources.init(args[0], args);
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
        ASSERT_EQ(g_resources.isDevMode(), devMode);
        g_lua.init();

        Client client;
        client.init(args);
        EXPECT_EQ(workDir.read("wynclient.log"), devMode ? "" : "an earlier run\n") << devMode;
        client.terminate();

        std::filesystem::remove(workDir.file("wynclient.log"));
        Client again;
        again.init(args);
        EXPECT_FALSE(std::filesystem::exists(workDir.file("wynclient.log"))) << devMode;
        again.terminate();
        g_lua.terminate();
        g_resources.terminate();
    }
}

TEST(Client, PutsTheRunningMarkInTheTemporaryFolderWithoutARuntimeFolder)
{
    unsetenv("XDG_RUNTIME_DIR");
    TempDir tempDir;
    setenv("TMPDIR", tempDir.path().c_str(), 1);
    EXPECT_EQ(Client::getRunningMarkPath(), tempDir.file("YIHYezrpg_Uxjhlfn_w5"));
    unsetenv("TMPDIR");
}

// The recoloured sheets are keyed by appearances that end with the client; they must not outlive it.
TEST(Client, TerminatingLetsGoOfTheRecolouredSheets)
{
    TempDir runtimeDir;
    setenv("XDG_RUNTIME_DIR", runtimeDir.path().c_str(), 1);
    std::vector<std::string> args = {"korin"};
    g_lua.init();
    Client client;
    client.init(args);
    const ThingTypePtr appearance(new ThingType);
    bool destroyed = false;
    g_creatureRecolor.storeTexture(appearance.get(), false, 0, 1, TexturePtr(new WatchedTexture(destroyed)), 100,
                                   false);
    ASSERT_EQ(g_creatureRecolor.cachedBytes(), 100u);

    client.terminate();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(g_creatureRecolor.cachedBytes(), 0u);
    EXPECT_EQ(g_creatureRecolor.findTexture(appearance.get(), false, 0, 1), nullptr);
    g_lua.terminate();
}
}
