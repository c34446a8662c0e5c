/*
 * Runs Lua callees through g_lua and checks what comes back: the count returned, the values left
 * on the stack, the exception text or the logged error. The fixture subscribes to the logger and
 * keeps error lines, which become readable once the dispatcher has been polled. Most table-driven
 * tests push a callee and its arguments, make the call, then drain the stack so that the next case
 * starts empty. safeCall reports a failure by throwing LuaException, while signalCall logs it and
 * pads the results with nil. The later tests cover the exception texts, errors raised by native
 * functions and the traceback level.
 */
#include "luastatetest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/util/stdext/exception.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The search resumes one character after the last match, so overlapping matches count: "aa" is
// found twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for(std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class LuaCallsTest : public LuaStateTest {
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        // The lambda holds this fixture's address, so TearDown has to unsubscribe before the
        // fixture is destroyed. Lines of other levels are dropped, which lets a test demand an
        // exact number of errors.
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& message, int64_t) {
            if(level == Fw::LogError)
                m_errors.push_back(message);
        });
    }

    void TearDown() override
    {
        g_logger.setOnLog(nullptr);
        LuaStateTest::TearDown();
    }

    // Log lines reach the subscriber through the dispatcher.
    std::vector<std::string> loggedErrors()
    {
        g_dispatcher.poll();
        // Handing the list over leaves m_errors empty, so a loop over cases sees just the errors
        // logged since its previous call.
        return std::exchange(m_errors, {});
    }

    // The values left on the stack, dumped bottom first, and popped.
    std::string popAll()
    {
        std::string values;
        // The loop ends only because dumpTop pops what it dumps. The top comes off first, so each
        // older value is put in front: with 1 below 2, the text grows from "2" to "1 2".
        while(g_lua.getTop() > 0)
            values = dumpTop() + (values.empty() ? "" : " ") + values;
        return values;
    }

    std::vector<std::string> m_errors;
};

TEST_F(LuaCallsTest, SafeCallLeavesTheAskedNumberOfResults)
{
    struct Case {
        const char* function;
        int numArgs;
        int numRets;
        int returned;
        const char* left;
    };
    // A fixed numRets trims or pads the results: three results asked as 2 leave "1 2", and none
    // asked as 2 leave two nils. With -1 all of them stay, so the argument 5 gives "5 10 15" and a
    // return value of 3.
    const Case cases[] = {
        {"function() return 1, 2, 3 end", 0, 2, 2, "1 2"},
        {"function() end", 0, 2, 2, "nil nil"},
        {"function(a) return a, a * 2, a * 3 end", 1, -1, 3, "5 10 15"},
        {"function(a, b) return b end", 2, 1, 1, "7"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.function);
        push(c.function);
        for(int i = 0; i < c.numArgs; ++i)
            g_lua.pushInteger(c.numArgs == 1 ? 5 : 7);

        EXPECT_EQ(g_lua.safeCall(c.numArgs, c.numRets), c.returned);

        // popAll drains the whole stack, so an argument or error handler left behind by safeCall
        // would show up in this text.
        EXPECT_EQ(popAll(), c.left);
    }
}

TEST_F(LuaCallsTest, SafeCallThrowsTheErrorWithOneTracebackAndEmptiesTheFrame)
{
    run("function fails() error('boom') end");
    g_lua.pushInteger(1); // pushed by the caller before the call: gone after a failure too
    g_lua.getGlobal("fails");

    try {
        g_lua.safeCall(0, 0);
        FAIL() << "no exception";
    } catch(const LuaException& e) {
        const std::string what = e.what();
        // The chunk was given no file name, so Lua names it by its source text in [string "..."],
        // followed by the line of the error.
        EXPECT_TRUE(
            what.starts_with("LUA ERROR:\n[string \"function fails() error('boom') end\"]:1: boom\nstack traceback:\n"))
            << what;
        // Guards against a second traceback being appended when the error is turned into the
        // exception.
        EXPECT_EQ(countOf(what, "stack traceback:"), 1u) << what;
    }
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaCallsTest, NativeErrorPassesThroughSafeCallWithItsOwnTraceback)
{
    // The C++ exception crosses the Lua frame of caller as a Lua error and comes out of safeCall
    // as a LuaException, its text prefixed with "C++ call failed: ".
    g_lua.registerGlobalFunction("explode", [](LuaInterface*) -> int { throw stdext::exception("boom"); });
    run("function caller() explode() end");
    g_lua.getGlobal("caller");

    try {
        g_lua.safeCall(0, 0);
        FAIL() << "no exception";
    } catch(const LuaException& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with("LUA ERROR:\nC++ call failed: boom\nstack traceback:\n")) << what;
        EXPECT_EQ(countOf(what, "stack traceback:"), 1u) << what;
    }
}

