/*
 * Takes modules from descriptor text through discovery and loading to unloading, and checks what
 * their Lua code did on the way. A test first writes descriptors and scripts, then discovers them,
 * because load-later entries and dependencies are looked up by name among the modules already
 * known. Scripts and hooks leave a trace with note, which events returns in the order it happened,
 * while failures are read from errors. Both records grow during a test, so checks inside a loop
 * compare against an earlier count.
 */
#include "moduletest.h"

#include <gmock/gmock.h>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

using ModuleLoadTest = ModuleTest;

TEST_F(ModuleLoadTest, ReadsDescriptorFieldsAndDefaults)
{
    writeModule("full", "description: \"A full one\"\nauthor: me\nwebsite: example\nversion: 1.2\nautoload: true\n"
                        "autoload-priority: 42\nreloadable: false\nsandboxed: true");
    // With no fields of its own, this module shows the defaults checked further down.
    writeModule("bare", "");
    const ModulePtr full = discover("full");
    const ModulePtr bare = discover("bare");
    ASSERT_TRUE(full && bare);
    EXPECT_EQ(full->getDescription(), "A full one");
    EXPECT_EQ(full->getAuthor(), "me");
    EXPECT_EQ(full->getWebsite(), "example");
    EXPECT_EQ(full->getVersion(), "1.2");
    EXPECT_TRUE(full->isAutoLoad());
    EXPECT_EQ(full->getAutoLoadPriority(), 42);
    EXPECT_FALSE(full->isReloadable());
    EXPECT_TRUE(full->isSandboxed());

    for(const std::string& text : {bare->getDescription(), bare->getAuthor(), bare->getWebsite(), bare->getVersion()})
        EXPECT_EQ(text, "none");
    EXPECT_FALSE(bare->isAutoLoad());
    EXPECT_EQ(bare->getAutoLoadPriority(), 9999);
    EXPECT_TRUE(bare->isReloadable());
    EXPECT_FALSE(bare->isSandboxed());
    // Discovery alone does not load a module or run its code.
    EXPECT_FALSE(bare->isLoaded());
}

TEST_F(ModuleLoadTest, LoadsOnceAndFollowsLoadLaterEntries)
{
    // The load-later list holds three cases: the module itself, which is already loaded by then
    // and does not run again; an unknown name, which is reported; and a real module, which still
    // gets its turn after that error.
    writeModule("main", "scripts: [ main ]\nload-later: [ main, ghost, later ]");
    writeFile("/main/main.lua", "note('main')");
    writeModule("later", "@onLoad: note('later')");
    ASSERT_TRUE(discover("main") && discover("later"));
    const ModulePtr module = g_modules.getModule("main");
    EXPECT_TRUE(module->load());
    // A second load succeeds without doing anything. If it ran again, the events would repeat and
    // the missing module would be reported twice.
    EXPECT_TRUE(module->load());
    EXPECT_EQ(events(), "main later");
    EXPECT_THAT(errors(), testing::ElementsAre("ERROR: Unable to find module 'ghost' required by 'main'"));
}

