/*
 * Exercises g_lua directly, with a state opened before each test and closed after it. Tests set up
 * Lua globals with runOrFail, act through g_lua, then read the outcome from the stack, from a
 * global or from the captured error log. Raw Lua API calls on L inspect the same state
 * independently of the wrapper. Many tests also check the stack height, because a value left
 * behind or popped in excess would shift the indexes used by later calls.
 */
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A plain Lua C function: the returned 1 tells Lua how many of the pushed values are results.
int answer(lua_State* L)
{
    lua_pushinteger(L, 42);
    return 1;
}

class LuaInterfaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_lua.init();
        // Read once per init: a test that terminates g_lua must not use L afterwards, as it still
        // points to the closed state.
        L = g_lua.getLuaState();
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& message, int64_t) {
            if(level == Fw::LogError)
                m_errors.push_back(message);
        });
    }

    void TearDown() override
    {
        g_logger.setOnLog(nullptr);
        g_lua.terminate();
    }

    // The leading @ marks the chunk name as a file name, so errors from this code begin with
    // "setup.lua:" and the line.
    void runOrFail(const std::string& code) { g_lua.runBuffer(code, "@setup.lua"); }

    // Runs code as a chunk of that name, as a script loaded from that file would be named.
    void runChunk(const std::string& code, const std::string& chunkName)
    {
        // A syntax error ends only this helper, not the calling test. A runtime error comes out of
        // safeCall below as an exception.
        ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str()), 0) << g_lua.popString();
        g_lua.safeCall(0, 0);
    }

    // Log lines reach the subscriber through the dispatcher.
    std::vector<std::string> loggedErrors()
    {
        // The list is returned as a copy and keeps growing, so a test that checks several cases
        // clears m_errors between them.
        g_dispatcher.poll();
        return m_errors;
    }

    std::string globalString(const char* name)
    {
        lua_getglobal(L, name);
        // Numbers pass lua_isstring and are converted to text. Any other type, or an unset global,
        // gives "". The text is copied before the pop, since Lua owns the pointer only as long as
        // the value is reachable.
        std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return value;
    }

    lua_State* L = nullptr;
    std::vector<std::string> m_errors;
};

