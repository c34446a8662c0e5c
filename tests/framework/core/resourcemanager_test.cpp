/*
 * Runs g_resources against real folders and compares its answers with the disk and the captured
 * log. The fixtures build on VfsTest, which supplies a fresh m_root and a started g_resources.
 * Program arguments enter through init, so tests that need a --work-dir option shut g_resources
 * down, start it again and then call discoverWorkDir. Later groups mount folders and archives,
 * move the write directory and turn virtual names into real paths. The current directory, the
 * environment and g_resources belong to the whole process, so the order of the steps inside a test
 * matters.
 */
#include <framework/core/vfstest.h>

#include <framework/core/logcapture.h>
#include <framework/platform/platform.h>
#include <framework/platform/testsupport.h>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The pass text whose digest the program carries for dev mode.
const std::string DevPass = "korin developer";

// Each test starts in an empty folder of its own, because the current directory is one of the
// places the search looks in.
class WorkDirTest : public VfsTest {
protected:
    void SetUp() override
    {
        // Must come first: it sets m_root, which dir() needs, and saves the old current directory
        // before the next line changes it.
        VfsTest::SetUp();
        fs::current_path(dir("current"));
    }

    // Restarts g_resources as if the program had been started with these arguments and returns
    // whether the search found the marker. A successful search also changes the current directory,
    // which the next call then starts from.
    bool discover(const std::vector<std::string>& arguments, const std::string& marker = "init.lua")
    {
        // g_resources is still running here, from SetUp or from an earlier call, so it is shut
        // down before the new init.
        g_resources.terminate();
        std::vector<std::string> all = {programPath()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        g_resources.init(programPath(), all, "wynclient");
        return g_resources.discoverWorkDir(marker);
    }
};

TEST_F(WorkDirTest, OptionAndCurrentDirectoryComeFirst)
{
    // Has no trailing slash, unlike the results of dir(), so the first case also shows that the
    // work directory gains one.
    const std::string option = (m_root / "option").string();
    // Called only to create the folder, which must exist even in the cases where it holds no
    // marker.
    dir("option");
    struct Case {
        const char* name;
        std::vector<std::string> markers;
        std::vector<std::string> arguments;
        std::string expected; // empty: found nowhere
    };
    // The first --work-dir decides even when it is empty or its folder holds no marker; a second
    // one is not tried. A relative option keeps its spelling: "../option" from m_root/current
    // gives "m_root/current/../option/".
    const Case cases[] = {
        {"option over current", {"option", "current"}, {"--work-dir=" + option}, option + "/"},
        {"slash kept", {"option"}, {"--work-dir=" + option + "/"}, option + "/"},
        {"relative to the current directory", {"option"}, {"--work-dir=../option"}, dir("current") + "../option/"},
        {"empty option counts as none", {"option", "current"}, {"--work-dir=", "--work-dir=" + option}, dir("current")},
        {"later options ignored",
         {"option", "current"},
         {"--work-dir=" + dir("x"), "--work-dir=" + option},
         dir("current")},
        {"option without the marker", {"current"}, {"--work-dir=" + option}, dir("current")},
        {"nowhere", {}, {"--work-dir=" + option}, ""},
    };
    // The last case also needs the program's own folders to be without an init.lua, since the
    // search goes on to them.
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the markers of the previous case. Removing a file that is not there is no error,
        // so the first round passes too.
        for(const char* folder : {"option", "current"})
            fs::remove(m_root / folder / "init.lua");
        for(const std::string& folder : c.markers)
            put(folder + "/init.lua", "-- marker");
        // The previous case may have made the option folder current, which would change both the
        // fallback and the meaning of a relative option.
        fs::current_path(m_root / "current");

        EXPECT_EQ(discover(c.arguments), !c.expected.empty());

        // A failed search leaves the work directory empty and the current directory where it was.
        EXPECT_EQ(g_resources.getWorkDir(), c.expected);
        // The work directory becomes the current directory and the root of the virtual file system.
        EXPECT_TRUE(fs::equivalent(fs::current_path(), c.expected.empty() ? dir("current") : c.expected));
        EXPECT_EQ(g_resources.fileExists("/init.lua"), !c.expected.empty());
    }
}

