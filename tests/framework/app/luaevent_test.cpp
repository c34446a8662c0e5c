#include <framework/app/application.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/scheduledevent.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <thread>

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

// Native code holds a Lua callback weakly; a script keeps it alive on the event itself.
class LuaEventFieldsTest : public LuaEventTest {
protected:
    void SetUp() override
    {
        m_now = 1'000'000'000;
        g_clock.set(m_now);
    }
    void TearDown() override
    {
        lua("watch = nil; kept = nil; ran = nil");
        g_dispatcher.poll();
        g_clock.update();
    }

    void advance(int64_t millis)
    {
        m_now += millis * 1000;
        g_clock.set(m_now);
    }

    // The event named by a Lua expression, as native code holds it.
    static EventPtr nativeEvent(const std::string& expression)
    {
        luaL_dostring(g_lua.getLuaState(), ("return " + expression).c_str());
        return g_lua.polymorphicPop<EventPtr>();
    }

    static std::string collectAndCheck(const std::string& expression)
    {
        g_lua.collectGarbage();
        return lua("return " + expression);
    }

    int64_t m_now = 0;
};

TEST_F(LuaEventFieldsTest, CallbackKeptOnTheEventRunsWithNoOtherLuaReference)
{
    const struct {
        const char* create;
        int delay;
        int runs; // polls due, each a delay apart
    } cases[] = {
        {"g_dispatcher.scheduleEvent(cb, 50)", 50, 1},
        {"g_dispatcher.addEvent(cb)", 0, 1},
        {"g_dispatcher.cycleEvent(cb, 50)", 50, 2},
    };
    for(const auto& [create, delay, runs] : cases) {
        // The script keeps the callback on the event and drops the event; only native code holds it now.
        lua(std::string("ran = 0; do local cb = function() ran = ran + 1 end; local e = ") + create +
            "; e._callback = cb; last = e end");
        const EventPtr event = nativeEvent("last");
        lua("last = nil");
        for(int run = 1; run <= runs; ++run) {
            g_lua.collectGarbage();
            if(delay > 0) {
                advance(delay - 1);
                g_dispatcher.poll();
                EXPECT_EQ(lua("return tostring(ran)"), std::to_string(run - 1)) << create;
                advance(1);
            }
            g_dispatcher.poll();
            EXPECT_EQ(lua("return tostring(ran)"), std::to_string(run)) << create;
        }
        event->cancel();
    }
}

TEST_F(LuaEventFieldsTest, OneNativeEventIsOneLuaObject)
{
    lua("kept = g_dispatcher.scheduleEvent(function() end, 5000); kept.tag = 'set through the first handle'");
    const EventPtr event = nativeEvent("kept");
    push_luavalue(event);
    g_lua.setGlobal("again");
    EXPECT_EQ(lua("return tostring(rawequal(kept, again)) .. ' ' .. again.tag"), "true set through the first handle");

    // With every Lua reference gone, the event still carries its fields to the next handle.
    lua("kept = nil; again = nil");
    g_lua.collectGarbage();
    push_luavalue(event);
    g_lua.setGlobal("kept");
    EXPECT_EQ(lua("return kept.tag"), "set through the first handle");
    event->cancel();
}

TEST_F(LuaEventFieldsTest, FinishedEventReleasesItsFields)
{
    // Lua keeps the event, so only its end can let the fields go.
    const struct {
        const char* create;
        const char* finish;
    } cases[] = {
        {"g_dispatcher.addEvent(function() end)", "poll"},
        {"g_dispatcher.addEvent(function() end)", "kept:cancel()"},
        {"g_dispatcher.scheduleEvent(function() end, 0)", "poll"},
        {"g_dispatcher.cycleEvent(function() end, 10)", "kept:cancel()"},
        {"g_dispatcher.addEvent(function() end)", "kept:execute()"},
    };
    for(const auto& [create, finish] : cases) {
        lua(std::string("kept = ") + create +
            "; kept.payload = {}; "
            "watch = setmetatable({kept.payload}, {__mode = 'v'})");
        EXPECT_EQ(collectAndCheck("tostring(watch[1] ~= nil)"), "true") << create;
        if(std::string(finish) == "poll")
            g_dispatcher.poll();
        else
            lua(finish);
        EXPECT_EQ(collectAndCheck("tostring(watch[1] == nil and kept.payload == nil)"), "true")
            << create << " / " << finish;
    }
}

TEST_F(LuaEventFieldsTest, EventCanceledOnAnotherThreadReleasesItsFieldsOnTheLogicThread)
{
    lua("kept = g_dispatcher.scheduleEvent(function() end, 5000); kept.payload = {}; "
        "watch = setmetatable({kept.payload}, {__mode = 'v'})");
    std::thread([event = nativeEvent("kept")] { event->cancel(); }).join();
    EXPECT_EQ(collectAndCheck("tostring(watch[1] ~= nil)"), "true");
    g_dispatcher.poll();
    EXPECT_EQ(collectAndCheck("tostring(watch[1] == nil)"), "true");
}

}

namespace {

// A module that unloads lets go of its functions; a cycle event left calling one ends with one report, instead of
// failing on every pass.
TEST_F(LuaEventFieldsTest, CycleEventWhoseFunctionWasCollectedEndsWithOneReport)
{
    std::vector<std::string> errors;
    g_logger.setOnLog([&](Fw::LogLevel level, const std::string& line, int64_t) {
        if(level == Fw::LogError)
            errors.push_back(line);
    });
    lua("do local function beat() end; orphan = g_dispatcher.cycleEvent(beat, 10) end");
    const EventPtr event = nativeEvent("orphan");
    lua("orphan = nil");
    g_lua.collectGarbage();
    for(int pass = 0; pass < 5; ++pass) {
        advance(20);
        g_dispatcher.poll();
    }
    g_dispatcher.poll();
    g_logger.setOnLog(nullptr);
    EXPECT_TRUE(event->isCanceled());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("attempt to call an expired lua function"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("Its event is canceled."), std::string::npos) << errors[0];
}

}