TEST_F(LuaInterfaceTest, CallGlobalFieldReadsBooleanResultAndContainsFailures)
{
    runOrFail(R"(
        g_app = {
            yes = function() return true end,
            no = function() return false end,
            nothing = function() end,
            several = function() return true, false end,
            fails = function() error('broken') end,
            number = 5,
        }
        g_text = 'not a table'
    )");
    struct Case {
        const char* global;
        const char* field;
        bool result;
        const char* logged; // nullptr: nothing is logged
    };
    // The first result decides, so "several" gives true. An absent table, an absent field and a
    // global that is no table all give false silently; a field that exists but can't be called, or
    // that raises an error, is logged.
    const Case cases[] = {
        {"g_app", "yes", true, nullptr},
        {"g_app", "no", false, nullptr},
        {"g_app", "nothing", false, nullptr},
        {"g_app", "several", true, nullptr},
        {"g_app", "missing", false, nullptr},
        {"g_none", "yes", false, nullptr},
        {"g_text", "yes", false, nullptr},
        {"g_app", "fails", false, "ERROR: protected lua call failed: LUA ERROR:\n"},
        {"g_app", "number", false, "ERROR: protected lua call failed: LUA ERROR: attempt to call a non function value"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(std::string(c.global) + "." + c.field);
        m_errors.clear();

        EXPECT_EQ(g_lua.callGlobalField(c.global, c.field), c.result);

        // The stack must be balanced on the failing paths too.
        EXPECT_EQ(lua_gettop(L), 0);
        const auto errors = loggedErrors();
        if(!c.logged) {
            EXPECT_TRUE(errors.empty());
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with(c.logged)) << errors[0];
        EXPECT_NE(errors[0].find("stack traceback:"), std::string::npos) << errors[0];
    }
}

TEST_F(LuaInterfaceTest, FailingCallbackLogsTheLuaMessage)
{
    runOrFail("g_app = { onClose = function() error('broken close') end }");

    EXPECT_FALSE(g_lua.callGlobalField("g_app", "onClose"));

    // at() throws on an empty list, so a missing log line fails the test instead of reading out of
    // bounds.
    const std::string error = loggedErrors().at(0);
    EXPECT_NE(error.find("setup.lua:1: broken close"), std::string::npos) << error;
}

TEST_F(LuaInterfaceTest, RegistersNativeFunctionsKeepingExistingFields)
{
    runOrFail("g_app = { name = 'kept' }");

    // An existing global table is extended, so name survives next to answer; for g_new the table
    // is created.
    g_lua.registerGlobalTable("g_app", {{"answer", &answer}});
    g_lua.registerGlobalTable("g_new", {{"answer", &answer}});

    runOrFail("result = g_app.name .. ' ' .. g_app.answer() .. ' ' .. g_new.answer()");
    EXPECT_EQ(globalString("result"), "kept 42 42");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaInterfaceTest, CollectGarbageRunsFinalizers)
{
    // newproxy(true) makes a userdata with a metatable of its own, needed because Lua 5.1
    // semantics run __gc for userdata but not for tables. Clearing p drops the last reference.
    runOrFail("local p = newproxy(true)\ngetmetatable(p).__gc = function() collected = 'yes' end\np = nil");

    g_lua.collectGarbage();

    EXPECT_EQ(globalString("collected"), "yes");
}

TEST_F(LuaInterfaceTest, TerminateClosesStateOnce)
{
    g_lua.terminate();
    EXPECT_EQ(g_lua.getLuaState(), nullptr);
    // Closing a closed state has to be harmless: TearDown calls terminate once more after this
    // test.
    g_lua.terminate();
    EXPECT_EQ(g_lua.getLuaState(), nullptr);
}

TEST_F(LuaInterfaceTest, InitOpensLibrariesAndTheRootClass)
{
    // 12 and 10 share only bit 8, hence the 8. The two nils show that require returns the JSON
    // module without creating a global for it.
    runOrFail(R"(
        local json = require('cjson_native')
        result = table.concat({
            type(bit32.band), tostring(bit32.band(12, 10)), json.encode({1, 2}), tostring(json.decode('[3]')[1]),
            type(cjson), type(cjson_native), type(jit), type(LuaObject.getUseCount), type(LuaObject.getClassName),
            type(LuaObject.getFieldsTable), type(LuaObject_fieldmethods), type(LuaObject_mt)}, ' ')
    )");

    EXPECT_EQ(globalString("result"), "function 8 [1,2] 3 nil nil table function function function table table");
}

TEST_F(LuaInterfaceTest, PopRemovesOnlyPositiveCounts)
{
    for(int i = 0; i < 5; ++i)
        g_lua.pushInteger(i);

    g_lua.pop(0);
    // A bare lua_pop with -3 would become lua_settop(L, 2) and cut the five values to two, so the
    // wrapper has to ignore such counts.
    g_lua.pop(-3);
    EXPECT_EQ(g_lua.getTop(), 5);
    // Removes 4 and 3, which leaves 2 on top.
    g_lua.pop(2);
    EXPECT_EQ(g_lua.getTop(), 3);
    EXPECT_EQ(g_lua.popInteger(), 2);
}

TEST_F(LuaInterfaceTest, StackConversionsFollowTheLuaApi)
{
    // The explicit length keeps the zero byte. toString doesn't pop, so this string stays at the
    // bottom until the final pop(2).
    g_lua.pushString(std::string("a\0b", 3));
    EXPECT_EQ(g_lua.toString(), std::string("a\0b", 3));
    // 2^32 + 5 doesn't fit in 32 bits; the upper part is dropped and 5 remains.
    g_lua.pushNumber(4294967296.0 + 5);
    EXPECT_EQ(g_lua.popInteger(), 5); // the low 32 bits
    // Lua treats text that reads as a number as one, so isNumber accepts it.
    g_lua.pushCString("12");
    EXPECT_TRUE(g_lua.isNumber());
    EXPECT_EQ(g_lua.popNumber(), 12.0);
    g_lua.newTable();
    EXPECT_EQ(g_lua.toCString(), nullptr);
    // A failed conversion still removes the value, which keeps the pop methods balanced whatever
    // the type.
    EXPECT_EQ(g_lua.popString(), "");
    g_lua.pushLightUserdata(this);
    EXPECT_TRUE(g_lua.isUserdata());
    EXPECT_FALSE(g_lua.isObject());
    EXPECT_FALSE(g_lua.popObject());
    g_lua.pushInteger(3);
    EXPECT_STREQ(g_lua.typeName(), "number");
    EXPECT_EQ(g_lua.popUserdata(), nullptr);
    // Lua returns 1 here when the pushed thread is the main one.
    EXPECT_EQ(g_lua.pushThread(), 1);
    g_lua.pop(2);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, GetGlobalFieldAlwaysPushesOneValue)
{
    runOrFail("g_game = { name = 'game' }");
    struct Case {
        const char* global;
        const char* field;
        const char* value;
    };
    const Case cases[] = {{"g_game", "name", "game"}, {"g_game", "missing", ""}, {"g_none", "name", ""}};
    for(const Case& c : cases) {
        SCOPED_TRACE(std::string(c.global) + "." + c.field);

        g_lua.getGlobalField(c.global, c.field);

        // The table must not stay below the field, and a missing table must still push nil, so
        // callers can pop exactly one value without checking.
        EXPECT_EQ(g_lua.getTop(), 1);
        EXPECT_EQ(std::string(c.value).empty(), g_lua.isNil());
        EXPECT_EQ(g_lua.popString(), c.value);
    }
}

TEST_F(LuaInterfaceTest, UnrefIgnoresNegativeReferencesAndClosedState)
{
    g_lua.pushString("held");
    const int ref = g_lua.ref();
    g_lua.pushNil();
    // A nil takes up no slot and gets a negative constant, so passing that constant to unref must
    // release nothing.
    EXPECT_EQ(g_lua.ref(), LUA_REFNIL);

    g_lua.unref(-1);
    g_lua.getRef(ref);
    EXPECT_EQ(g_lua.popString(), "held");
    g_lua.unref(ref);
    g_lua.getRef(ref);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();

    g_lua.terminate();
    // Holders of a reference can outlive the state, so releasing one after terminate must do
    // nothing.
    g_lua.unref(ref);
    g_lua.init();
}

TEST_F(LuaInterfaceTest, WeakReferencesForgetCollectedValues)
{
    runOrFail("kept = function() end");
    // The global keeps this function alive through the collection, while the table made next has
    // no other holder once weakRef has taken it off the stack.
    g_lua.getGlobal("kept");
    const int keptId = g_lua.weakRef();
    g_lua.newTable();
    const int droppedId = g_lua.weakRef();
    EXPECT_EQ(keptId, 1);
    EXPECT_EQ(droppedId, 2);

    g_lua.collectGarbage();

    g_lua.getWeakRef(keptId);
    EXPECT_TRUE(g_lua.isFunction());
    g_lua.getWeakRef(droppedId);
    EXPECT_TRUE(g_lua.isNil());
    // An id that was not handed out gives nil, just like a collected value.
    g_lua.getWeakRef(99);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop(3);
}

TEST_F(LuaInterfaceTest, ClearTableEmptiesTheTableInPlace)
{
    runOrFail("full = { 1, 2, 3, a = 'x', b = 'y' }");
    // A value below the table shows whether clearTable disturbs the rest of the stack.
    g_lua.pushInteger(0);
    g_lua.getGlobal("full");

    g_lua.clearTable(-1);

    EXPECT_EQ(g_lua.getTop(), 2);
    // A nil key starts a traversal. On an empty table next pops that key and pushes nothing.
    g_lua.pushNil();
    EXPECT_FALSE(g_lua.next(-2));
    // Looks through the global to prove that the same table was emptied, not replaced by a new
    // one.
    runOrFail("result = tostring(next(full))");
    EXPECT_EQ(globalString("result"), "nil");
}

TEST_F(LuaInterfaceTest, SourcePathIsTheFolderOfTheCallingScript)
{
    g_lua.registerGlobalFunction("whereAmI", [](LuaInterface* lua) {
        lua->pushString(lua->getCurrentSourcePath());
        return 1;
    });
    struct Case {
        const char* chunkName;
        const char* path;
    };
    // The path is cut before the last slash, so "/init.lua" gives "", while a name without a slash
    // is returned whole. A colon ends the path earlier: "/modules/a:b/c.lua" gives "/modules/a". A
    // chunk name that starts with = is not a file and gives "".
    const Case cases[] = {
        {"@/modules/a/b.lua", "/modules/a"},   {"@/init.lua", ""}, {"@c.lua", "c.lua"},
        {"@/modules/a:b/c.lua", "/modules/a"}, {"=stdin", ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.chunkName);

        runChunk("path = whereAmI()", c.chunkName);

        EXPECT_EQ(globalString("path"), c.path);
    }
    // With no script running there is no caller to take a path from.
    EXPECT_EQ(g_lua.getCurrentSourcePath(), "");
}

TEST_F(LuaInterfaceTest, SandboxReadsGlobalsAndKeepsItsAssignments)
{
    runOrFail("g_game = 'the game'");
    const int sandbox = g_lua.newSandboxEnv();

    // A chunk takes its environment when it is loaded, so the switch has to come before runChunk.
    g_lua.setGlobalEnvironment(sandbox);
    runChunk("seen = type(print) .. ' ' .. g_game", "@sandboxed.lua");
    // Restored before the check, because globalString reads through the current global environment
    // and would otherwise find the sandbox's own value.
    g_lua.setGlobalEnvironment(g_lua.getGlobalEnvironment());

    EXPECT_EQ(globalString("seen"), "");
    g_lua.getRef(sandbox);
    // Reads from the sandbox table on top of the stack and leaves it there, so it needs the
    // separate pop at the end.
    g_lua.getField("seen");
    EXPECT_EQ(g_lua.popString(), "function the game");
    g_lua.pop();
}

TEST_F(LuaInterfaceTest, CollectGarbageCalledFromAFinalizerReturnsAtOnce)
{
    g_lua.registerGlobalFunction("collectNow", [](LuaInterface* lua) {
        lua->collectGarbage();
        return 0;
    });
    // The flag is set after the nested collectNow call, so "yes" proves that the inner collection
    // returned and the finalizer ran to its end.
    runOrFail(
        "local p = newproxy(true)\ngetmetatable(p).__gc = function() collectNow() collected = 'yes' end\np = nil");

    g_lua.collectGarbage();

    EXPECT_EQ(globalString("collected"), "yes");
}

}
