/*
 * Runs the module manager over small work directories, from finding descriptors through automatic
 * loading to unloading and reloading everything. The manager's module list is the state behind
 * most checks: a load moves a module to the front and an unload moves it to the back, so walking
 * from the front takes dependents down before what they depend on. Hooks and scripts write to the
 * Lua table events through note, which gives the order in which code really ran. A test that wants
 * only the later part of that record replaces the table first.
 */
#include "moduletest.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class ModuleManagerTest : public ModuleTest {
protected:
    // Six modules: widgets (priority 50) needs base (100), so base loads first; game (200) pulls in the
    // non-autoloaded extras after itself; sand runs sandboxed; broken fails in its script.
    void writeWorkDir()
    {
        writeFile("/init.lua", "");
        writeModule("base", "autoload: true\nautoload-priority: 100\n"
                            "@onLoad: note('base+')\n@onUnload: note('base-')");
        // A plain script name is looked up in the module's own folder, while one with a leading
        // slash starts at the root, so this module also runs a script stored under base.
        writeModule("widgets", "autoload: true\nautoload-priority: 50\ndependencies: [ base ]\n"
                               "scripts: [ widgets, /base/shared ]\n@onUnload: note('widgets-')");
        writeFile("/widgets/widgets.lua", "note('widgets+')");
        writeFile("/base/shared.lua", "note('shared+')");
        writeModule("broken", "autoload: true\nautoload-priority: 120\nscripts: [ broken ]");
        // The note before the error proves that the script was started and that the failure comes
        // from running it.
        writeFile("/broken/broken.lua", "note('broken?') error('boom')");
        // Both hooks need the sandboxed secret, so they fail if they run in the main globals or
        // after the sandbox is emptied.
        writeModule("sand", "autoload: true\nautoload-priority: 150\nsandboxed: true\ndependencies: [ base ]\n"
                            "scripts: [ sand ]\n@onLoad: note('sand+' .. secret)\n@onUnload: note('sand-' .. secret)");
        writeFile("/sand/sand.lua", "secret = 7");
        writeModule("game", "autoload: true\nautoload-priority: 200\ndependencies: [ widgets ]\n"
                            "load-later: [ extras ]\n@onLoad: note('game+')\n@onUnload: note('game-')");
        writeModule("extras", "@onLoad: note('extras+')\n@onUnload: note('extras-')");
    }
};

TEST_F(ModuleManagerTest, LoadsWorkDirectoryInOrderAndUnloadsInReverse)
{
    writeWorkDir();
    g_modules.discoverModules();
    ASSERT_EQ(g_modules.getModules().size(), 6u);

    g_modules.autoLoadModules(9999);
    // Widgets comes up first with 50 and pulls in base, so base has nothing left to do at its own
    // turn at 100. Broken fails at 120 without stopping sand at 150 and game at 200, and extras
    // follows only once game has finished.
    EXPECT_EQ(events(), "base+ widgets+ shared+ broken? sand+7 game+ extras+");
    // The latest load stands in front. Broken never finished loading, so it was never moved
    // forward and ends up last.
    EXPECT_EQ(moduleOrder(), "extras game sand widgets base broken");
    EXPECT_FALSE(g_modules.getModule("broken")->isLoaded());
    EXPECT_EQ(evalString("secret"), "nil");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], StartsWith("ERROR: Unable to load module 'broken': "));
    EXPECT_THAT(errors()[0], HasSubstr("boom"));

    // Drops the events of the loading phase, so the next check sees the unload hooks alone.
    g_lua.runBuffer("events = {}", "@test");
    g_modules.unloadModules();
    EXPECT_EQ(events(), "extras- game- sand-7 widgets- base-");
    // Each unloaded module goes to the back in turn: extras first, then game, sand, widgets and
    // base. Broken is not unloaded, so it drifts to the front.
    EXPECT_EQ(moduleOrder(), "broken extras game sand widgets base");
    for(const ModulePtr& module : g_modules.getModules())
        EXPECT_FALSE(module->isLoaded()) << module->getName();
}