TEST_F(ModuleLoadTest, ReportsWhyALoadFails)
{
    struct Case {
        const char* name;
        std::vector<std::string> modules; // descriptor lines of m0, m1, ...
        std::vector<std::string> errors;  // expected starts of the logged errors, in order
    };
    // When a dependency fails, its own error is logged first and the dependent's follows, so the
    // longer cycle expects m1 before m0. For a script or hook only the common prefix is compared.
    const std::vector<Case> cases = {
        {"self dependency", {"dependencies: [ m0 ]"}, {"Unable to load module 'm0': cannot depend on itself"}},
        {"missing dependency",
         {"dependencies: [ ghost ]"},
         {"Unable to load module 'm0': dependency 'ghost' was not found"}},
        {"mutual dependency",
         {"dependencies: [ m1 ]", "dependencies: [ m0 ]"},
         {"Unable to load module 'm0': dependency 'm1' is recursively depending on itself"}},
        // m0 -> m1 -> m2 -> m1: the search from m0 ends, then m1's own load meets the cycle.
        {"cycle further down",
         {"dependencies: [ m1 ]", "dependencies: [ m2 ]", "dependencies: [ m1 ]"},
         {"Unable to load module 'm1': dependency 'm2' is recursively depending on itself",
          "Unable to load module 'm0': dependency 'm1' has failed to load"}},
        {"missing script", {"scripts: [ absent ]"}, {"Unable to load module 'm0': "}},
        {"failing hook", {"@onLoad: error('hook boom')"}, {"Unable to load module 'm0': "}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every descriptor must be accepted, even one that names a missing or circular dependency:
        // these are found at load time, not at discovery.
        for(std::size_t i = 0; i < c.modules.size(); ++i) {
            writeModule("m" + std::to_string(i), c.modules[i]);
            ASSERT_TRUE(discover("m" + std::to_string(i)));
        }
        // The log is not emptied between cases, so each case looks only at the entries added after
        // this count.
        const std::size_t before = errors().size();
        EXPECT_FALSE(g_modules.getModule("m0")->load());
        ASSERT_EQ(errors().size(), before + c.errors.size());
        for(std::size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_THAT(errors()[before + i], StartsWith("ERROR: " + c.errors[i]));
        for(const ModulePtr& module : g_modules.getModules())
            EXPECT_FALSE(module->isLoaded()) << module->getName();
        // A failed load must not stay in package.loaded, where a later require would take it for a
        // finished module.
        EXPECT_EQ(evalString("package.loaded.m0"), "nil");
        // The next case uses the name m0 again. Without this, rediscovery would add its
        // dependencies and scripts to the old module.
        g_modules.clear();
    }
    // Lua errors of a hook name the descriptor line that holds it.
    EXPECT_THAT(errors().back(), HasSubstr("/m0/m0.krmod:3:[@onLoad]:1: hook boom"));
}

TEST_F(ModuleLoadTest, SandboxKeepsGlobalsOutOfMainTable)
{
    // The load hook reads own, which the script sets, so it only works if scripts run before the
    // hook and both share one sandbox.
    writeModule("box", "sandboxed: true\nscripts: [ box ]\n@onLoad: hooked = own .. '+'\n"
                       "@onUnload: note('unload ' .. own)");
    writeFile("/box/box.lua", "own = 'mine' seen = shared note('script ' .. own)");
    // Has to be set before the load, since the script copies it into seen. The sandbox finds it by
    // falling back to the main globals.
    g_lua.runBuffer("shared = 'from main'", "@test");
    const ModulePtr module = discover("box");
    ASSERT_TRUE(module);
    ASSERT_TRUE(module->load());

    // Keeps the sandbox table by reference and also publishes it as the global box, so Lua
    // expressions can look inside it before and after the unload.
    module->getSandbox(&g_lua);
    const int box = g_lua.ref();
    g_lua.getRef(box);
    g_lua.setGlobal("box");
    // The raw access looks at the main table alone, past any metatable.
    EXPECT_EQ(evalString("rawget(_G, 'own')"), "nil");
    EXPECT_EQ(evalString("rawget(_G, 'hooked')"), "nil");
    EXPECT_EQ(evalString("box.own .. '|' .. box.seen .. '|' .. box.hooked"), "mine|from main|mine+");
    EXPECT_EQ(evalString("require('box') == box"), "true");
    // Code run after the load is back on the main globals.
    g_lua.runBuffer("after = 1", "@test");
    // A plain box.after would fall back to the main globals and find 1, so only the raw access
    // shows that the assignment went elsewhere.
    EXPECT_EQ(evalString("rawget(box, 'after')"), "nil");

    // The hook still prints own, so it runs before the sandbox is emptied.
    module->unload();
    EXPECT_EQ(events(), "script mine unload mine");
    EXPECT_EQ(evalString("next(box)"), "nil");
    EXPECT_EQ(evalString("package.loaded.box"), "nil");

    // The box reference still points to the old table. That it is filled again, and still finds
    // shared in the main globals, shows that the same sandbox is used for the new load.
    ASSERT_TRUE(module->load());
    EXPECT_EQ(evalString("box.own .. '|' .. box.seen"), "mine|from main");
    g_lua.unref(box);
}

TEST_F(ModuleLoadTest, FailedSandboxedLoadRestoresMainGlobals)
{
    writeModule("bad", "sandboxed: true\nscripts: [ bad ]");
    // The script assigns a global before it fails, so the error strikes while the sandbox is the
    // active environment. The next buffer has to write to the main table all the same.
    writeFile("/bad/bad.lua", "leaked = 1 error('stop')");
    const ModulePtr module = discover("bad");
    ASSERT_TRUE(module);
    EXPECT_FALSE(module->load());
    g_lua.runBuffer("after = 1", "@test");
    EXPECT_EQ(evalString("rawget(_G, 'after')"), "1");
    EXPECT_EQ(evalString("rawget(_G, 'leaked')"), "nil");
}

TEST_F(ModuleLoadTest, UnloadsDependencyWhenAskedDespiteDependents)
{
    writeModule("lib", "@onUnload: error('unload boom')");
    writeModule("app", "dependencies: [ lib ]");
    ASSERT_TRUE(discover("lib") && discover("app"));
    const ModulePtr lib = g_modules.getModule("lib");
    // Loading app pulls in lib first, and from then on lib counts as held by a loaded module.
    ASSERT_TRUE(g_modules.getModule("app")->load());
    EXPECT_TRUE(lib->isDependent());
    EXPECT_FALSE(lib->canUnload());
    EXPECT_FALSE(lib->canReload());
    EXPECT_TRUE(g_modules.getModule("app")->canUnload());

    // A direct unload does not ask canUnload. The hook's error is logged, yet the module still
    // ends up unloaded.
    lib->unload();
    EXPECT_FALSE(lib->isLoaded());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], StartsWith("ERROR: Unable to unload module 'lib': "));
    EXPECT_THAT(errors()[0], HasSubstr("unload boom"));
    // Loading put app in front of lib, and the unloaded lib belongs at the back, where it already
    // is.
    EXPECT_EQ(moduleOrder(), "app lib");
}

}