TEST_F(LuaCallsTest, SignalCallRaisesFunctionsAndHandlerTables)
{
    // Both helpers append their name and the argument count to calls, so "a1b1" means a ran before
    // b with one argument each. record returns its result, while silent returns no value at all,
    // which differs from returning nil.
    run(R"(
        calls = ''
        function record(name, result) return function(...) calls = calls .. name .. select('#', ...); return result end end
        function silent(name) return function(...) calls = calls .. name .. select('#', ...) end end
    )");
    struct Case {
        const char* callee;
        int numArgs;
        int numRets;
        int returned;
        const char* left;
        const char* calls;
    };
    // A nil callee counts as a call without results and is no error. In a handler table, a handler
    // returning true ends the round: b is not called in the fourth row. A false or missing result
    // lets the next handler run, and the last false is what remains. Asking a table for 2 results
    // gives two nils even though its handler returned true.
    const Case cases[] = {
        {"nil", 2, 1, 1, "nil", ""},
        {"nil", 0, -1, 0, "", ""},
        {"record('f', 9)", 1, -1, 1, "9", "f1"},
        {"{record('a', true), record('b', true)}", 1, 1, 1, "true", "a1"},
        {"{silent('a'), record('b', false)}", 1, 1, 1, "false", "a1b1"},
        {"{record('a', true)}", 2, 0, 0, "", "a2"},
        {"{record('a', true)}", 0, 2, 2, "nil nil", "a0"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.callee);
        run("calls = ''");
        push(c.callee);
        for(int i = 0; i < c.numArgs; ++i)
            g_lua.pushInteger(i);

        EXPECT_EQ(g_lua.signalCall(c.numArgs, c.numRets), c.returned);

        EXPECT_EQ(popAll(), c.left);
        // eval renders a Lua string with its quotes, so the expected text is wrapped in quotes as
        // well.
        EXPECT_EQ(eval("calls"), std::string("\"") + c.calls + "\"");
        EXPECT_TRUE(loggedErrors().empty());
    }
}

TEST_F(LuaCallsTest, SignalCallLogsFailuresAndCountsThemAsNoResults)
{
    struct Case {
        const char* callee;
        int numArgs;
        int numRets;
        const char* logged;
    };
    // Unlike safeCall, signalCall doesn't trim surplus results: two values where 1 was asked are
    // logged as a failure. A bad entry in a handler table and a callee that is itself no function
    // give slightly different messages.
    const Case cases[] = {
        {"{5}", 0, 0, "attempt to call a non function\nstack traceback:\n"},
        {"function() return 1, 2 end", 0, 1, "function call didn't return the expected number of results\n"},
        {"{function() return 1, 2 end}", 1, 1, "function call didn't return the expected number of results\n"},
        {"5", 0, 0, "attempt to call a non function value\nstack traceback:\n"},
        {"'text'", 2, 2, "attempt to call a non function value\n"},
        {"function() error('inside') end", 1, 1, ":1: inside\nstack traceback:\n"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.callee);
        push(c.callee);
        for(int i = 0; i < c.numArgs; ++i)
            g_lua.pushInteger(i);

        // A failed call still owes the caller numRets values, so the return value equals numRets
        // and the stack holds that many nils, with no partial results.
        EXPECT_EQ(g_lua.signalCall(c.numArgs, c.numRets), c.numRets);

        EXPECT_EQ(popAll(), c.numRets == 0 ? "" : c.numRets == 1 ? "nil" : "nil nil");
        const auto errors = loggedErrors();
        // Fatal on a mismatch, because the lines below index errors[0].
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with("ERROR: protected lua call failed: LUA ERROR")) << errors[0];
        EXPECT_NE(errors[0].find(c.logged), std::string::npos) << errors[0];
    }
}

