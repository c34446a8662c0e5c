/*
 * Checks how values cross between C++ and Lua through luavalue_cast and push_luavalue. A read
 * takes a Lua expression through the fixture's helpers into a C++ variable and judges both the
 * returned flag and the value; a push goes the other way and is compared as a text dump. The tests
 * work on the shared g_lua stack, so a value pushed by hand has to be consumed again by a pop or a
 * setGlobal. Functions turned into callbacks report their failures to the log, which the callback
 * fixture captures, and the last tests convert whole markup trees in both directions.
 */
#include "luastatetest.h"

#include <framework/core/logcapture.h>
#include <framework/document/krmlnode.h>
#include <framework/lua/luavaluecasts.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// One row of a read table. The value counts only when ok is true; rows that expect a refusal carry
// a filler there.
template <typename T> struct ReadCase {
    const char* lua;
    bool ok;
    T value;
};

class ValueCastsTest : public LuaStateTest {
protected:
    // Reads the value of the expression as T; the read must leave the stack as it found it.
    template <typename T> bool read(const std::string& expression, T& value)
    {
        push(expression);
        // The height is taken after the push, so it includes the value itself. A cast that
        // consumed the value, or left a helper value behind, would otherwise make the pop below
        // remove the wrong slot and upset later reads.
        const int top = g_lua.getTop();
        const bool ok = luavalue_cast(-1, value);
        EXPECT_EQ(g_lua.getTop(), top) << expression;
        g_lua.pop(1);
        return ok;
    }

    template <typename T> void expectReads(const std::vector<ReadCase<T>>& cases)
    {
        // Each row starts from a fresh value, so a result cannot leak from the row before. After a
        // refusal the variable is not compared: these tables do not settle what a failed cast
        // leaves in it.
        for(const ReadCase<T>& c : cases) {
            SCOPED_TRACE(c.lua);
            T value{};
            EXPECT_EQ(read(c.lua, value), c.ok);
            if(c.ok) {
                EXPECT_EQ(value, c.value);
            }
        }
    }

    template <typename T> std::string pushed(const T& value)
    {
        // The push reports how many stack slots it filled, and this is 1 even for nil. Lua gives
        // no fixed order for table traversal, so the expected dumps list their keys sorted, such
        // as height before width.
        EXPECT_EQ(push_luavalue(value), 1);
        return dumpTop();
    }
};

TEST_F(ValueCastsTest, ReadsScalars)
{
    // Booleans follow Lua's truth rule, not that of C++: only nil and false are false, so 0 and
    // the empty string read as true.
    expectReads<bool>({{"nil", true, false}, {"false", true, false}, {"0", true, true}, {"''", true, true}});
    // A missing value (nil) is a successful read of 0, and text counts if Lua can turn it into a
    // number. Cutting goes toward zero, so -7.9 gives -7 where a floor would give -8.
    expectReads<int>({{"nil", true, 0},
                      {"'12'", true, 12},
                      {"0", true, 0},
                      {"'0'", true, 0},
                      {"7.9", true, 7},
                      {"-7.9", true, -7},
                      {"'abc'", false, 0},
                      {"true", false, 0},
                      {"{}", false, 0}});
    expectReads<double>({{"0", true, 0},
                         {"nil", true, 0},
                         {"'1e3'", true, 1000},
                         {"2.5", true, 2.5},
                         {"'x'", false, 0},
                         {"false", false, 0}});
    // Reading text from a table succeeds with an empty string, so the flag alone does not reveal a
    // wrong type. The explicit length 3 keeps the zero byte; without it the expected string would
    // end after the a.
    expectReads<std::string>(
        {{"{}", true, ""}, {"5", true, "5"}, {"2.5", true, "2.5"}, {"nil", true, ""}, {"'a\\0b'", true, {"a\0b", 3}}});
}

