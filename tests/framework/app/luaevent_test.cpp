#include <framework/app/application.h>
#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

namespace {

// Lua's handles on dispatcher events, driven from Lua on a real state and the real dispatcher. Callbacks are
// held weakly by native code, so each test keeps its own in a global, as scripts must.
class LuaEventTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_lua.init();
        Application::registerLuaFunctions();
    }
    static void TearDownTestSuite()
    {
        g_dispatcher.poll();
        g_lua.terminate();
    }

    // Runs the chunk and returns its result as text.
    static std::string lua(const std::string& code)
    {
        lua_State* L = g_lua.getLuaState();
        if(luaL_dostring(L, code.c_str()) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        std::string result = lua_isnil(L, -1) ? "nil" : luaL_checkstring(L, -1);
        lua_settop(L, 0);
        return result;
    }
};

TEST_F(LuaEventTest, AddedEventRunsItsLuaCallbackOnPoll)
{
    lua("runs = 0; onRun = function() runs = runs + 1 end; event = g_dispatcher.addEvent(onRun)");
    EXPECT_EQ(lua("return event:getClassName() .. ' ' .. tostring(event:isExecuted())"), "Event false");
    g_dispatcher.poll();
    EXPECT_EQ(lua("return tostring(event:isExecuted()) .. ' ' .. runs"), "true 1");
    // A second execute of a run event does nothing.
    lua("event:execute()");
    EXPECT_EQ(lua("return runs"), "1");
}

TEST_F(LuaEventTest, CanceledEventNeverRuns)
{
    lua("canceledRuns = 0; onCanceledRun = function() canceledRuns = canceledRuns + 1 end; "
        "event = g_dispatcher.addEvent(onCanceledRun, true)");
    lua("event:cancel()");
    g_dispatcher.poll();
    EXPECT_EQ(lua("return tostring(event:isCanceled()) .. ' ' .. tostring(event:isExecuted()) .. ' ' .. "
                  "canceledRuns"),
              "true false 0");
}

TEST_F(LuaEventTest, ScheduledEventAnswersItsTimingAndInheritsEvent)
{
    lua("fired = 0; onFire = function() fired = fired + 1 end; scheduled = g_dispatcher.scheduleEvent(onFire, 5000)");
    EXPECT_EQ(lua("return scheduled:getClassName() .. ' ' .. scheduled:delay() .. ' ' .. scheduled:maxCycles() .. "
                  "' ' .. scheduled:cyclesExecuted()"),
              "ScheduledEvent 5000 1 0");
    EXPECT_EQ(lua("local left = scheduled:remainingTicks(); return tostring(left > 0 and left <= 5000 and "
                  "scheduled:ticks() > 0)"),
              "true");
    // execute is the scheduled event's own: it counts the cycle and, the last one run, ends the event.
    lua("scheduled:execute()");
    EXPECT_EQ(lua("return fired .. ' ' .. scheduled:cyclesExecuted() .. ' ' .. tostring(scheduled:nextCycle()) .. "
                  "' ' .. tostring(scheduled:isExecuted())"),
              "1 1 false true");
    lua("scheduled:cancel()");
    EXPECT_EQ(lua("return tostring(scheduled:isCanceled())"), "true");
}

TEST_F(LuaEventTest, CycleEventRepeatsUntilCanceled)
{
    lua("cycles = 0; onCycle = function() cycles = cycles + 1 end; cycle = g_dispatcher.cycleEvent(onCycle, 5000)");
    lua("cycle:execute(); cycle:execute()");
    EXPECT_EQ(lua("return cycles .. ' ' .. cycle:maxCycles() .. ' ' .. tostring(cycle:nextCycle())"), "2 0 true");
    lua("cycle:cancel(); cycle:execute()");
    EXPECT_EQ(lua("return cycles .. ' ' .. tostring(cycle:nextCycle())"), "2 false");
}

TEST_F(LuaEventTest, MemberCalledOnNilRaises)
{
    EXPECT_NE(
        lua("ScheduledEvent.delay(nil)").find("failed to call a member function because the passed object is nil"),
        std::string::npos);
    // An Event handle is no ScheduledEvent.
    EXPECT_NE(lua("ScheduledEvent.delay(g_dispatcher.addEvent(function() end))").find("error: "), std::string::npos);
}

}
