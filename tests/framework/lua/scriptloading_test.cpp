/*
 * Runs scripts from a temporary folder through the engine's loaders and checks how names are
 * resolved, what errors say and which Lua state and environment the code runs in. A test writes
 * encrypted scripts to disk, runs one by its virtual path and reads the outcome from Lua globals
 * the script has set. Errors take another way: the logger's subscriber collects them in m_errors,
 * and loggedErrors() polls the dispatcher before handing them out. The last tests skip the files
 * and compile text directly, where the height of the Lua stack is part of the result.
 */
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// A real Lua state over a temporary folder mounted as the root of the virtual file system, holding scripts
// stored as shipped: encrypted behind a 20-byte prefix.
class ScriptLoadingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The random number gives concurrent or aborted runs separate folders, so leftover scripts
        // do not mix.
        m_dir = std::filesystem::temp_directory_path() / ("korin-scripts-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
        g_resources.init("korin");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.string(), true));
        // Relative script names are resolved against the path this returns, which is that of the
        // script currently running.
        g_resources.setScriptFolderProvider([] { return g_lua.getCurrentSourcePath(); });
        g_lua.init();
        // The callback captures this fixture and writes to its member, so it has to be removed
        // before the fixture goes away. Levels other than error are ignored.
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& message, int64_t) {
            if(level == Fw::LogError)
                m_errors.push_back(message);
        });
    }

    void TearDown() override
    {
        g_logger.setOnLog(nullptr);
        g_lua.terminate();
        g_resources.setScriptFolderProvider(nullptr);
        g_resources.terminate();
        // Comes last, once the virtual file system that has the folder mounted is shut down.
        std::filesystem::remove_all(m_dir);
    }

    // path is virtual ("/m/a.lua").
    void writeStored(const std::string& path, const std::string& bytes)
    {
        // The leading slash has to go: joining a path with an absolute one would discard m_dir.
        // "/m/a.lua" becomes m/a.lua inside the temporary folder.
        const std::filesystem::path file = m_dir / path.substr(1);
        std::filesystem::create_directories(file.parent_path());
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before a script is run. Binary mode keeps encrypted bytes from being changed as line
        // ends.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    void writeScript(const std::string& path, const std::string& code)
    {
        // The filler takes the place of the 20-byte prefix and is encrypted together with the
        // code.
        writeStored(path, g_crypt.__encrypt(std::string(20, '#') + code));
    }
    void runScript(const std::string& path, const std::string& code)
    {
        writeScript(path, code);
        // The assertion leaves this helper but not the calling test, which goes on after a
        // failure. The logged error is fetched only when the assertion fails.
        ASSERT_TRUE(g_lua.safeRunScript(path)) << loggedErrors().at(0);
    }

    std::string global(const std::string& name)
    {
        g_lua.getGlobal(name);
        return g_lua.popString();
    }

    // Log lines reach the subscriber through the dispatcher.
    std::vector<std::string> loggedErrors()
    {
        // The result is a copy and the collected lines stay, so a test that counts errors per case
        // has to clear m_errors itself.
        g_dispatcher.poll();
        return m_errors;
    }

    std::filesystem::path m_dir;
    std::vector<std::string> m_errors;
};

TEST_F(ScriptLoadingTest, RunsRootScriptUnderItsVirtualPath)
{
    // The script records its own chunk name. It is started as "init.lua" without a slash, yet the
    // name has to be the full virtual path behind an "@".
    writeScript("/init.lua", "source = debug.getinfo(1, 'S').source");

    EXPECT_TRUE(g_lua.safeRunScript("init.lua"));

    EXPECT_EQ(global("source"), "@/init.lua");
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_TRUE(loggedErrors().empty());
}