TEST_F(ValueCastsTest, PushesScalars)
{
    EXPECT_EQ(pushed(true), "true");
    EXPECT_EQ(pushed(-42), "-42");
    EXPECT_EQ(pushed(2.5), "2.5");
    EXPECT_EQ(pushed("text"), "\"text\"");
    // A null C string has to become nil, since building a std::string from it would be undefined
    // behaviour.
    EXPECT_EQ(pushed(static_cast<const char*>(nullptr)), "nil");
    EXPECT_EQ(pushed(std::string("a\0b", 3)), "\"a\\0b\"");
}

TEST_F(ValueCastsTest, NarrowAndWideNumbersCrossThroughIntAndDouble)
{
    EXPECT_EQ(pushed(Fw::LogError), "3");
    EXPECT_EQ(pushed(static_cast<unsigned char>(200)), "200");
    // This is above the int limit of 2147483647. Passed through a 32-bit int it would come out as
    // 4000000000 - 2^32 = -294967296, so it has to travel as a double, which holds whole numbers
    // up to 2^53 exactly.
    EXPECT_EQ(pushed(4000000000u), "4000000000");
    EXPECT_EQ(pushed(static_cast<long long>(1) << 40), "1099511627776");
    EXPECT_EQ(pushed(0.5f), "0.5");

    expectReads<Fw::LogLevel>({{"2", true, Fw::LogWarning}, {"'x'", false, Fw::LogDebug}});
    expectReads<unsigned short>({{"65535", true, 65535}, {"nil", true, 0}});
    expectReads<unsigned int>({{"4000000000", true, 4000000000u}, {"'12'", true, 12}, {"{}", false, 0}});
    expectReads<long long>({{"1099511627776", true, 1099511627776LL}, {"-3", true, -3}});
    expectReads<float>({{"0.25", true, 0.25f}, {"true", false, 0}});
}

// A number that its integer type cannot hold is refused, like a value of the wrong type, instead of wrapping
// into one that passes the callee's range checks. Fractions are still cut toward zero.
TEST_F(ValueCastsTest, IntegersBeyondTheirTypeDoNotConvert)
{
    // The lowest int is spelled as a subtraction because 2147483648 alone does not fit an int. The
    // limits apply to the cut value: -2^31 - 0.5 is below the range but cuts to -2^31 and passes.
    // With wrapping, 2^32 + 100 would arrive as a harmless looking 100. NaN and the infinities
    // have no integer value at all, and converting them in C++ is undefined.
    expectReads<int>({{"2^31 - 1", true, 2147483647},
                      {"-2^31", true, -2147483647 - 1},
                      {"-2^31 - 0.5", true, -2147483647 - 1},
                      {"2^31", false, 0},
                      {"-2^31 - 1", false, 0},
                      {"2^32 + 100", false, 0},
                      {"'4294967396'", false, 0},
                      {"2^40", false, 0},
                      {"0/0", false, 0},
                      {"1/0", false, 0},
                      {"-1/0", false, 0}});
    // Both ends again show that the cut comes first: 65535.9 becomes 65535 and -0.5 becomes 0,
    // while a full step beyond either end is refused.
    expectReads<unsigned short>({{"65535.9", true, 65535}, {"-0.5", true, 0}, {"65536", false, 0}, {"-1", false, 0}});
    expectReads<std::uint8_t>({{"255", true, 255}, {"256", false, 0}, {"-1", false, 0}});
    // Wrapped to 32 bits this would be 2, which is the valid level LogWarning.
    expectReads<Fw::LogLevel>({{"2^32 + 2", false, Fw::LogDebug}});
    expectReads<unsigned int>({{"2^32 - 1", true, 4294967295u}, {"2^32", false, 0}, {"-1", false, 0}});
    // The upper limit 2^63 - 1 has no exact double and rounds up to 2^63, so a plain "not greater
    // than max" test on doubles would let 2^63 in. The lower limit -2^63 is exact and has to pass.
    // The unsigned type below has the same trap at 2^64.
    expectReads<long long>(
        {{"-2^63", true, std::numeric_limits<long long>::min()}, {"2^63", false, 0}, {"0/0", false, 0}});
    expectReads<unsigned long long>({{"2^63", true, 1ULL << 63}, {"2^64", false, 0}, {"-1", false, 0}});

    std::vector<int> numbers;
    // Inside a list a refused number is dropped and the read as a whole still succeeds.
    EXPECT_TRUE(read("{1, 2^32 + 100, 3}", numbers));
    EXPECT_EQ(numbers, (std::vector<int>{1, 3}));
}