TEST_F(LuaCallsTest, LuaExceptionTexts)
{
    // A marker value that shows which exception constructors clear the stack.
    g_lua.pushInteger(1);
    struct Case {
        // An owned copy, since the exceptions in the table are temporaries and the text returned
        // by what() would die with them.
        std::string what;
        const char* begin;
    };
    // The counts appear in the text only when both are known: (2, 3) prints them, while (2, -1)
    // reads like the constructor without arguments.
    const Case cases[] = {
        {LuaBadValueCastException("nil", "int").what(),
         "LUA ERROR: attempt to cast a 'nil' lua value to 'int'\nstack traceback:"},
        {LuaBadNumberOfArgumentsException().what(),
         "LUA ERROR: attempt to call a function with wrong number of arguments\nstack traceback:"},
        {LuaBadNumberOfArgumentsException(2, 3).what(),
         "LUA ERROR: attempt to call a function with wrong number of arguments (expected 2, but got 3)\nstack "
         "traceback:"},
        {LuaBadNumberOfArgumentsException(2, -1).what(),
         "LUA ERROR: attempt to call a function with wrong number of arguments\nstack traceback:"},
    };
    for(const Case& c : cases)
        EXPECT_TRUE(c.what.starts_with(c.begin)) << c.what;
    // These two leave the stack to their thrower; a plain LuaException empties the frame.
    EXPECT_EQ(g_lua.getTop(), 1);

    // Level -1 adds no traceback, so text that already carries one is kept unchanged below the
    // heading. Level 0, used further down, appends a traceback.
    const LuaException carried("already traced\nstack traceback:\n\tsomewhere", -1);
    EXPECT_STREQ(carried.what(), "LUA ERROR:\nalready traced\nstack traceback:\n\tsomewhere");
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_TRUE(
        std::string(LuaException("traced here", 0).what()).starts_with("LUA ERROR: traced here\nstack traceback:"));
}

TEST_F(LuaCallsTest, ThrowErrorRaisesLuaErrorOnlyInsideNativeFunctions)
{
    g_lua.registerGlobalFunction("refuse", [](LuaInterface* lua) {
        lua->throwError("refused");
        return 0;
    });

    // pcall receives the bare message, without a chunk name or line in front of it.
    EXPECT_EQ(eval("{pcall(refuse)}"), "{1=false,2=\"refused\"}");
    // The error leaves the callback without a normal return, so this checks that the depth counter
    // was still brought back to zero.
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
    // With no native callback running there is no Lua caller to raise the error in, so throwError
    // throws a C++ exception.
    EXPECT_THROW(g_lua.throwError("outside"), stdext::exception);
}

TEST_F(LuaCallsTest, TracebackStartsAtTheLevel)
{
    run("function outer() inner() end function inner() trace = callTraceback() end");
    g_lua.registerGlobalFunction("callTraceback", [](LuaInterface* lua) {
        // Level 0 would be callTraceback itself; level 1 starts at the Lua function that called
        // it, here inner.
        lua->pushString(lua->traceback("here", 1));
        return 1;
    });

    run("outer()");

    const std::string trace = eval("trace");
    EXPECT_TRUE(trace.starts_with("\"here\\\nstack traceback:\\\n")) << trace;
    // The innermost frame is listed first. Both calls are plain statements, not tail calls, so
    // both frames are still on the stack.
    EXPECT_LT(trace.find("'inner'"), trace.find("'outer'")) << trace;
}

}