// Puts the marker in all three fallback places at once and deletes the winner after each search,
// so that each round uncovers the next place in order.
TEST_F(WorkDirTest, FallsBackToProgramFolders)
{
    // Markers with a name of their own, so that other tests searching the program's folders see nothing.
    const std::string marker = "korin-probe-" + std::to_string(getpid()) + ".lua";
    const fs::path base = g_resources.getBaseDir();
    ASSERT_FALSE(base.empty());
    const fs::path share = base / "../share/wynclient";
    // Asked before the folder is made, since afterwards the answer would be the same in both
    // cases.
    const bool madeShare = !fs::exists(share);
    fs::create_directories(share);
    const fs::path places[] = {base / marker, base / ".." / marker, share / marker};
    for(const fs::path& place : places)
        std::ofstream(place) << "-- marker";

    std::vector<std::string> found;
    for(const fs::path& place : places) {
        // A failed EXPECT lets the loop go on, so the markers are still deleted from the program's
        // real folders.
        EXPECT_TRUE(discover({}, marker));
        found.push_back(g_resources.getWorkDir());
        fs::remove(place);
    }
    if(madeShare)
        fs::remove_all(base / "../share");

    const std::string baseDir = base.string();
    // The places are joined as text with ".." left in: a base of "/x/bin/" gives "/x/bin/",
    // "/x/bin/../" and "/x/bin/../share/wynclient/".
    EXPECT_EQ(found, (std::vector<std::string>{baseDir, baseDir + "../", baseDir + "../share/wynclient/"}));
    EXPECT_FALSE(discover({}, marker));
}

TEST_F(WorkDirTest, NamesEveryPlaceItLookedAndTheOptionWhenNoneHoldsTheMarker)
{
    const std::string option = dir("option");
    // Captures from before the restart inside discover, so the single line expected below means
    // that terminate and init add none of their own.
    LogCapture log;

    ASSERT_FALSE(discover({"--work-dir=" + option}));

    const std::string baseDir = g_resources.getBaseDir();
    ASSERT_EQ(log.lines().size(), 1u);
    // The places appear in the order they are searched: option, current directory, program folder,
    // its parent, then the share folder.
    EXPECT_EQ(log.lines()[0], "ERROR: No work directory: none of '" + option + "', '" + dir("current") + "', '" +
                                  baseDir + "', '" + baseDir + "../', '" + baseDir +
                                  "../share/wynclient/' holds init.lua. Start the program with --work-dir=<the "
                                  "folder that holds init.lua>.");
}

TEST_F(WorkDirTest, DevModeNeedsThePassText)
{
    struct Case {
        const char* name;
        std::string content;
        bool devMode;
    };
    // Line ends and spaces are dropped from the end only; a tab or a leading space spoils the
    // match. DevPass has 15 bytes, so 240 spaces fill it up to 255, "tail" starts just past the
    // limit, and what is left after trimming is the pass text.
    const Case cases[] = {
        {"plain", DevPass, true},
        {"line feed", DevPass + "\n", true},
        {"carriage return and line feed", DevPass + "\r\n", true},
        {"trailing spaces", DevPass + "   ", true},
        {"only the first 255 bytes count", DevPass + std::string(255 - DevPass.size(), ' ') + "tail", true},
        {"trailing tab", DevPass + "\t", false},
        {"leading space", " " + DevPass, false},
        {"other text", "developer", false},
        {"empty", "", false},
    };
    put("current/init.lua", "-- marker");
    // The cases that fail follow those that succeed, so the first of them also shows that dev mode
    // does not outlast a restart.
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("current/dev.mode", c.content);
        // A new capture for each case, so that the count covers this search alone.
        LogCapture log;

        // The folder found is the one the process already stands in, so the current directory
        // needs no reset between cases.
        ASSERT_TRUE(discover({}));

        EXPECT_EQ(g_resources.isDevMode(), c.devMode);
        EXPECT_EQ(log.count("[ResourceManager] Dev mode active."), c.devMode ? 1 : 0);
    }
    // No file at all is a different input from the empty file of the last case, and must give the
    // same answer.
    fs::remove(m_root / "current/dev.mode");
    EXPECT_TRUE(discover({}));
    EXPECT_FALSE(g_resources.isDevMode());
}