TEST_F(ValueCastsTest, ColoursCrossAsByteTables)
{
    EXPECT_EQ(pushed(Color::white), "{a=255,b=255,g=255,r=255}");
    // Float channels are scaled by 255 and cut, not rounded: 0.5 * 255 = 127.5 gives 127.
    EXPECT_EQ(pushed(Color(0.5f, 0.0f, 1.0f, 1.0f)), "{a=255,b=255,g=0,r=127}");
    // A channel missing from the table reads as 0, so leaving out a gives full transparency, not
    // an opaque colour. Table channels wrap to a byte, unlike a direct read as std::uint8_t: 256
    // becomes 0. In the text form the last two hex digits are alpha, and 80 hex is 128.
    expectReads<Color>({{"{r = 255, g = 0, b = 0}", true, Color(255, 0, 0, 0)},
                        {"{r = 256, g = 1, b = 2, a = 3}", true, Color(0, 1, 2, 3)},
                        {"'#ff000080'", true, Color(255, 0, 0, 128)},
                        {"'red'", true, Color::red},
                        {"nil", true, Color::white},
                        {"'nocolour'", false, Color::white},
                        {"true", false, Color::white}});
}

TEST_F(ValueCastsTest, RectanglesRoundTripThroughTables)
{
    // The second point is the last one inside the rectangle, so the width is 19 - 10 + 1 = 10, and
    // the height comes to 10 likewise.
    const Rect rect(Point(10, 20), Point(19, 29));
    EXPECT_EQ(pushed(rect), "{height=10,width=10,x=10,y=20}");
    // Goes through a live Lua table this time, without the helpers, so the pop below has to
    // balance this push.
    push_luavalue(rect);
    Rect back;
    EXPECT_TRUE(luavalue_cast(-1, back));
    g_lua.pop(1);
    EXPECT_EQ(back, rect);

    // Absent table fields read as 0, but text must supply all four numbers: two of them are a
    // refusal, not a partly filled rectangle.
    expectReads<Rect>({{"'1 2 3 4'", true, Rect(1, 2, 3, 4)},
                       {"{x = 5}", true, Rect(5, 0, 0, 0)},
                       {"nil", true, Rect()},
                       {"'1 2'", false, Rect()},
                       {"false", false, Rect()}});
}

TEST_F(ValueCastsTest, PointsAndSizesCrossAsTables)
{
    EXPECT_EQ(pushed(Point(-3, 4)), "{x=-3,y=4}");
    EXPECT_EQ(pushed(Size(5, 6)), "{height=6,width=5}");
    expectReads<Point>({{"{x = 1}", true, Point(1, 0)},
                        {"'3 4'", true, Point(3, 4)},
                        {"nil", true, Point(0, 0)},
                        {"'3'", false, Point()},
                        {"true", false, Point()}});
    // Nil gives a size of -1 by -1, not 0 by 0 as for a point, so an unset size stays distinct
    // from an empty one.
    expectReads<Size>({{"{width = 2, height = 3}", true, Size(2, 3)},
                       {"'4 5'", true, Size(4, 5)},
                       {"nil", true, Size(-1, -1)},
                       {"true", false, Size()}});
}

TEST_F(ValueCastsTest, ObjectsCrossAsUserdataHoldingOneReference)
{
    const stdext::shared_object_ptr<LuaTestButton> button(new LuaTestButton);
    EXPECT_EQ(pushed(stdext::shared_object_ptr<LuaTestButton>()), "nil");

    push_luavalue(button);
    // One reference belongs to the local pointer and one to the userdata. A count of 1 would let
    // the object die while Lua still refers to it.
    EXPECT_EQ(button->getUseCount(), 2);
    // Takes the userdata off the stack and keeps it reachable for the expressions below.
    g_lua.setGlobal("button");
    EXPECT_EQ(eval("type(button)"), "\"userdata\"");
    EXPECT_EQ(eval("getmetatable(button) == LuaTestButton_mt"), "true");

    // The pushed button can be read through either base type, and the result has to be the very
    // same object, not a copy.
    stdext::shared_object_ptr<LuaTestWidget> asBase;
    EXPECT_TRUE(read("button", asBase));
    EXPECT_EQ(asBase, button);
    LuaObjectPtr asRoot;
    EXPECT_TRUE(read("button", asRoot));
    EXPECT_EQ(asRoot, button);
}