TEST_F(ScriptLoadingTest, FailingScriptsReturnFalseAndLogTheError)
{
    // Describes a file and the text its failure must contain. The encrypted flag chooses between a
    // proper script and raw bytes written as they are.
    struct Case {
        const char* name;
        const char* stored; // nullptr: the file does not exist
        bool encrypted;
        const char* expected;
    };
    const Case cases[] = {
        {"missing", nullptr, false, "unable to open file '/missing.lua'"},
        // Too short to hold the prefix of an encrypted file.
        {"short.lua", "tiny", false, ""},
        {"syntax.lua", "x = = 1", true, "LUA ERROR: /syntax.lua:1: unexpected symbol near '='"},
        {"runtime.lua", "local function inner() error('boom') end\ninner()", true, "/runtime.lua:1: boom"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Errors of the previous case would otherwise be counted in the check for exactly one.
        m_errors.clear();
        // The missing case passes both branches and writes nothing. It also has no extension, and
        // the expected text shows that ".lua" is added to the name.
        if(c.stored && c.encrypted)
            writeScript(std::string("/") + c.name, c.stored);
        else if(c.stored)
            writeStored(std::string("/") + c.name, c.stored);

        EXPECT_FALSE(g_lua.safeRunScript(c.name));

        const auto errors = loggedErrors();
        ASSERT_EQ(errors.size(), 1u);
        // The message repeats the name as it was passed in, while the details after it use the
        // resolved virtual path.
        EXPECT_TRUE(errors[0].starts_with(std::string("ERROR: Failed to load script '") + c.name + "': ")) << errors[0];
        EXPECT_NE(errors[0].find(c.expected), std::string::npos) << errors[0];
        EXPECT_EQ(g_lua.getTop(), 0);
    }
}

TEST_F(ScriptLoadingTest, RuntimeErrorCarriesOneTracebackNamingTheFunction)
{
    writeScript("/deep.lua", "local function inner() error('boom') end\ninner()");

    EXPECT_FALSE(g_lua.safeRunScript("/deep.lua"));

    const std::string error = loggedErrors().at(0);
    EXPECT_NE(error.find("in function 'inner'"), std::string::npos) << error;
    // The first and the last occurrence are at the same position, so the traceback has not been
    // appended a second time on the error's way out.
    EXPECT_EQ(error.find("stack traceback:"), error.rfind("stack traceback:")) << error;
}

TEST_F(ScriptLoadingTest, DofileResolvesNamesAgainstTheFolderOfTheScriptCallingIt)
{
    const std::string reportSource = "return debug.getinfo(1, 'S').source";
    writeScript("/modules/a/c.lua", reportSource);
    writeScript("/x/y.lua", reportSource);
    // Not a tail call: that would drop this script's frame before dofile looks for its caller.
    writeScript("/modules/a/sub/n.lua", "local source = dofile('m')\nreturn source");
    writeScript("/modules/a/sub/m.lua", reportSource);
    // A decoy: n.lua lies in the sub folder, so its dofile('m') has to pick sub/m.lua. Resolving
    // against b.lua, the script started first, would load this one.
    writeScript("/modules/a/m.lua", "return 'resolved against the first script'");

    // The four calls cover a name without extension, an absolute path, a name with extension and a
    // script in a subfolder that loads a neighbour of its own.
    runScript("/modules/a/b.lua", "result = table.concat({dofile('c'), dofile('/x/y.lua'), dofile('c.lua'), "
                                  "dofile('sub/n')}, ' ')");

    EXPECT_EQ(global("result"), "@/modules/a/c.lua @/x/y.lua @/modules/a/c.lua @/modules/a/sub/m.lua");
}

TEST_F(ScriptLoadingTest, DofileReturnsEveryResultAndLoadfileDoesNotRun)
{
    // ran counts executions, which tells compiling from running. The nil in the middle checks that
    // results after it are not lost.
    writeScript("/m/values.lua", "ran = (ran or 0) + 1\nreturn 1, nil, 'three'");

    // dofile runs the file once and gives 3 results, nil included. loadfile leaves ran at 1, kept
    // in before, and calling the chunk raises it to 2.
    runScript("/m/main.lua", R"(
        local count = select('#', dofile('values'))
        local chunk = loadfile('values')
        local before = ran
        local _, second, third = chunk()
        result = table.concat({count, before, tostring(second), third, ran}, ' ')
    )");

    EXPECT_EQ(global("result"), "3 1 nil three 2");
}

TEST_F(ScriptLoadingTest, LoaderFailuresBecomeLuaErrorsWithTheirText)
{
    writeScript("/m/boom.lua", "error('boom')");
    writeScript("/m/broken.lua", "x = = 1");
    // A folder of its own keeps dofiles from meeting the other scripts of this test.
    writeScript("/m/bad/broken.lua", "x = = 1");
    struct Case {
        const char* call;
        const char* messageStart;
    };
    const Case cases[] = {
        {"loadfile('nope')", "unable to open file '/m/nope.lua'"},
        {"dofile('nope')", "unable to open file '/m/nope.lua'"},
        {"loadfile('broken')", "LUA ERROR: /m/broken.lua:1: unexpected symbol near '='"},
        {"dofiles('/m/bad')", "LUA ERROR: /m/bad/broken.lua:1: unexpected symbol near '='"},
        // A runtime error of the script travels on unchanged.
        {"dofile('boom')", "/m/boom.lua:1: boom"},
    };
    // Remembered to check that an error leaving a C++ loader puts the current Lua state back. The
    // callback depth below must return to 0 for the same reason.
    lua_State* const mainState = g_lua.getLuaState();
    for(const Case& c : cases) {
        SCOPED_TRACE(c.call);

        // The script is rewritten for every case. pcall catches the loader's error inside Lua, so
        // the script itself succeeds and runScript does not report a failure.
        runScript("/m/main.lua", std::string("ok, message = pcall(function() return ") + c.call + " end)");

        EXPECT_EQ(global("ok"), "");
        const std::string message = global("message");
        EXPECT_TRUE(message.starts_with(c.messageStart)) << message;
        EXPECT_EQ(g_lua.getLuaState(), mainState);
        EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
    }
    // The global still holds the text of the last case. Here it is compared whole, which shows
    // that dofile adds neither a prefix nor a traceback.
    EXPECT_EQ(global("message"), "/m/boom.lua:1: boom");
}

TEST_F(ScriptLoadingTest, LoadsOnTheCoroutineThatCalls)
{
    writeScript("/m/value.lua", "return 42");

    // The loaders are called on a coroutine, so their results and errors belong on its stack and
    // not on the main one. The failing call comes first to show that later loads still work after
    // it.
    runScript("/m/main.lua", R"(
        local co = coroutine.create(function()
            local ok = pcall(dofile, 'nope')
            return dofile('value'), ok, loadfile('value')()
        end)
        local _, value, ok, again = coroutine.resume(co)
        result = table.concat({value, tostring(ok), again}, ' ')
    )");

    EXPECT_EQ(global("result"), "42 false 42");
    // The failed dofile left its C++ callback through an error, and that way out has to lower the
    // depth too.
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
}

TEST_F(ScriptLoadingTest, RequireAsksTheProgramsSearcherAfterTheEngines)
{
    // The dot is part of the file name here: 'sub.mod' is found as sub.mod.lua beside the script
    // that requires it, not as mod.lua in a folder named sub.
    writeScript("/modules/a/sub.mod.lua", "return { source = debug.getinfo(1, 'S').source }");

    // Requiring 'sub.mod' twice must give the same table, so the module is loaded once.
    // 'cjson_native' has no script here and has to come from another searcher.
    runScript("/modules/a/init.lua", R"(
        local mod = require('sub.mod')
        local json = require('cjson_native')
        local ok, message = pcall(require, 'absent')
        result = table.concat({mod.source, tostring(require('sub.mod') == mod), json.encode({1}), tostring(ok)}, ' ')
        missing = message
    )");

    EXPECT_EQ(global("result"), "@/modules/a/sub.mod.lua true [1] false");
    const std::string missing = global("missing");
    // The searcher's text has to begin on a new indented line, since require joins the reports of
    // its searchers into one message.
    EXPECT_NE(missing.find("\n\tunable to open file '/modules/a/absent.lua'"), std::string::npos) << missing;
}

TEST_F(ScriptLoadingTest, DofilesRunsTheScriptsOfAFolder)
{
    // Cutting the five characters of "/m/d/" leaves the path below the folder, so
    // "/m/d/e/twin.lua" records "e/twin.lua". The text file holds the same kind of code and would
    // show up in ran if it were run.
    for(const char* name : {"/m/d/one.lua", "/m/d/two.lua", "/m/d/c.txt", "/m/d/e/twin.lua", "/m/d/e/six.lua"})
        writeScript(name, std::string("ran[#ran + 1] = '") + std::string(name).substr(5) + "'");
    struct Case {
        const char* call;
        const char* ran;
    };
    // The second argument of dofiles turns on subfolders and the third filters by name: 'tw' gives
    // two.lua, and with subfolders twin.lua as well.
    const Case cases[] = {
        {"dofiles('/m/d')", "one.lua two.lua"},
        {"dofiles('d')", "one.lua two.lua"},
        {"dofiles('/m/d', true)", "e/six.lua e/twin.lua one.lua two.lua"},
        {"dofiles('/m/d', false, 'tw')", "two.lua"},
        {"dofiles('/m/d', true, 'tw')", "e/twin.lua two.lua"},
        // Only the entry's own name counts, not its path.
        {"dofiles('/m/d', true, 'm')", ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.call);

        // ran starts empty for every case and is sorted before the comparison, so the test does
        // not depend on the order in which the folder is listed.
        runScript("/m/main.lua",
                  std::string("ran = {}\n") + c.call + "\ntable.sort(ran)\nresult = table.concat(ran, ' ')");

        EXPECT_EQ(global("result"), c.ran);
    }
}

TEST_F(ScriptLoadingTest, ScriptsLoadedInASandboxKeepTheirGlobalsThere)
{
    writeScript("/inner.lua", "inner = outer");
    // outer is set before the nested dofile, and inner.lua copies it. The value "set" therefore
    // arrives only if both scripts share one environment.
    writeScript("/outer.lua", "outer = 'set'\ndofile('inner')");
    const int sandbox = g_lua.newSandboxEnv();

    g_lua.setGlobalEnvironment(sandbox);
    const bool ran = g_lua.safeRunScript("/outer.lua");
    // The normal environment is restored before the first assertion, so a failure cannot leave the
    // sandbox active for teardown.
    g_lua.setGlobalEnvironment(g_lua.getGlobalEnvironment());

    ASSERT_TRUE(ran);
    EXPECT_EQ(global("inner"), "");
    // Pushes the sandbox table, and getField puts the value above it. popString takes the value,
    // and the last pop removes the table.
    g_lua.getRef(sandbox);
    g_lua.getField("inner");
    EXPECT_EQ(g_lua.popString(), "set");
    g_lua.pop();
}

TEST_F(ScriptLoadingTest, LoadFunctionCompilesHandlersAndClearsItsScratchGlobal)
{
    g_lua.runBuffer("widget = { hide = function(self) self.hidden = 'yes' end }", "@setup.lua");

    // Text that is a plain statement is wrapped into a function with a self parameter. The widget
    // pushed next becomes that argument.
    g_lua.loadFunction("self:hide()");
    g_lua.getGlobal("widget");
    g_lua.safeCall(1, 0);
    // Text that already is a function expression gives that function itself, so its two parameters
    // receive 2 and 3.
    g_lua.loadFunction("function(a, b) return a + b end");
    g_lua.pushInteger(2);
    g_lua.pushInteger(3);
    g_lua.safeCall(2, 1);
    g_lua.loadFunction("");

    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    // Results come off in reverse order. The sum 2 + 3 = 5 has been lying below the value of the
    // last load.
    EXPECT_EQ(g_lua.popInteger(), 5);
    EXPECT_EQ(g_lua.getTop(), 0);
    g_lua.getGlobal("widget");
    g_lua.getField("hidden");
    EXPECT_EQ(g_lua.popString(), "yes");
    g_lua.pop();
    g_lua.getGlobal("__func");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

TEST_F(ScriptLoadingTest, LoadFunctionWithASyntaxErrorThrowsAndKeepsTheScratchGlobal)
{
    // Puts a value into the scratch global first. As compiling fails before anything is assigned
    // to it, the value must still be there afterwards.
    g_lua.runBuffer("__func = 'kept'", "@setup.lua");

    EXPECT_THROW(g_lua.loadFunction("self:(", "@style.krml"), LuaException);

    EXPECT_EQ(global("__func"), "kept");
}

TEST_F(ScriptLoadingTest, EvaluateExpressionPushesItsValue)
{
    struct Case {
        const char* expression;
        const char* value; // nullptr: nil
    };
    const Case cases[] = {{"1 + 2", "3"}, {"'a' .. 'b'", "ab"}, {"", nullptr}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.expression);

        g_lua.evaluateExpression(c.expression);

        // Exactly one value is on the stack per expression. popString below removes it, so the
        // next case begins with an empty stack again.
        ASSERT_EQ(g_lua.getTop(), 1);
        EXPECT_EQ(g_lua.isNil(), c.value == nullptr);
        EXPECT_EQ(g_lua.popString(), c.value ? c.value : "");
        EXPECT_EQ(global("__exp"), "");
    }
}

TEST_F(ScriptLoadingTest, LoadBufferNamesTheChunkAndRejectsSyntaxErrors)
{
    g_lua.loadBuffer("return debug.getinfo(1, 'S').source", "=style");
    // loadBuffer only compiles and leaves the function on the stack. This call runs it with no
    // arguments and keeps one result.
    g_lua.safeCall(0, 1);
    EXPECT_EQ(g_lua.popString(), "=style");

    EXPECT_THROW(g_lua.loadBuffer("x = = 1", "=style"), LuaException);
    // A buffer that does not compile must leave neither a function nor the error text behind.
    EXPECT_EQ(g_lua.getTop(), 0);
}

}