class SearchPathTest : public VfsTest {};

TEST_F(SearchPathTest, FrontAndBackDecideWhichFileWins)
{
    put("a/same.txt", "a");
    put("b/same.txt", "b");
    put("c/same.txt", "c");

    // The second argument chooses the front (true) or the back (false). The list grows from [a] to
    // [b, a] to [b, a, c], and the first entry that holds a name wins.
    ASSERT_TRUE(g_resources.addSearchPath(dir("a"), false));
    ASSERT_TRUE(g_resources.addSearchPath(dir("b"), true));
    ASSERT_TRUE(g_resources.addSearchPath(dir("c"), false));

    EXPECT_EQ(g_resources.getSearchPaths(), (std::deque<std::string>{dir("b"), dir("a"), dir("c")}));
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "b");

    EXPECT_TRUE(g_resources.removeSearchPath(dir("b")));
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "a");
    EXPECT_EQ(g_resources.getSearchPaths(), (std::deque<std::string>{dir("a"), dir("c")}));
    // The entry is already gone, so a second removal reports false. The folder on the next line
    // was never created, and adding it is refused.
    EXPECT_FALSE(g_resources.removeSearchPath(dir("b")));
    EXPECT_FALSE(g_resources.addSearchPath(dir("a") + "missing", true));
}

TEST_F(SearchPathTest, RelativeNameMountsBelowARecordedEntry)
{
    put("game/mods/mod.txt", "mod");
    // This folder holds no "mods", so the relative name below can only be found under the recorded
    // entry.
    fs::current_path(dir("elsewhere"));
    ASSERT_TRUE(g_resources.addSearchPath(dir("game"), false));

    ASSERT_TRUE(g_resources.addSearchPath("mods", true));

    // The name is recorded as the full path it was found at, without a trailing slash, because it
    // is the entry "game/" with "mods" joined on.
    EXPECT_EQ(g_resources.getSearchPaths(), (std::deque<std::string>{dir("game") + "mods", dir("game")}));
    EXPECT_EQ(g_resources.readFileContents("/mod.txt"), "mod");
}

TEST_F(SearchPathTest, WorkDirUnmountsThoughNotRecorded)
{
    put("work/init.lua", "-- marker");
    g_resources.terminate();
    g_resources.init(programPath(), {programPath(), "--work-dir=" + dir("work")}, "wynclient");
    ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    // discoverWorkDir mounts the work directory but does not list it, so an empty list does not
    // mean that nothing is mounted.
    EXPECT_TRUE(g_resources.getSearchPaths().empty());

    EXPECT_TRUE(g_resources.removeSearchPath(dir("work")));

    EXPECT_FALSE(g_resources.fileExists("/init.lua"));
}

// Two good packages share a file name, one archive has another extension and one package is
// unreadable. The bad one must cost a log line, not the packages after it.
TEST_F(SearchPathTest, PackagesJoinTheFrontInListingOrder)
{
    put("one/same.txt", "one");
    put("one/only-one.txt", "1");
    put("two/same.txt", "two");
    zip("game/packages/one.pak", "one");
    zip("game/packages/two.pak", "two");
    zip("game/packages/skipped.zip", "one");
    put("game/packages/broken.pak", "not an archive");
    put("game/same.txt", "loose");
    ASSERT_TRUE(g_resources.addSearchPath(dir("game"), false));
    LogCapture log;

    g_resources.searchAndAddPackages("/packages", ".pak");

    // The order of the listing is not fixed, so the expected search path is built from the listing
    // itself. If it names one.pak before two.pak, the result is [one.pak, two.pak, game].
    const std::list<std::string> listed = g_resources.listDirectoryFiles("/packages");
    std::vector<std::string> packages;
    for(const std::string& name : listed)
        if(name != "broken.pak" && name.ends_with(".pak"))
            packages.push_back(dir("game/packages") + name);
    std::deque<std::string> expected(packages.begin(), packages.end());
    expected.push_back(dir("game"));
    EXPECT_EQ(g_resources.getSearchPaths(), expected);
    // The first package listed wins, and the packages all come before the game folder, so its
    // loose copy is never the one read.
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), packages.front().ends_with("one.pak") ? "one" : "two");
    // Readable wherever one.pak stands in the order, since no other mounted entry holds this name.
    EXPECT_EQ(g_resources.readFileContents("/only-one.txt"), "1");
    // Searches for the start of the message only, leaving the reason after the colon open.
    EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                            [&](const std::string& line) {
                                return line.find("Unable to read package '" + dir("game/packages") + "broken.pak': ") !=
                                       std::string::npos;
                            }),
              1);
}