TEST_F(ValueCastsTest, ReadsOnlyBinderUserdataAsObjects)
{
    // The temporary pointer is gone after this statement, so from here on the userdata's reference
    // keeps the module object alive.
    push_luavalue(LuaObjectPtr(new LuaTestModule));
    g_lua.setGlobal("module");
    // A bare address without a reference or metatable. Taking it for an object would treat this
    // fixture as one.
    g_lua.pushLightUserdata(this);
    g_lua.setGlobal("light");

    struct Case {
        const char* lua;
        bool ok;
    };
    // Another class reads as an empty pointer; nil too. Light userdata and userdata of other libraries (a
    // file handle) are values of the wrong type.
    for(const Case& c : {Case{"module", true}, Case{"nil", true}, Case{"light", false}, Case{"io.stdout", false},
                         Case{"5", false}, Case{"{}", false}}) {
        SCOPED_TRACE(c.lua);
        // Starts non-empty so that a successful read of nil or of another class has to clear it.
        // An empty start would hide a cast that returns true and writes nothing.
        stdext::shared_object_ptr<LuaTestWidget> widget(new LuaTestWidget);
        EXPECT_EQ(read(c.lua, widget), c.ok);
        if(c.ok) {
            EXPECT_FALSE(widget);
        }
    }
}

TEST_F(ValueCastsTest, VectorsSkipValuesThatDoNotConvert)
{
    std::vector<std::string> texts;
    // The boolean is not skipped here: reading it as text succeeds with an empty string, so it
    // keeps its place.
    EXPECT_TRUE(read("{'a', 5, true}", texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "5", ""}));

    std::vector<int> numbers;
    // Later items move up, so an index in the result need not match the Lua index: 3 sits in slot
    // 3 there and at index 1 here.
    EXPECT_TRUE(read("{1, 'x', 3}", numbers));
    EXPECT_EQ(numbers, (std::vector<int>{1, 3}));

    std::vector<Point> points;
    EXPECT_TRUE(read("{{x = 1, y = 2}, '3 4'}", points));
    EXPECT_EQ(points, (std::vector<Point>{Point(1, 2), Point(3, 4)}));

    EXPECT_FALSE(read("'1 2'", numbers));
}

TEST_F(ValueCastsTest, SequencesAndTuplesPushAsArrays)
{
    EXPECT_EQ(pushed(std::vector<int>{1, 2, 3}), "{1=1,2=2,3=3}");
    EXPECT_EQ(pushed(std::deque<std::string>{"a", "b"}), "{1=\"a\",2=\"b\"}");
    EXPECT_EQ(pushed(std::list<Point>{Point(1, 2)}), "{1={x=1,y=2}}");
    // An empty sequence is an empty table, not nil, so Lua code can iterate over it without a
    // check.
    EXPECT_EQ(pushed(std::vector<std::string>{}), "{}");
    // A tuple becomes an array of mixed types in member order, nested here as the elements of a
    // vector.
    EXPECT_EQ(pushed(std::vector<std::tuple<int, std::string>>{{1, "a"}, {2, "b"}}),
              "{1={1=1,2=\"a\"},2={1=2,2=\"b\"}}");
}

