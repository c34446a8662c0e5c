/*
 * Exercises the bridge between C++ objects and Lua: fields set from either side, callbacks raised
 * from C++, metatables per class, and the lifetime of a fields table. The fixture publishes one
 * widget as the Lua global "widget", and tests then switch between Lua snippets and calls on the
 * C++ object to compare what both sides see. The stack height recorded at setup is compared at
 * teardown, so a test must pop what it pushes, and one that empties the stack or opens a new state
 * records the height again. The release tests add a weak table and forced collections to see when
 * a fields table is let go.
 */
#include "luastatetest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>
#include <framework/core/logcapture.h>
#include <framework/lua/luaexception.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace korin_test {
// Sits in a named namespace so that the class name test has a qualified name to compare.
class Scoped : public LuaObject {};
}

namespace {

class LuaObjectTest : public LuaStateTest {
protected:
    void SetUp() override
    {
        // The base setup comes first because it creates the state and registers LuaTestWidget,
        // which the push below relies on.
        LuaStateTest::SetUp();
        push_luavalue(m_widget);
        g_lua.setGlobal("widget");
        // Taken after setGlobal has popped the widget, so this is the height a balanced test
        // returns to.
        m_top = g_lua.getTop();
    }

    void TearDown() override
    {
        // Has to run before the base teardown, which terminates the state whose stack is measured
        // here.
        EXPECT_EQ(g_lua.getTop(), m_top);
        LuaStateTest::TearDown();
    }