TEST_F(ModuleManagerTest, DiscoversOnlyDescriptorsOneFolderBelowRoot)
{
    writeModule("one", "");
    // Three near misses: a descriptor directly in the root, one two folders down, and one whose
    // extension merely starts like the right one. They are passed over silently, without an error.
    writeFile("/top.krmod", "Module\n  name: top");
    writeFile("/a/b/deep.krmod", "Module\n  name: deep");
    writeFile("/two/two.krmodx", "Module\n  name: two");
    g_modules.discoverModules();
    EXPECT_EQ(moduleOrder(), "one");
    EXPECT_TRUE(errors().empty());
}

TEST_F(ModuleManagerTest, AutoLoadsByPriorityUpToTheLimit)
{
    writeModule("late", "autoload: true\nautoload-priority: 100\n@onLoad: note('late')");
    writeModule("first", "autoload: true\nautoload-priority: 50\n@onLoad: note('first')");
    writeModule("second", "autoload: true\nautoload-priority: 50\n@onLoad: note('second')");
    // The low priority would put this module first, so only the autoload flag keeps it out.
    writeModule("manual", "autoload: false\nautoload-priority: 1\n@onLoad: note('manual')");
    g_modules.discoverModules();
    // Equal priorities keep the discovery order, which is the order the modules were listed in.
    std::vector<std::string> fifties;
    // The order has to be read before anything loads, since loading reorders the list.
    for(const ModulePtr& module : g_modules.getModules())
        if(module->getAutoLoadPriority() == 50)
            fifties.push_back(module->getName());
    ASSERT_EQ(fifties.size(), 2u);

    // The limit is inclusive: 60 covers both modules at 50, and the later call with 100 takes in
    // the one at exactly 100. That call does not run the first two again.
    g_modules.autoLoadModules(60);
    EXPECT_EQ(events(), fifties[0] + " " + fifties[1]);
    g_modules.autoLoadModules(100);
    EXPECT_EQ(events(), fifties[0] + " " + fifties[1] + " late");
    EXPECT_FALSE(g_modules.getModule("manual")->isLoaded());
}

TEST_F(ModuleManagerTest, RediscoveryKeepsOneModulePerNameAndExtendsItsLists)
{
    writeModule("twice", "scripts: [ twice ]");
    writeFile("/twice/twice.lua", "note('run')");
    g_modules.discoverModules();
    const ModulePtr module = g_modules.getModule("twice");
    // The second pass finds the same name and adds to the existing module. Its script list becomes
    // twice, twice, so a single load runs the script two times.
    g_modules.discoverModules();
    EXPECT_EQ(g_modules.getModules().size(), 1u);
    EXPECT_EQ(g_modules.getModule("twice"), module);
    ASSERT_TRUE(module->load());
    EXPECT_EQ(events(), "run run");
}

TEST_F(ModuleManagerTest, SameNameInTwoFoldersAppendsScriptsAndQueuesTwice)
{
    writeFile("/a/a.krmod", "Module\n  name: shared\n  autoload: true\n  autoload-priority: 10\n  "
                            "description: first\n  scripts: [ a ]");
    writeFile("/a/a.lua", "note('a')");
    writeFile("/b/b.krmod", "Module\n  name: shared\n  autoload: true\n  autoload-priority: 20\n  scripts: [ b ]");
    writeFile("/b/b.lua", "note('b')");
    // The listing order of the root decides which descriptor comes first.
    const ModulePtr first = g_modules.discoverModule("/a/a.krmod");
    ASSERT_TRUE(first);
    EXPECT_EQ(g_modules.discoverModule("/b/b.krmod"), first);
    // Single values come from the latest descriptor, and a field it lacks falls back to the
    // default: "first" is lost to "none", and the priority goes from 10 to 20. The script lists
    // are joined instead.
    EXPECT_EQ(first->getDescription(), "none");
    EXPECT_EQ(first->getAutoLoadPriority(), 20);

    // Without a clean start the pass below would add both scripts a second time.
    g_modules.clear();
    g_modules.discoverModules();
    g_modules.autoLoadModules(20);
    const std::string ran = events();
    // Either folder may be listed first, so both orders are accepted. Each script runs once, even
    // though the limit of 20 covers both priorities.
    EXPECT_TRUE(ran == "a b" || ran == "b a") << ran;
    EXPECT_EQ(g_modules.getModules().size(), 1u);
}