TEST_F(ValueCastsTest, TextMapsCrossWithTextKeys)
{
    // The dump prints keys without quotes, so the text key "1" looks just like an array slot.
    EXPECT_EQ(pushed(std::map<std::string, std::string>{{"k", "v"}, {"1", "one"}}), "{1=\"one\",k=\"v\"}");

    std::map<std::string, std::string> map;
    // Keys of any number form turn into text: the unnamed item sits in slot 1 and gets the key
    // "1", and 2.5 becomes "2.5". The value 7 turns into text too.
    EXPECT_TRUE(read("{'a', b = 'c', [2.5] = 7}", map));
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"1", "a"}, {"b", "c"}, {"2.5", "7"}}));
    EXPECT_FALSE(read("'a'", map));
}

TEST_F(ValueCastsTest, NativeFunctionsPushAsLuaFunctions)
{
    // The function takes its argument off the stack before it pushes the result, and its return
    // value tells Lua how many results lie on top.
    push_luavalue(LuaCppFunction([](LuaInterface* lua) {
        lua->pushInteger(lua->popInteger() * 2);
        return 1;
    }));
    g_lua.setGlobal("double");
    EXPECT_EQ(eval("double(21)"), "42");
}

class LuaCallbackTest : public ValueCastsTest {
protected:
    // Captures log lines while a test runs, since a failing callback shows up nowhere else.
    LogCapture m_log;
};

TEST_F(LuaCallbackTest, LuaFunctionBecomesCallbackWithTypedArguments)
{
    // The global name keeps the function alive. A callback does not do that by itself, as the next
    // test shows.
    run("calls = {} function record(...) calls[#calls + 1] = {...} end");
    std::function<void(Fw::LogLevel, const std::string&, long long)> onLog;
    ASSERT_TRUE(read("record", onLog));
    // Each argument is pushed by its declared type: the level arrives as 3, and the last one, far
    // above 2^32, arrives unchanged. The call without arguments then records an empty table.
    onLog(Fw::LogError, "hi", 1234567890123LL);
    std::function<void()> plain;
    ASSERT_TRUE(read("record", plain));
    plain();
    EXPECT_EQ(eval("calls"), "{1={1=3,2=\"hi\",3=1234567890123},2={}}");

    // Nil is a successful read that empties a callback already set; a number is refused.
    EXPECT_TRUE(read("nil", plain));
    EXPECT_FALSE(plain);
    EXPECT_FALSE(read("5", plain));
}

TEST_F(LuaCallbackTest, CollectedFunctionIsLoggedWhenCalled)
{
    std::function<void()> callback;
    // Once the helper has popped the function, nothing in Lua refers to it, so the collection
    // below frees it. The callback still tests as set and only finds out when it is called.
    ASSERT_TRUE(read("function() end", callback));
    g_lua.collectGarbage();

    callback();
    const std::vector<std::string>& lines = m_log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("lua function callback failed: LUA ERROR: attempt to call an expired lua function from "
                            "C++,did you forget to hold a reference for that function?\nstack traceback:"),
              std::string::npos)
        << lines[0];
}

TEST_F(LuaCallbackTest, FailingFunctionIsLoggedAndDoesNotThrow)
{
    // Being global, the function outlives the read, so the logged error is its own and not the one
    // for an expired function.
    run("function failing() error('broken') end");
    std::function<void()> callback;
    ASSERT_TRUE(read("failing", callback));
    const int top = g_lua.getTop();

    EXPECT_NO_THROW(callback());
    const std::vector<std::string>& lines = m_log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("lua function callback failed: LUA ERROR:\n"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("broken"), std::string::npos) << lines[0];
    // Neither the error message nor a traceback may stay behind, or each failing call would make
    // the stack grow.
    EXPECT_LE(g_lua.getTop(), top);
}