    // This C++ reference is separate from the one Lua holds through its userdata. Tests reset or
    // move it to decide when the widget dies.
    stdext::shared_object_ptr<LuaTestWidget> m_widget{new LuaTestWidget};
    int m_top = 0;
};

TEST_F(LuaObjectTest, FieldsTableIsMadeByTheFirstAssignment)
{
    EXPECT_FALSE(m_widget->hasLuaField("score"));
    // Reading an absent field still pushes one value, nil, which the caller has to pop. The check
    // after it shows that a read does not create the fields table.
    m_widget->luaGetField("score");
    EXPECT_TRUE(g_lua.isNil(-1));
    g_lua.pop(1);
    EXPECT_EQ(eval("widget:getFieldsTable()"), "nil");

    run("widget.score = 5");
    EXPECT_TRUE(m_widget->hasLuaField("score"));
    EXPECT_FALSE(m_widget->hasLuaField("other"));
    EXPECT_EQ(eval("widget:getFieldsTable()"), "{score=5}");

    // luaSetField takes its value from the top of the stack and removes it, so nothing is left to
    // pop after the assignment.
    g_lua.pushString("native");
    m_widget->luaSetField("name");
    m_widget->luaGetField("name");
    EXPECT_EQ(g_lua.popString(), "native");
    EXPECT_EQ(eval("widget.name"), "\"native\"");
}

TEST_F(LuaObjectTest, ReleasedFieldsTableUncoversClassMethods)
{
    // The own greet hides the class's one. The global kept is a second reference to the fields
    // table, so its contents can still be inspected after the widget has let go of it.
    run(R"(
        LuaTestWidget.greet = function() return 'class' end
        widget.greet = function() return 'own' end
        widget.extra = 1
        kept = widget:getFieldsTable())");
    EXPECT_EQ(eval("widget.greet()"), "\"own\"");

    // Drops the widget's hold on the table without clearing it: extra vanishes from the widget but
    // is still 1 in kept, and greet falls through to the class method.
    m_widget->releaseLuaFieldsTable();
    EXPECT_EQ(eval("widget.greet()"), "\"class\"");
    EXPECT_EQ(eval("widget.extra"), "nil");
    EXPECT_EQ(eval("kept.extra"), "1");
    EXPECT_FALSE(m_widget->hasLuaField("extra"));
}

// Each object reaches Lua as one userdata, also across fields tables let go and made again, whose registry
// slots the next table takes over.
TEST_F(LuaObjectTest, ObjectKeepsItsOneUserdataAcrossFieldsTablesReleasedAndReused)
{
    const stdext::shared_object_ptr<LuaTestWidget> other(new LuaTestWidget);
    push_luavalue(other);
    g_lua.setGlobal("other");
    run("widget.a = 1 kept = widget");
    // A round hands the fields over and back: the widget releases its table and other gets one
    // with b, then other releases and the widget gets one with a. Repeating this gives a mix-up of
    // reused slots several chances to show.
    for(int round = 0; round < 3; ++round) {
        m_widget->releaseLuaFieldsTable();
        run("other.b = 2");
        push_luavalue(other);
        g_lua.getGlobal("other");
        // The raw comparison tests identity, without any metamethod. Pushing the object again has
        // to give the very userdata stored in the global, not a second wrapper.
        EXPECT_TRUE(lua_rawequal(g_lua.getLuaState(), -1, -2)) << round;
        g_lua.pop(2);
        push_luavalue(m_widget);
        g_lua.getGlobal("kept");
        EXPECT_TRUE(lua_rawequal(g_lua.getLuaState(), -1, -2)) << round;
        g_lua.pop(2);
        // The last part reads b through the widget. A value of 2 there would mean that the widget
        // still pointed at the slot now used by other's table.
        EXPECT_EQ(eval("table.concat({tostring(rawequal(kept, widget)), tostring(rawequal(kept, other)), "
                       "tostring(widget.b)}, ' ')"),
                  "\"true false nil\"")
            << round;
        other->releaseLuaFieldsTable();
        run("widget.a = 1");
        EXPECT_EQ(eval("table.concat({tostring(rawequal(kept, widget)), tostring(other.a), tostring(other.b)}, ' ')"),
                  "\"true nil nil\"")
            << round;
    }
}

TEST_F(LuaObjectTest, CallbackReceivesObjectAndTypedArguments)
{
    run("widget.onMove = function(self, pos, n, text) moved = {self == widget, pos, n, text} end");
    // The Point arrives as a table with x and y, and the unsigned char as the number 3 rather than
    // a character. The object itself is passed first, as self.
    m_widget->callLuaField("onMove", Point(1, 2), static_cast<unsigned char>(3), std::string("go"));
    EXPECT_EQ(eval("moved"), "{1=true,2={x=1,y=2},3=3,4=\"go\"}");

    // A handler among the class's methods serves every object without one of its own.
    run("LuaTestWidget.onClick = function(self, n) clicked = self:getId() + n end");
    m_widget->setId(40);
    // The handler returns nothing, so the bool result is false even though the handler ran. The
    // sum 40 + 2 = 42 proves that it did.
    EXPECT_FALSE(m_widget->callLuaField<bool>("onClick", 2));
    EXPECT_EQ(eval("clicked"), "42");
}

TEST_F(LuaObjectTest, MissingCallbackIsSkipped)
{
    // luaCallLuaField answers how many results it left on the stack. For a missing callback that
    // is 0 and nothing is pushed, while the typed call below turns the same case into a default
    // value.
    EXPECT_EQ(m_widget->luaCallLuaField("onNothing", 1, 2), 0);
    EXPECT_EQ(g_lua.getTop(), m_top);
    EXPECT_EQ(m_widget->callLuaField<int>("onNothing"), 0);
}

TEST_F(LuaObjectTest, ObjectLuaNeverSawReachesLuaOnlyForACallbackItsClassDefines)
{
    const stdext::shared_object_ptr<LuaTestWidget> unseen(new LuaTestWidget);
    // Baseline for the two counts below. A lookup that finds no handler must leave it unchanged,
    // and the first real call adds one for unseen.
    const int objects = g_lua.getTotalObjRefs();
    EXPECT_FALSE(unseen->callLuaField<bool>("onNothing"));
    EXPECT_EQ(g_lua.getTotalObjRefs(), objects);

    run("LuaTestWidget.onPoke = function(self) poked = self:getId() end");
    unseen->setId(7);
    unseen->callLuaField("onPoke");
    EXPECT_EQ(eval("poked"), "7");
    EXPECT_EQ(g_lua.getTotalObjRefs(), objects + 1);
}

// A callback may raise others while it runs, and an object whose userdata Lua let go gets a new one for the
// callbacks its fields table still holds.
TEST_F(LuaObjectTest, CallbacksNestAndReachObjectsWhoseUserdataWasCollected)
{
    const stdext::shared_object_ptr<LuaTestWidget> inner(new LuaTestWidget);
    inner->setId(5);
    // The lambda shares ownership of inner, and calling it re-enters Lua from C++ while a Lua
    // callback is still running.
    g_lua.bindGlobalFunction("raiseInner", [inner](int n) { return inner->callLuaField<int>("onInner", n); });
    push_luavalue(inner);
    g_lua.setGlobal("inner");
    run(R"(
        inner.onInner = function(self, n) return self:getId() * n end
        widget.onOuter = function(self, n) return raiseInner(n) + raiseInner(n + 1) end
        inner = nil)");
    const int objects = g_lua.getTotalObjRefs();
    g_lua.collectGarbage();
    // Confirms that the userdata of inner is really gone before the nested calls start. Without
    // this the test could pass by reusing the old one.
    ASSERT_EQ(g_lua.getTotalObjRefs(), objects - 1);

    // onOuter(2) raises onInner with 2 and then 3, giving 10 + 15 = 25. The count then returns to
    // its earlier value, so the calls brought back one userdata for inner.
    EXPECT_EQ(m_widget->callLuaField<int>("onOuter", 2), 5 * 2 + 5 * 3);
    EXPECT_EQ(g_lua.getTotalObjRefs(), objects);
    // The untyped call leaves its single result on the stack for the caller, here 5 + 10 = 15, and
    // the pop below takes it off.
    EXPECT_EQ(m_widget->luaCallLuaField("onOuter", 1), 1);
    EXPECT_EQ(g_lua.popInteger(), 5 * 1 + 5 * 2);
}

TEST_F(LuaObjectTest, ResultReturningCallbackDropsEveryResult)
{
    run("widget.onAsk = function() return 1, 2, 3 end");
    EXPECT_EQ(m_widget->luaCallLuaField("onAsk"), 3);
    g_lua.pop(3);
    // Of the results 1, 2, 3 the typed call keeps the last and has to drop the others. Over a
    // hundred calls even one leftover value per call would raise the stack by a hundred.
    for(int i = 0; i < 100; ++i)
        ASSERT_EQ(m_widget->callLuaField<int>("onAsk"), 3);
    m_widget->callLuaField("onAsk");
    EXPECT_EQ(g_lua.getTop(), m_top);
}

TEST_F(LuaObjectTest, ResultReturningCallbackWithoutResultGivesDefault)
{
    run("widget.onQuiet = function() end");
    EXPECT_FALSE(m_widget->callLuaField<bool>("onQuiet"));
    EXPECT_EQ(m_widget->callLuaField<int>("onQuiet"), 0);
    EXPECT_EQ(m_widget->callLuaField<std::string>("onQuiet"), "");
}

TEST_F(LuaObjectTest, ResultThatDoesNotConvertThrowsAndLeavesTheStack)
{
    run("widget.onAsk = function() return {} end");
    // A table cannot become an int. Besides the exception this relies on the height check at
    // teardown, which fails if the rejected result stays on the stack.
    EXPECT_THROW(m_widget->callLuaField<int>("onAsk"), LuaBadValueCastException);
}

TEST_F(LuaObjectTest, HandlerTableStopsAtTheFirstThatReturnsTrue)
{
    // Both handlers accept "a", so whichever comes first in the traversal ends it.
    run(R"(
        calls = 0
        local function handler(self, key) calls = calls + 1 return key == 'a' end
        widget.onKey = {handler}
        table.insert(widget.onKey, handler))");
    EXPECT_TRUE(m_widget->callLuaField<bool>("onKey", std::string("a")));
    EXPECT_EQ(eval("calls"), "1");

    // Counting starts again so that 2 means both handlers ran for "b". Neither returns true for
    // that key, so nothing stops the traversal and the overall answer is false.
    run("calls = 0");
    EXPECT_FALSE(m_widget->callLuaField<bool>("onKey", std::string("b")));
    EXPECT_EQ(eval("calls"), "2");
}

TEST_F(LuaObjectTest, FailingHandlerIsLoggedAndCountsAsNoResult)
{
    // Has to exist before the failing calls, as the lines checked below are collected from them.
    LogCapture log;
    run("widget.onBad = function() error('nope') end widget.onNumber = 5");
    EXPECT_EQ(m_widget->luaCallLuaField("onBad"), 0);
    EXPECT_FALSE(m_widget->callLuaField<bool>("onNumber"));
    // A failure empties the current stack frame.
    EXPECT_EQ(g_lua.getTop(), 0);
    // The failures cleared the frame, so the height recorded at setup no longer applies and
    // teardown has to compare with an empty stack.
    m_top = 0;
    const std::vector<std::string>& lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("protected lua call failed: LUA ERROR:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("nope"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("protected lua call failed: LUA ERROR: attempt to call a non function value"),
              std::string::npos)
        << lines[1];
}

TEST_F(LuaObjectTest, ClassNameIsTheDemangledDynamicType)
{
    // Held through a pointer to the base class, so the expected name can come only from the
    // object's dynamic type.
    const LuaObjectPtr button(new LuaTestButton);
    EXPECT_EQ(button->getClassName(), "LuaTestButton");
    EXPECT_EQ(LuaObjectPtr(new korin_test::Scoped)->getClassName(), "korin_test::Scoped");
    push_luavalue(button);
    g_lua.setGlobal("button");
    EXPECT_EQ(eval("button:getClassName()"), "\"LuaTestButton\"");
}

TEST_F(LuaObjectTest, EachDynamicClassGetsItsOwnMetatable)
{
    const LuaObjectPtr other(new LuaTestWidget);
    const LuaObjectPtr button(new LuaTestButton);
    // The widget's class appears twice, with two different objects, to show that instances of one
    // class share a metatable while the derived button has its own.
    for(const auto& [object, name] : {std::pair{other, "LuaTestWidget_mt"}, std::pair{button, "LuaTestButton_mt"},
                                      std::pair{LuaObjectPtr(m_widget), "LuaTestWidget_mt"}}) {
        object->luaGetMetatable();
        g_lua.getGlobal(name);
        EXPECT_TRUE(lua_rawequal(g_lua.getLuaState(), -1, -2)) << name;
        g_lua.pop(2);
    }
}

// Left out of the classes registered at setup, so its first metatable lookup finds nothing.
class Unregistered : public LuaObject {};

TEST_F(LuaObjectTest, ClassMissingAtFirstPushStaysWithoutMetatable)
{
    const LuaObjectPtr object(new Unregistered);
    object->luaGetMetatable();
    EXPECT_TRUE(g_lua.isNil(-1));
    g_lua.pop(1);

    // Registering now comes too late: the failed lookup is remembered, and the second one gives
    // nil as well. A class therefore has to be registered before its first object is pushed.
    g_lua.registerClass<Unregistered>();
    object->luaGetMetatable();
    EXPECT_TRUE(g_lua.isNil(-1));
    g_lua.pop(1);
}

TEST_F(LuaObjectTest, MetatableCacheBelongsToTheState)
{
    // Fills the cache while the first state is open, so that the lookup after the restart would
    // meet a stale entry if the cache outlived its state.
    m_widget->luaGetMetatable();
    g_lua.pop(1);
    g_lua.terminate();

    // A new state registers the classes in another order, so old registry slots hold other values.
    g_lua.init();
    g_lua.registerClass<LuaTestModule>();
    g_lua.registerClass<LuaTestButton>();
    g_lua.registerClass<LuaTestWidget>();
    m_widget->luaGetMetatable();
    g_lua.getGlobal("LuaTestWidget_mt");
    EXPECT_TRUE(lua_rawequal(g_lua.getLuaState(), -1, -2));
    g_lua.pop(2);
    // The new state has its own stack, so the height is recorded again for the check at teardown.
    m_top = g_lua.getTop();
}

// Watches the fields table through a weak table, so the test sees when nothing holds it any more.
class FieldsTableReleaseTest : public LuaObjectTest {
protected:
    void watchFieldsTable()
    {
        // Assigning onClick creates the fields table. Clearing the global and collecting removes
        // the userdata, which leaves the C++ object as the holder of the table.
        run("widget.onClick = function() end "
            "watch = setmetatable({widget:getFieldsTable()}, {__mode = 'v'}) "
            "widget = nil");
        g_lua.collectGarbage();
    }

