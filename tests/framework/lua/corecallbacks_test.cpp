// Lua functions handed to the core's callback slots: the logger's subscriber and dispatcher events.
#include "luastatetest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

class CoreCallbacksTest : public LuaStateTest {
protected:
    // The value is popped before the callback is returned, so the callback can't depend on its
    // stack slot.
    template <typename F> F callbackFrom(const std::string& expression)
    {
        push(expression);
        F callback;
        EXPECT_TRUE(luavalue_cast(-1, callback));
        g_lua.pop(1);
        return callback;
    }

    void TearDown() override
    {
        // The subscriber goes first, then the poll lets due events run while the base fixture has
        // yet to tear down.
        g_logger.setOnLog(nullptr);
        g_dispatcher.poll();
        LuaStateTest::TearDown();
    }
};

TEST_F(CoreCallbacksTest, LuaFunctionSubscribesToTheLog)
{
    run("lines = {}");
    g_logger.setOnLog(callbackFrom<Logger::OnLogCallback>(
        "function(level, line, time) lines[#lines + 1] = level .. ':' .. line end"));
    g_logger.warning("from native");
    // Logging only queues the line; the Lua subscriber runs in the poll that follows.
    EXPECT_EQ(eval("#lines"), "0");
    g_dispatcher.poll();
    EXPECT_EQ(eval("lines"), "{1=\"2:WARNING: from native\"}");
}

TEST_F(CoreCallbacksTest, LuaFunctionsRunAsDispatcherEvents)
{
    run("order = ''");
    g_dispatcher.addEvent(callbackFrom<std::function<void()>>("function() order = order .. 'a' end"));
    // An event scheduled with no delay is already due and runs ahead of the plain event added
    // before it, hence "ba" from a single poll.
    g_dispatcher.scheduleEvent(callbackFrom<std::function<void()>>("function() order = order .. 'b' end"), 0);
    g_dispatcher.poll();
    EXPECT_EQ(eval("order"), "\"ba\"");
}

}