TEST_F(ValueCastsTest, MarkupValuesBecomeScalarsByTheirText)
{
    struct Case {
        const char* text;
        const char* lua;
    };
    // Only the exact lowercase words become booleans. A number needs a digit or a minus sign in
    // front and digits after its point, so -.5 is a number while .5 and 5. stay text. A lone minus
    // passes as a number and gives 0. Quotes in the text are kept as part of it.
    for(const Case& c : {Case{"true", "true"}, Case{"false", "false"}, Case{"42", "42"}, Case{"-7", "-7"},
                         Case{"-", "0"}, Case{"2.5", "2.5"}, Case{"-.5", "-0.5"}, Case{".5", "\".5\""},
                         Case{"5.", "\"5.\""}, Case{"1-2", "\"1-2\""}, Case{"1.2.3", "\"1.2.3\""},
                         Case{"x y", "\"x y\""}, Case{"\"q\"", "\"\\\"q\\\"\""}, Case{"True", "\"True\""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(push_krml_subnode_luavalue(KRMLNode::create("t", std::string(c.text))), 1);
        EXPECT_EQ(dumpTop(), c.lua);
    }
}

TEST_F(ValueCastsTest, MarkupTreeBecomesNestedTables)
{
    const KRMLNodePtr root = KRMLNode::create();
    root->addChild(KRMLNode::create("a", "1"));
    root->addChild(KRMLNode::create("b", "2.5"));
    root->addChild(KRMLNode::create("c", "true"));
    root->addChild(KRMLNode::create("d", "x y"));
    root->addChild(KRMLNode::create("e", ".5"));
    // A subnode whose children have neither value nor children is nil, so "empty" is absent.
    const KRMLNodePtr empty = KRMLNode::create("empty", true);
    // The leaf is the only child and has no value, so the parent yields nothing to put in a table.
    empty->addChild(KRMLNode::create("leaf", true));
    root->addChild(empty);
    // Below the top level a nil item takes no array slot.
    const KRMLNodePtr list = KRMLNode::create("list", true);
    list->writeIn("p");
    list->addChild(KRMLNode::create());
    list->writeIn("q");
    list->addChild(KRMLNode::create("k", "v"));
    root->addChild(list);
    EXPECT_EQ(pushed(root), "{a=1,b=2.5,c=true,d=\"x y\",e=\".5\",list={1=\"p\",2=\"q\",k=\"v\"}}");

    // At the top level a nil item leaves a hole.
    const KRMLNodePtr items = KRMLNode::create();
    items->writeIn("1");
    items->addChild(KRMLNode::create());
    items->writeIn("2");
    // The nil item still uses up index 2, so the second text lands in slot 3.
    EXPECT_EQ(pushed(items), "{1=1,3=2}");

    // An empty root gives an empty table, though the same node as a child would count as nil. Only
    // a null pointer gives nil here.
    EXPECT_EQ(pushed(KRMLNode::create()), "{}");
    EXPECT_EQ(pushed(KRMLNodePtr()), "nil");
}

TEST_F(ValueCastsTest, TablesBecomeMarkupTrees)
{
    KRMLNodePtr node;
    ASSERT_TRUE(read("{10, true}", node));
    ASSERT_EQ(node->size(), 2);
    // Children are matched by tag, not by position, because Lua does not promise the order in
    // which it walks a table. The array slots 1 and 2 have become the tags "1" and "2", and the
    // values are stored as text.
    for(const KRMLNodePtr& child : node->children()) {
        EXPECT_TRUE(child->isUnique());
        EXPECT_EQ(child->rawValue(), child->tag() == "1" ? "10" : "true");
    }

    // The same pointer is reused: each read replaces the earlier tree instead of adding to it.
    ASSERT_TRUE(read("{x = {y = 'z'}}", node));
    ASSERT_TRUE(node->get("x"));
    EXPECT_TRUE(node->get("x")->isUnique());
    EXPECT_EQ(node->get("x")->valueAt<std::string>("y"), "z");

    // Keys that are neither text nor numbers give list items and untagged children.
    ASSERT_TRUE(read("{[true] = 'v', [false] = {k = 'w'}}", node));
    ASSERT_EQ(node->size(), 2);
    for(const KRMLNodePtr& child : node->children()) {
        EXPECT_FALSE(child->hasTag());
        EXPECT_FALSE(child->isUnique());
    }

    // A refused read still replaces the old two-child tree, here with an empty unique node, so the
    // pointer can be followed even after a failure.
    EXPECT_FALSE(read("5", node));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->size(), 0);
    EXPECT_TRUE(node->isUnique());
}

}