// Each test starts with a discovered work directory that holds four user files, an unrelated file
// and the marker.
class WriteDirTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        // Each file contains its own name, so a moved copy can be checked by its content.
        for(const char* name : {"config.krml", "config.krml.tmp", "minimap.krmm", "minimap.krmm.tmp", "other.txt"})
            put(std::string("work/") + name, name);
        put("work/init.lua", "-- marker");
        g_resources.terminate();
        g_resources.init(programPath(), {programPath(), "--work-dir=" + dir("work")}, "wynclient");
        EXPECT_TRUE(g_resources.discoverWorkDir("init.lua"));
    }

    // Names in the backups folder of "user", sorted because directory iteration has no set order.
    // Iterating a missing folder would throw, so that case gives an empty list.
    std::vector<std::string> backups() const
    {
        std::vector<std::string> names;
        if(fs::exists(m_root / "user/backups"))
            for(const auto& entry : fs::directory_iterator(m_root / "user/backups"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(WriteDirTest, MovesStrayUserFilesIntoBackups)
{
    LogCapture log;

    ASSERT_TRUE(g_resources.setWriteDir(dir("user")));

    const std::vector<std::string> moved = backups();
    ASSERT_EQ(moved.size(), 4u);
    for(const char* name : {"config.krml", "config.krml.tmp", "minimap.krmm", "minimap.krmm.tmp"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(exists(std::string("work/") + name));
        // Named outside the rotating backups of the file, which begin with its own name.
        const auto copy = std::find_if(moved.begin(), moved.end(), [&](const std::string& backup) {
            // The ".2" keeps config.krml from matching the copy of config.krml.tmp, whose name
            // goes on with ".tmp" at that point.
            return backup.starts_with("stray." + std::string(name) + ".2");
        });
        // Must stop the test on failure, since the next line reads through the iterator.
        ASSERT_NE(copy, moved.end());
        EXPECT_EQ(read("user/backups/" + *copy), name);
    }
    EXPECT_TRUE(exists("work/other.txt"));
    EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                            [](const std::string& line) { return line.find("moved stray") != std::string::npos; }),
              4);
    EXPECT_EQ(g_resources.getWriteDir(), dir("user"));
    EXPECT_EQ(g_resources.getCurrentWriteDir(), dir("user"));
    // Setting the write directory also mounts and lists it, so files written there can be read
    // back.
    EXPECT_EQ(g_resources.getSearchPaths(), std::deque<std::string>{dir("user")});
}

TEST_F(WriteDirTest, KeepsUserFilesWhenWriteDirIsTheWorkDir)
{
    fs::create_directory_symlink(m_root / "work", m_root / "link");
    const std::string work = g_resources.getWorkDir();
    // Five spellings of one folder: as recorded, without the slash, through "./", through
    // "../work" and through a symbolic link. Comparing the path text would take four of them for
    // another folder and move the files away.
    const std::string spellings[] = {
        work, work.substr(0, work.size() - 1), work + "./", work + "../work", (m_root / "link").string(),
    };
    for(const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        ASSERT_TRUE(g_resources.setWriteDir(spelling));
        EXPECT_TRUE(exists("work/config.krml"));
        EXPECT_TRUE(exists("work/minimap.krmm.tmp"));
    }
    EXPECT_TRUE(backups().empty());
}

TEST_F(WriteDirTest, NewWriteDirReplacesTheOldInTheSearchPath)
{
    ASSERT_TRUE(g_resources.addSearchPath(dir("base"), false));
    ASSERT_TRUE(g_resources.setWriteDir(dir("first")));
    ASSERT_TRUE(g_resources.setWriteDir(dir("second")));

    // The second call takes "first" out again and adds its own folder at the back, while "base"
    // keeps its place.
    EXPECT_EQ(g_resources.getSearchPaths(), (std::deque<std::string>{dir("base"), dir("second")}));
}

TEST_F(WriteDirTest, RefusedDirectoryChangesNothing)
{
    ASSERT_TRUE(g_resources.setWriteDir(dir("user")));
    // Starts after the successful call, whose lines about moved strays would otherwise upset the
    // count below.
    LogCapture log;

    // The folder below "user" is never created, and neither call makes it; both refuse and keep
    // the old directory.
    EXPECT_FALSE(g_resources.setWriteDir(dir("user") + "missing"));
    EXPECT_FALSE(g_resources.setWriteDir_v2(dir("user") + "missing"));

    EXPECT_EQ(g_resources.getWriteDir(), dir("user"));
    EXPECT_EQ(g_resources.getCurrentWriteDir(), dir("user"));
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.lines()[0].find("Unable to set write directory '" + dir("user") + "missing': ") !=
                std::string::npos);
    EXPECT_TRUE(log.lines()[1].find("setWriteDir_v2() -> Unable to set write directory") != std::string::npos);
}

TEST_F(WriteDirTest, SecondWayOnlySwitchesTheWriteDirectory)
{
    ASSERT_TRUE(g_resources.setWriteDir(dir("user")));

    ASSERT_TRUE(g_resources.setWriteDir_v2(dir("saves")));

    EXPECT_EQ(g_resources.getWriteDir(), dir("saves"));
    EXPECT_EQ(g_resources.getCurrentWriteDir(), dir("saves"));
    // Only the writing side has moved: "user" stays mounted and "saves" is not added to the search
    // path.
    EXPECT_EQ(g_resources.getSearchPaths(), std::deque<std::string>{dir("user")});
}

TEST_F(WriteDirTest, UserWriteDirFollowsTheDataFolderRules)
{
    ScopedEnv home("HOME");
    ScopedEnv dataHome("XDG_DATA_HOME");
    // Keeps the fallback below m_root, so that the test does not touch the data folder of the user
    // running it.
    setenv("HOME", (m_root / "home").string().c_str(), 1);
    struct Case {
        const char* name;
        const char* dataHome; // nullptr: unset
        std::string expected;
    };
    // The last two cases expect the same folder, so the third round also covers a folder that
    // already exists.
    const Case cases[] = {
        {"data home", "data/home", (m_root / "data/home/wynclient").string()},
        {"unset", nullptr, (m_root / "home/.local/share/wynclient").string()},
        {"relative data home is ignored", "relative", (m_root / "home/.local/share/wynclient").string()},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if(!c.dataHome)
            unsetenv("XDG_DATA_HOME");
        else if(std::string(c.dataHome) == "relative")
            setenv("XDG_DATA_HOME", "relative/path", 1);
        else
            setenv("XDG_DATA_HOME", (m_root / c.dataHome).string().c_str(), 1);

        ASSERT_TRUE(g_resources.setupUserWriteDir("wynclient"));

        EXPECT_EQ(g_resources.getWriteDir(), c.expected);
        struct stat info {};
        ASSERT_EQ(stat(c.expected.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions, which must let in the
        // owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Strays go to the new write directory's backups.
        EXPECT_TRUE(exists("work/other.txt"));
    }
    EXPECT_FALSE(exists("work/config.krml"));
}

TEST_F(WriteDirTest, UserWriteDirFailsWhereNothingCanBeMade)
{
    ScopedEnv dataHome("XDG_DATA_HOME");
    // A regular file cannot have a folder below it, so creating "blocked/wynclient" fails whatever
    // rights the test runs with.
    put("blocked", "a file where the folder should be");
    setenv("XDG_DATA_HOME", (m_root / "blocked").string().c_str(), 1);
    LogCapture log;

    EXPECT_FALSE(g_resources.setupUserWriteDir("wynclient"));

    EXPECT_EQ(g_resources.getWriteDir(), "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].find("Unable to create write directory '" + (m_root / "blocked").string() +
                                    "/wynclient': ") != std::string::npos);
}

class PathNamesTest : public VfsTest {};

TEST_F(PathNamesTest, ResolvesAgainstTheRunningScript)
{
    struct Case {
        const char* scriptFolder; // nullptr: no script runs
        std::string path;
        std::string expected;
    };
    // Paths with a leading slash ignore the script folder, and others are joined to it. Pairs of
    // slashes are then replaced in a single pass: "m" and "a///b" give "/m/a///b", where one pair
    // shrinks and "/m/a//b" remains.
    const Case cases[] = {
        {"modules/game", "/data/x.png", "/data/x.png"},
        {"modules/game", "x.png", "/modules/game/x.png"},
        {nullptr, "x.png", "/x.png"},
        {"", "x.png", "/x.png"},
        {nullptr, "//x//y", "/x/y"},
        {"", "/x//y", "/x/y"},
        {"m", "a///b", "/m/a//b"},
        {"", "x//y", "/x/y"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // An empty folder name and no provider at all are separate inputs with the same result.
        // Passing nullptr also removes the provider of the previous case.
        if(c.scriptFolder)
            runInScriptFolder(c.scriptFolder);
        else
            g_resources.setScriptFolderProvider(nullptr);
        EXPECT_EQ(g_resources.resolvePath(c.path), c.expected);
    }
}

TEST_F(PathNamesTest, FileTypesAreWholeExtensions)
{
    EXPECT_TRUE(g_resources.isFileType("a.lua", "lua"));
    EXPECT_TRUE(g_resources.isFileType("init.lua", "lua"));
    EXPECT_FALSE(g_resources.isFileType("alua", "lua"));
    EXPECT_FALSE(g_resources.isFileType("a.lua.bak", "lua"));
    EXPECT_EQ(g_resources.guessFilePath("a.lua", "lua"), "a.lua");
    EXPECT_EQ(g_resources.guessFilePath("a", "lua"), "a.lua");
    // Without the dot the ending does not count as an extension, so it is added even to a name
    // that ends in the same letters.
    EXPECT_EQ(g_resources.guessFilePath("alua", "lua"), "alua.lua");
}

TEST_F(PathNamesTest, RealPlacesBehindVirtualNames)
{
    put("game/modules/game/x.png", "png");
    put("pack/inside.png", "png");
    zip("game/pack.zip", "pack");
    ASSERT_TRUE(g_resources.addSearchPath(dir("game"), false));
    // The "pack" folder itself is not mounted, so inside.png can only come from this archive.
    ASSERT_TRUE(g_resources.addSearchPath(dir("game") + "pack.zip", false));
    runInScriptFolder("modules/game");

    // The name is resolved against the script folder first. The answer is the mounted entry that
    // holds the file, here the game folder and further down the archive, not the file's own
    // folder.
    EXPECT_EQ(g_resources.getRealDir("x.png"), dir("game"));
    EXPECT_EQ(g_resources.getRealDir("/missing.png"), "");
    EXPECT_EQ(g_resources.getRealDir("/inside.png"), dir("game") + "pack.zip");
    EXPECT_EQ(g_resources.getRealPath("x.png"), (m_root / "game/modules/game/x.png").string());

    const int64_t time = g_resources.getFileTime("x.png");
    EXPECT_NE(time, 0);
    EXPECT_EQ(time, g_platform.getFileModificationTime(dir("game/modules/game") + "x.png"));
    // A file inside an archive has no time of its own here and gives 0, which is why the loose
    // file's time is checked against 0 above.
    EXPECT_EQ(g_resources.getFileTime("/inside.png"), 0);
}

TEST_F(PathNamesTest, SystemFoldersEndWithASeparator)
{
    ScopedEnv home("HOME");
    // Set after SetUp has already run init, so getUserDir must look at HOME when called rather
    // than keep a value from the start.
    setenv("HOME", (m_root / "home").string().c_str(), 1);

    EXPECT_EQ(g_resources.getUserDir(), (m_root / "home").string() + "/");
    EXPECT_EQ(g_resources.getBaseDir(), fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

}