    bool fieldsTableAlive()
    {
        // A weak entry disappears only when a collection runs, so one is forced before looking.
        g_lua.collectGarbage();
        return eval("watch[1] ~= nil") == "true";
    }
};

TEST_F(FieldsTableReleaseTest, LastReferenceDroppedOnTheLogicThreadReleasesAtOnce)
{
    watchFieldsTable();
    ASSERT_TRUE(fieldsTableAlive());
    m_widget.reset();
    EXPECT_FALSE(fieldsTableAlive());
}

TEST_F(FieldsTableReleaseTest, LastReferenceDroppedOnAnotherThreadReleasesOnTheLogicThread)
{
    watchFieldsTable();
    stdext::shared_object_ptr<LuaTestWidget> last = m_widget;
    m_widget.reset();
    // Makes sure that last is the sole owner. Any further reference would keep the widget alive
    // past the thread below, and the test would prove nothing.
    ASSERT_EQ(last->getUseCount(), 1);

    // The lambda takes over the last reference, so the widget dies on this thread. The join
    // guarantees that this has happened before the checks go on.
    std::thread([object = std::move(last)]() mutable { object.reset(); }).join();
    // The table is still there because the release was queued instead of touching Lua from the
    // other thread. The poll below carries it out.
    EXPECT_TRUE(fieldsTableAlive());

    g_dispatcher.poll();
    EXPECT_FALSE(fieldsTableAlive());
}

TEST_F(LuaObjectTest, FieldsTableOfAClosedStateIsNeitherReadNorFreed)
{
    run("widget.score = 5");
    g_lua.terminate();
    g_lua.init();
    // The new state's first reference can take the number the old fields table had.
    g_lua.pushString("kept");
    const int ref = g_lua.ref();

    EXPECT_FALSE(m_widget->hasLuaField("score"));
    // The widget still remembers a table of the closed state. Destroying it on another thread also
    // sends the queued release through this check, and "kept" must survive that.
    std::thread([object = std::move(m_widget)]() mutable { object.reset(); }).join();
    g_dispatcher.poll();

    g_lua.getRef(ref);
    EXPECT_EQ(g_lua.popString(), "kept");
    m_top = g_lua.getTop();
}

// The core's own Lua objects carry their fields as long as they live, whatever Lua still holds.
TEST_F(FieldsTableReleaseTest, CoreObjectKeepsItsFieldsUntilItDies)
{
    g_lua.registerClass<FileStream>();
    FileStreamPtr stream(new FileStream("memory", "bytes"));
    push_luavalue(stream);
    g_lua.setGlobal("stream");
    // The payload is reachable through the stream's fields table alone, so the weak entry shows
    // whether that table outlives the userdata dropped here.
    run("stream.payload = {} watch = setmetatable({stream.payload}, {__mode = 'v'}) stream = nil");

    EXPECT_TRUE(fieldsTableAlive());
    push_luavalue(stream);
    g_lua.setGlobal("stream");
    EXPECT_EQ(eval("rawequal(stream.payload, watch[1])"), "true");

    // Both holders have to go, the Lua global and the C++ pointer, before the fields and the
    // payload in them can be collected.
    run("stream = nil");
    stream.reset();
    EXPECT_FALSE(fieldsTableAlive());
}

}
