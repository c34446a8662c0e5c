/*
 * Checks how C++ callables bound through g_lua take their arguments from Lua and hand back
 * results. The fixture binds a few functions and widget methods and places a widget, a button and
 * a module in Lua globals. Tests then evaluate Lua text and compare the printed value, or run it
 * in protected mode and compare the error message. What reached the C++ side is read from m_calls
 * and from the widget.
 */
#include "luastatetest.h"

#include <framework/lua/luabinder.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Has no LuaObject base, which shows that singleton binding needs nothing but a pointer to the
// instance.
class Counter {
public:
    int add(int n) { return m_total += n; }
    int total() const { return m_total; }

private:
    int m_total = 0;
};

class BinderTest : public LuaStateTest {
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        g_lua.bindGlobalFunction("pair", [](int a, int b) { return std::vector<int>{a, b}; });
        g_lua.bindGlobalFunction("textFlag",
                                 [](const std::string& text, bool flag) { return text + (flag ? "+" : "-"); });
        // Records every call, so a test can tell a failed conversion from a function that ran.
        g_lua.bindGlobalFunction("at", [this](const Point& point) { m_calls.push_back(point); });
        g_lua.bindClassMemberFunction<LuaTestWidget>("setId", &LuaTestWidget::setId);
        g_lua.bindClassMemberFunction<LuaTestWidget>("countArguments", &LuaTestWidget::countArguments);
        push_luavalue(m_widget);
        g_lua.setGlobal("widget");
        push_luavalue(stdext::shared_object_ptr<LuaTestButton>(new LuaTestButton));
        g_lua.setGlobal("button");
        push_luavalue(stdext::shared_object_ptr<LuaTestModule>(new LuaTestModule));
        g_lua.setGlobal("module");
    }

    // The error message of calling the expression's function in protected mode, or "no error".
    std::string failure(const std::string& call)
    {
        // The call is pasted in as a statement, so on success pcall returns true alone, select(2,
        // ...) yields nothing and the 'or' supplies the fallback text.
        push("select(2, pcall(function() " + call + " end)) or 'no error'");
        return g_lua.popString();
    }

    std::vector<Point> m_calls;
    const stdext::shared_object_ptr<LuaTestWidget> m_widget{new LuaTestWidget};
};

TEST_F(BinderTest, MissingArgumentsReadAsNilAndExtraOnesAreDropped)
{
    EXPECT_EQ(eval("pair(1, 2, 3)"), "{1=1,2=2}");
    // A missing int reads as 0, a missing string as empty and a missing flag as false, which is
    // why textFlag() gives just "-".
    EXPECT_EQ(eval("pair(7)"), "{1=7,2=0}");
    EXPECT_EQ(eval("pair()"), "{1=0,2=0}");
    EXPECT_EQ(eval("textFlag()"), "\"-\"");
    EXPECT_EQ(eval("textFlag('a', 1)"), "\"a+\"");
}

TEST_F(BinderTest, ArgumentThatDoesNotConvertFailsBeforeTheCall)
{
    const std::string error = failure("at(5)");
    EXPECT_EQ(error.find("C++ call failed: LUA ERROR: attempt to cast a 'number' lua value to 'TPoint<int>'\n"), 0u)
        << error;
    EXPECT_NE(error.find("stack traceback:"), std::string::npos) << error;
    EXPECT_TRUE(m_calls.empty());

    // Text is accepted for a point: '1 2' becomes Point(1, 2), so this is the one call that gets
    // recorded.
    EXPECT_EQ(failure("at('1 2')"), "no error");
    EXPECT_EQ(m_calls, std::vector<Point>{Point(1, 2)});
}

TEST_F(BinderTest, LastArgumentIsConvertedFirst)
{
    // Both arguments are wrong here, and the message names the table, which is the second. With a
    // valid second argument, the next line gets the complaint about the first.
    EXPECT_NE(failure("pair('x', {})").find("attempt to cast a 'table' lua value to 'int'"), std::string::npos);
    EXPECT_NE(failure("pair('x', 1)").find("attempt to cast a 'string' lua value to 'int'"), std::string::npos);
}