TEST_F(ModuleManagerTest, RejectsBadDescriptorsWithTheirReason)
{
    struct Case {
        const char* name;
        std::string descriptor;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"nameless", "Module\n  description: no name",
         "KRML error in '/nameless/nameless.krmod:1': "
         "child node with tag 'name' not found"},
        {"rootless", "Thing\n  name: rootless",
         "KRML error in '/rootless/rootless.krmod': "
         "child node with tag 'Module' not found"},
        {"badprio", "Module\n  name: badprio\n  autoload-priority: high",
         "failed to cast node value 'high' of key 'autoload-priority': expected a whole number"},
        {"badflag", "Module\n  name: badflag\n  sandboxed: maybe",
         "failed to cast node value 'maybe' of key 'sandboxed': expected true or false"},
        {"unparsable", "Module\n   name: odd", "must indent every 2 spaces"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("/") + c.name + "/" + c.name + ".krmod";
        // Written as a plain file because these cases need control over the header, the name line
        // and the indentation, such as the three spaces in the last one.
        writeFile(file, c.descriptor);
        const std::size_t before = errors().size();
        EXPECT_FALSE(g_modules.discoverModule(file));
        // One error per rejected file, counted from the total before it because the log spans all
        // cases. The check has to stop here on a mismatch, as the next lines read the last entry.
        ASSERT_EQ(errors().size(), before + 1);
        EXPECT_THAT(errors().back(), StartsWith("ERROR: Unable to discover module from file '" + file + "': "));
        EXPECT_THAT(errors().back(), HasSubstr(c.reason));
    }
    // Nothing may stay registered, not even for descriptors whose name was valid and whose error
    // came in a later field.
    EXPECT_TRUE(g_modules.getModules().empty());

    // A null value counts as absent.
    writeModule("nullprio", "autoload-priority: ~");
    const ModulePtr module = discover("nullprio");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->getAutoLoadPriority(), 9999);
}

TEST_F(ModuleManagerTest, ReloadsDependenciesBeforeDependents)
{
    writeModule("solo", "@onLoad: note('solo+')\n@onUnload: note('solo-')");
    writeModule("lib", "@onLoad: note('lib+')\n@onUnload: note('lib-')");
    writeModule("app", "dependencies: [ lib ]\n@onLoad: note('app+')\n@onUnload: note('app-')");
    writeModule("pinned", "reloadable: false\ndependencies: [ core ]\n@onUnload: note('pinned-')");
    writeModule("core", "@onUnload: note('core-')");
    for(const char* name : {"solo", "lib", "app", "pinned", "core"})
        ASSERT_TRUE(discover(name));
    // Loading app brings in lib, and loading pinned brings in core. From the front, the list is
    // then pinned, core, app, lib, solo.
    for(const char* name : {"solo", "app", "pinned"})
        ASSERT_TRUE(g_modules.getModule(name)->load());

    struct Case {
        const char* name;
        bool reloadLibByHand;
        const char* events;
    };
    // Independent modules keep their loading order; pinned stays, and so does core, which it holds.
    const Case cases[] = {
        {"usual order", false, "app- lib- solo- solo+ lib+ app+"},
        // lib now stands in front of app, which holds it through the first pass.
        {"lib in front of app", true, "app- solo- lib- lib+ solo+ app+"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if(c.reloadLibByHand)
            g_modules.getModule("lib")->reload();
        // Comes after the reload by hand, so the hooks it ran do not count.
        g_lua.runBuffer("events = {}", "@test");
        g_modules.reloadModules();
        EXPECT_EQ(events(), c.events);
        for(const ModulePtr& module : g_modules.getModules())
            EXPECT_TRUE(module->isLoaded()) << module->getName();
    }
}

TEST_F(ModuleManagerTest, EnsureModuleLoadedOfUnknownModuleIsFatal)
{
    // The fatal call runs in a child process, so nothing it changes in memory reaches this one.
    // The log file is what carries the message across, and its path has to be known on both sides.
    const std::string logFile = (m_dir / "fatal.log").string();
    EXPECT_EXIT(
        {
            g_logger.setLogFile(logFile);
            g_modules.ensureModuleLoaded("ghost");
        },
        testing::ExitedWithCode(255), "");
    std::ifstream in(logFile);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_THAT(log, HasSubstr("FATAL ERROR: Unable to load 'ghost' module"));

    writeModule("present", "@onLoad: note('present')");
    ASSERT_TRUE(discover("present"));
    // For a known module the call simply loads it and returns.
    g_modules.ensureModuleLoaded("present");
    EXPECT_EQ(events(), "present");
}

}
