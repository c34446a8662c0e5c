/*
 * Checks how an application reacts to close and exit requests when Lua callbacks answer, refuse or
 * fail. Each suite opens the global Lua state once and registers the application's functions,
 * while every test gets a new application object and reset callbacks. Tests install callbacks as
 * Lua source, call the C++ object, then read its stopping flag and Lua globals back.
 */
#include <framework/app/application.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

namespace {
class TestApplication : public Application {
public:
    void run() override {}
    void resetStopping() { m_stopping.store(false); }
};

void runLua(const std::string& code)
{
    // A failing chunk records a fatal failure but returns only from this helper; the calling test
    // goes on.
    lua_State* L = g_lua.getLuaState();
    ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
}

int luaGlobalInt(const char* name)
{
    lua_State* L = g_lua.getLuaState();
    lua_getglobal(L, name);
    // A missing or non-numeric global reads as 0. The pop below keeps the shared Lua stack
    // balanced.
    const int value = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
}

class ApplicationLuaTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_lua.init();
        Application::registerLuaFunctions();
    }
    static void TearDownTestSuite() { g_lua.terminate(); }

    // Globals outlive a test, so the counter and both callbacks are set anew each time.
    void SetUp() override { runLua("exits = 0; g_app.onClose = nil; g_app.onExit = function() exits = exits + 1 end"); }

    TestApplication m_app;
};

struct CloseCase {
    const char* onClose;
    bool keepsRunning;
};

// Found by GoogleTest to name a failing case by its Lua source.
void PrintTo(const CloseCase& closeCase, std::ostream* out)
{
    *out << (closeCase.onClose ? closeCase.onClose : "no onClose");
}

class CloseRequestTest : public ApplicationLuaTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRequestTest, ExitsUnlessOnCloseTakesTheRequestOver)
{
    if(GetParam().onClose)
        runLua(std::string("g_app.onClose = ") + GetParam().onClose);

    m_app.close();

    EXPECT_EQ(m_app.isStopping(), !GetParam().keepsRunning);
    EXPECT_EQ(luaGlobalInt("exits"), GetParam().keepsRunning ? 0 : 1);
}

// Only a returned true keeps the application running; false, no result and an error all let the
// exit proceed.
INSTANTIATE_TEST_SUITE_P(Callbacks, CloseRequestTest,
                         testing::Values(CloseCase{nullptr, false}, CloseCase{"function() return true end", true},
                                         CloseCase{"function() return false end", false},
                                         CloseCase{"function() end", false},
                                         CloseCase{"function() error('broken') end", false}));

TEST_F(ApplicationLuaTest, ExitStopsWhateverOnExitDoes)
{
    for(const char* onExit : {"function() return true end", "function() error('broken') end"}) {
        // Without the reset, the second callback would pass on the flag left by the first.
        m_app.resetStopping();
        runLua(std::string("g_app.onExit = ") + onExit);
        m_app.exit();
        EXPECT_TRUE(m_app.isStopping()) << onExit;
    }
}

TEST_F(ApplicationLuaTest, LuaReadsAndWritesTheApplicationThroughItsTable)
{
    // These are globals because the next chunk, compiled separately, reads them.
    runLua("g_app.setClientRev(1234); os_name = g_app.getOs(); name = g_app.getName()");
    runLua("ok = os_name == 'linux' and name == 'application' and g_app.getClientRev() == 1234 and "
           "g_app.getStartupOptions() == '' and not g_app.isRunning()");
    lua_State* L = g_lua.getLuaState();
    lua_getglobal(L, "ok");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

TEST(Application, NamesItsOwnExecutable)
{
    // The expected name is this test program's own, so renaming its build target means changing it
    // here.
    EXPECT_EQ(Application::getExecutableName(), "korin_app_tests");
}
}