TEST_F(BinderTest, MethodsRunOnTheirObjectAndOnSubclassObjects)
{
    // setId is bound on LuaTestWidget alone, and the button reaches it through its base class.
    run("widget:setId(7) button:setId(9)");
    EXPECT_EQ(m_widget->getId(), 7);
    EXPECT_EQ(eval("{widget:getId(), button:getId()}"), "{1=7,2=9}");
}

TEST_F(BinderTest, MethodWithoutItsObjectFails)
{
    // A module is a valid object of another class, yet it fails with the same text as nil. The
    // argument 3 would convert, so the object is what stops setId.
    for(const char* call : {"LuaTestWidget.getId(nil)", "LuaTestWidget.getId(module)",
                            "LuaTestWidget.countArguments(nil)", "LuaTestWidget.setId(module, 3)"}) {
        SCOPED_TRACE(call);
        const std::string error = failure(call);
        EXPECT_EQ(error.find("C++ call failed: LUA ERROR:\nfailed to call a member function because the passed "
                             "object is nil"),
                  0u)
            << error;
    }
}

TEST_F(BinderTest, StackReadingMethodSeesTheArgumentsAfterItsObject)
{
    // The object is taken off the stack before the method counts, so three arguments give 3 and
    // not 4.
    EXPECT_EQ(eval("widget:countArguments(1, 2, 3)"), "3");
    EXPECT_EQ(eval("button:countArguments()"), "0");
}

TEST_F(BinderTest, ResultsArePushedByTheirType)
{
    g_lua.bindGlobalFunction("none", [] {});
    g_lua.bindGlobalFunction("nobody", [] { return LuaObjectPtr(); });
    g_lua.bindGlobalFunction("self", [](const LuaObjectPtr& object) { return object; });
    g_lua.bindGlobalFunction("where", [] { return Rect(1, 2, 3, 4); });
    // A void function returns no values at all, whereas a null object is pushed as nil, which
    // leaves the table on the next line empty.
    EXPECT_EQ(eval("select('#', none())"), "0");
    EXPECT_EQ(eval("{nobody()}"), "{}");
    EXPECT_EQ(eval("self(widget) == widget"), "true");
    EXPECT_EQ(eval("where()"), "{height=4,width=3,x=1,y=2}");
}

TEST_F(BinderTest, SingletonFunctionsRunOnTheirInstance)
{
    Counter counter;
    g_lua.registerSingletonClass("g_counter");
    // The instance is bound by address, so it must live until the last Lua call that uses it.
    g_lua.bindSingletonFunction("g_counter", "add", &Counter::add, &counter);
    g_lua.bindSingletonFunction("g_counter", "total", &Counter::total, &counter);
    run("g_counter.add(5) g_counter.add(2)");
    EXPECT_EQ(counter.total(), 7);
    EXPECT_EQ(eval("g_counter.total()"), "7");
}

TEST_F(BinderTest, EmptyCallableRaisesTheStandardError)
{
    // Calling an empty std::function throws std::bad_function_call, which reaches Lua by way of
    // the handler for standard exceptions.
    g_lua.bindGlobalFunction("empty", std::function<void()>());
    EXPECT_EQ(failure("empty()").find("C++ std::exception: "), 0u);
}

TEST_F(BinderTest, ClosuresAreMadeFromTypedFunctions)
{
    // The unary plus turns the lambda into a plain function pointer, which spells out the argument
    // types.
    const LuaCppFunction closure = luabinder::bind_fun(+[](int a, int b) { return a - b; });
    push_luavalue(closure);
    g_lua.setGlobal("minus");
    EXPECT_EQ(eval("minus(10, 4)"), "6");

    const auto method = luabinder::make_mem_func<LuaTestWidget>(&LuaTestWidget::getId);
    m_widget->setId(3);
    EXPECT_EQ(method(m_widget), 3);
    // Called straight from C++, without Lua in between, the null object shows up as a
    // LuaException.
    EXPECT_THROW(method(nullptr), LuaException);
}

}
