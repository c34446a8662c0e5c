/*
 * Checks how registered C++ classes, their objects and plain functions behave once Lua can see
 * them: method lookup, per-object fields, reference counts, errors and casts. The fixture
 * registers a chain of classes with the base first and binds methods on BoundThing alone, so that
 * anything a derived object answers must have been inherited. Tests place objects in Lua globals,
 * run Lua text and compare printed results, while error log lines are gathered for loggedErrors.
 * Several tests also check the stack height or callback depth, since a leftover value or count
 * would disturb later calls.
 */
#include "luastatetest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/util/stdext/exception.h>

#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

// A small class tree for the binding scheme: BoundNpc -> BoundCreature -> BoundThing -> LuaObject.
class BoundThing : public LuaObject {
public:
    std::string getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    // Reads its arguments from the stack itself, the object already taken off.
    int greet(LuaInterface* lua)
    {
        // Arguments are popped from the top, so the last one passed comes off first.
        const std::string greeting = lua->popString();
        lua->pushString(greeting + " " + m_name);
        // Both the object and the greeting are gone by now and only the new string is on the
        // stack, so the second result is 1.
        lua->pushInteger(lua->getTop());
        return 2;
    }

private:
    std::string m_name = "thing";
};
using BoundThingPtr = stdext::shared_object_ptr<BoundThing>;

class BoundCreature : public BoundThing {};
// Adds nothing of its own, so what it answers in Lua shows inheritance over two steps.
class BoundNpc : public BoundCreature {};
// Registered, but outside the BoundThing chain: a genuine object of the wrong class.
class BoundUnrelated : public LuaObject {};
// Must stay out of every registerClass call, because the fatal error test depends on its metatable
// being absent.
class BoundNeverRegistered : public LuaObject {};

class BoundRegistry {
public:
    int add(int amount) { return m_total += amount; }

private:
    int m_total = 0;
};

namespace {

class LuaBindingTest : public LuaStateTest {
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        // Bases go before derived classes, since a class links to its base's tables at
        // registration and inherits nothing if they do not exist yet.
        g_lua.registerClass<BoundThing>();
        g_lua.registerClass<BoundCreature, BoundThing>();
        g_lua.registerClass<BoundNpc, BoundCreature>();
        g_lua.registerClass<BoundUnrelated>();
        g_lua.bindClassMemberFunction<BoundThing>("getName", &BoundThing::getName);
        g_lua.bindClassMemberFunction<BoundThing>("setName", &BoundThing::setName);
        g_lua.bindClassMemberFunction<BoundThing>("greet", &BoundThing::greet);
        g_logger.setOnLog([this](Fw::LogLevel level, const std::string& message, int64_t) {
            if(level == Fw::LogError)
                m_errors.push_back(message);
        });
    }

    void TearDown() override
    {
        // The callback captures this fixture, so it has to be gone from the global logger before
        // the fixture is destroyed.
        g_logger.setOnLog(nullptr);
        LuaStateTest::TearDown();
    }

    // Pushes the object into the global of that name.
    void setGlobalObject(const std::string& name, const LuaObjectPtr& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }

    std::vector<std::string> loggedErrors()
    {
        // Messages are collected after a dispatcher poll, so that the ones still queued there are
        // included.
        g_dispatcher.poll();
        // Hands over the messages and leaves the list empty, so each call reports just what was
        // logged since the last one.
        return std::exchange(m_errors, {});
    }

    std::vector<std::string> m_errors;
};

TEST_F(LuaBindingTest, RegisteringCreatesTheClassTables)
{
    EXPECT_EQ(eval("type(BoundNpc) .. type(BoundNpc_fieldmethods) .. type(BoundNpc_mt)"), "\"tabletabletable\"");
    // The metatable points at both class tables, one for methods and one for property accessors,
    // and lookups on an object go through these.
    EXPECT_EQ(eval("BoundNpc_mt.methods == BoundNpc and BoundNpc_mt.fieldmethods == BoundNpc_fieldmethods"), "true");
    EXPECT_EQ(eval("{type(BoundNpc_mt.__index), type(BoundNpc_mt.__newindex), type(BoundNpc_mt.__eq), "
                   "type(BoundNpc_mt.__gc)}"),
              "{1=\"function\",2=\"function\",3=\"function\",4=\"function\"}");
    // The sixth entry is absent from the expected text because LuaObject is the root and its table
    // has no metatable to inherit through.
    EXPECT_EQ(eval("{type(LuaObject.getUseCount), type(LuaObject.getClassName), type(LuaObject.getFieldsTable), "
                   "type(LuaObject_fieldmethods), type(LuaObject_mt), getmetatable(LuaObject)}"),
              "{1=\"function\",2=\"function\",3=\"function\",4=\"table\",5=\"table\"}");
    // Registration pushes and pops many tables, and a stack height of zero shows that none was
    // left behind.
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaBindingTest, MethodsAndPropertiesAreInheritedAlongTheChain)
{
    setGlobalObject("npc", LuaObjectPtr(new BoundNpc));
    // Added to the base's accessor table after BoundNpc was registered. It still works, because
    // the chain is followed at lookup and not copied.
    run("function BoundThing_fieldmethods.get_kind(self) return 'kind of ' .. self:getName() end");

    run("npc:setName('Tom')");

    // greet stands last in the list, so both its results are kept, as entries 4 and 5.
    // getClassName reports the object's own class although the method belongs to LuaObject.
    EXPECT_EQ(eval("{npc:getName(), npc.kind, npc:getClassName(), npc:greet('hello')}"),
              "{1=\"Tom\",2=\"kind of Tom\",3=\"BoundNpc\",4=\"hello Tom\",5=1}");
}

TEST_F(LuaBindingTest, ClassRegisteredBeforeItsBaseInheritsNothing)
{
    // EarlyCreature has no tables at this point, and registering it on the next line does not
    // repair the link. Only entry 3 is present below, because EarlyCreature itself was registered
    // after its base.
    g_lua.registerClass("EarlyNpc", "EarlyCreature");
    g_lua.registerClass("EarlyCreature", "BoundThing");

    EXPECT_EQ(eval("{EarlyNpc.getName, EarlyNpc_fieldmethods.get_kind, type(EarlyCreature.getName)}"),
              "{3=\"function\"}");
}

TEST_F(LuaBindingTest, AssignedFieldsBelongToTheObjectAndHideClassMethods)
{
    setGlobalObject("first", LuaObjectPtr(new BoundThing));
    setGlobalObject("second", LuaObjectPtr(new BoundThing));
    run("function BoundThing.onClick() return 'class' end");
    // The fields table is created by the first assignment, so an untouched object has none.
    EXPECT_EQ(eval("first:getFieldsTable()"), "nil");

    run("first.onClick = function() return 'own' end; first.getName = 'hidden'; first.count = 5");

    // The assignments affect first alone: second still finds the class's onClick and getName, and
    // its missing count leaves the list at four entries.
    EXPECT_EQ(eval("{first.onClick(), second.onClick(), first.getName, second:getName(), second.count}"),
              "{1=\"own\",2=\"class\",3=\"hidden\",4=\"thing\"}");
    EXPECT_EQ(eval("first:getFieldsTable().count"), "5");
    EXPECT_EQ(eval("BoundThing.getName == second.getName"), "true");
}

TEST_F(LuaBindingTest, PropertyAccessorsRunBeforeFieldsAndMethods)
{
    setGlobalObject("thing", LuaObjectPtr(new BoundThing));
    run(R"(
        function BoundThing_fieldmethods.get_size(self) return self:getName() .. ' size' end
        function BoundThing_fieldmethods.set_size(self, value) self:setName('resized to ' .. value) end
        function BoundThing.describe() return 'method' end
        function BoundThing_fieldmethods.get_describe() return 'property' end
    )");

    // Goes to set_size, which renames the object. Reading size then gives "resized to 7" plus "
    // size", and the fields table is still nil because nothing was stored.
    run("thing.size = 7");

    EXPECT_EQ(eval("{thing.size, thing:getFieldsTable(), thing.describe}"), "{1=\"resized to 7 size\",3=\"property\"}");
    EXPECT_TRUE(loggedErrors().empty());
}

TEST_F(LuaBindingTest, FailingAccessorsAreLoggedAndYieldNothing)
{
    setGlobalObject("thing", LuaObjectPtr(new BoundThing));
    run(R"(
        function BoundThing_fieldmethods.get_broken() error('getter broke') end
        function BoundThing_fieldmethods.set_broken() error('setter broke') end
    )");

    // An accessor's error stops at the access: the read gives nil, the surrounding Lua code goes
    // on, and the message goes to the log.
    EXPECT_EQ(eval("thing.broken"), "nil");
    run("thing.broken = 1");

    // A setter that fails must not fall back to storing the value as a field.
    EXPECT_EQ(eval("thing:getFieldsTable()"), "nil");
    // One message for each access, in the order in which they ran: the read first, then the write.
    const auto errors = loggedErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("ERROR: protected lua call failed: LUA ERROR:\n")) << errors[0];
    EXPECT_NE(errors[0].find("getter broke"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("setter broke"), std::string::npos) << errors[1];
}

TEST_F(LuaBindingTest, NativeFieldAccessorsAreRegisteredUnderGetAndSet)
{
    g_lua.registerClassMemberField<BoundThing>(
        "label",
        [](LuaInterface* lua) {
            // The accessor finds the object on the stack and takes it off before pushing its
            // result.
            lua->pushString(lua->popObject() ? "native label" : "no object");
            return 1;
        },
        nullptr);
    setGlobalObject("thing", LuaObjectPtr(new BoundThing));

    // The null setter leaves set_label unregistered, so the assignment lands in the fields table.
    // Reading thing.label still runs the getter, and the stored value is visible only through
    // getFieldsTable.
    run("thing.label = 'stored'");

    EXPECT_EQ(eval("{thing.label, BoundThing_fieldmethods.set_label, thing:getFieldsTable().label}"),
              "{1=\"native label\",3=\"stored\"}");
}

TEST_F(LuaBindingTest, NumberKeysNameTheirText)
{
    setGlobalObject("thing", LuaObjectPtr(new BoundThing));

    // Stored under the text '1' and read back below with the number 1, so both kinds of key must
    // lead to the same field.
    run("thing['1'] = 'one'");

    EXPECT_EQ(eval("thing[1]"), "\"one\"");
}

TEST_F(LuaBindingTest, PushesOfOneObjectAreOneLuaValue)
{
    const LuaObjectPtr object(new BoundThing);
    setGlobalObject("a", object);
    setGlobalObject("b", object);
    setGlobalObject("other", LuaObjectPtr(new BoundThing));
    setGlobalObject("unrelated", LuaObjectPtr(new BoundUnrelated));

    // One value, so objects can key tables.
    EXPECT_EQ(eval("{a == b, rawequal(a, b), a == other, a == unrelated, a == {}, a == 1}"),
              "{1=true,2=true,3=false,4=false,5=false,6=false}");
    run("keyed = {[a] = 'first'}");
    EXPECT_EQ(eval("keyed[b]"), "\"first\"");
}

TEST_F(LuaBindingTest, CollectingUserdataReleasesTheNativeReferences)
{
    const LuaObjectPtr object(new BoundThing);
    // The fixture's own bindings already hold references, so the counts are compared with this
    // starting point and not with zero.
    const int objRefs = g_lua.getTotalObjRefs();
    const int funcRefs = g_lua.getTotalFuncRefs();
    for(const char* name : {"a", "b", "c"})
        setGlobalObject(name, object);
    g_lua.pushCppFunction([](LuaInterface*) { return 0; });
    g_lua.setGlobal("f");
    // All three pushes share one userdata.
    EXPECT_EQ(object->getUseCount(), 2);
    EXPECT_EQ(g_lua.getTotalObjRefs(), objRefs + 1);
    EXPECT_EQ(g_lua.getTotalFuncRefs(), funcRefs + 1);

    run("a, b, c, f = nil, nil, nil, nil");
    // Clearing the globals only makes the userdata unreachable. The native references are given
    // back when the collector runs its __gc.
    g_lua.collectGarbage();

    EXPECT_EQ(object->getUseCount(), 1);
    EXPECT_EQ(g_lua.getTotalObjRefs(), objRefs);
    EXPECT_EQ(g_lua.getTotalFuncRefs(), funcRefs);

    // A later push makes a new userdata rather than finding the collected one.
    setGlobalObject("d", object);
    EXPECT_EQ(object->getUseCount(), 2);
}

TEST_F(LuaBindingTest, ClosingTheStateReleasesWhatLuaHeld)
{
    {
        const LuaObjectPtr object(new BoundThing);
        setGlobalObject("kept", object);
        // Gives the object a fields table holding a Lua function, so it has a reference into the
        // state that is about to close.
        run("kept.callback = function() end");

        // Closing the state releases everything Lua held, leaving the local pointer as the single
        // owner.
        g_lua.terminate();

        EXPECT_EQ(object->getUseCount(), 1);
        EXPECT_EQ(g_lua.getTotalObjRefs(), 0);
        EXPECT_EQ(g_lua.getTotalFuncRefs(), 0);
    } // the object outlives the state it had a fields table in
    // TearDown expects a running state. Starting it after the block means that the object is
    // destroyed while no state exists.
    g_lua.init();
}

TEST_F(LuaBindingTest, PushingAnObjectOfAnUnregisteredClassIsFatal)
{
    // The statement runs in a child process, so its exit with code 255 does not end the test run.
    // The pattern is matched against standard error only and is a regular expression, hence the
    // escaped plus signs.
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf()); // the log line goes to standard output
            g_lua.pushObject(LuaObjectPtr(new BoundNeverRegistered));
        },
        testing::ExitedWithCode(255),
        "FATAL ERROR: metatable for class 'BoundNeverRegistered' not found, did you bind the C\\+\\+ class\\?");
}

TEST_F(LuaBindingTest, StaticSingletonAndGlobalFunctions)
{
    BoundRegistry registry;
    g_lua.registerSingletonClass("g_registry");
    g_lua.bindSingletonFunction("g_registry", "add", &BoundRegistry::add, &registry);
    g_lua.bindClassStaticFunction<BoundThing>("create", [](const std::string& name) {
        BoundThingPtr thing(new BoundThing);
        thing->setName(name);
        return thing;
    });
    g_lua.bindGlobalFunction("twice", [](int value) { return 2 * value; });

    // The instance keeps its total between calls, so adding 2 and then 3 returns 2 and 5. The
    // fifth entry is absent because a singleton's table has no metatable.
    EXPECT_EQ(eval("{g_registry.add(2), g_registry.add(3), BoundThing.create('made'):getName(), twice(21), "
                   "getmetatable(g_registry)}"),
              "{1=2,2=5,3=\"made\",4=42}");
    // A static function needs its class table to exist already, and "g_missing" was never
    // registered.
    EXPECT_THROW(g_lua.registerClassStaticFunction("g_missing", "f", [](LuaInterface*) { return 0; }),
                 stdext::exception);
}

TEST_F(LuaBindingTest, NativeExceptionsBecomeLuaErrors)
{
    g_lua.registerGlobalFunction("framework", [](LuaInterface*) -> int { throw stdext::exception("boom"); });
    g_lua.registerGlobalFunction("standard", [](LuaInterface*) -> int { throw std::runtime_error("bad"); });
    // Throws a plain int, which no handler for exception types matches, so it needs the catch-all
    // and yields a message without details.
    g_lua.registerGlobalFunction("other", [](LuaInterface*) -> int { throw 42; });
    g_lua.registerGlobalFunction("empty", LuaCppFunction());
    struct Case {
        const char* function;
        const char* message;
    };
    const Case cases[] = {
        {"framework", "C++ call failed: boom\nstack traceback:\n"},
        {"standard", "C++ std::exception: bad\nstack traceback:\n"},
        {"other", "unknown C++ exception in callback\nstack traceback:\n"},
        {"empty", "C++ std::exception: bad_function_call\nstack traceback:\n"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // The three arguments are never read by the functions, and must not get in the way of the
        // error value that pcall receives.
        run(std::string("ok, message = pcall(") + c.function + ", 1, 2, 3)");

        EXPECT_EQ(eval("ok"), "false");
        push("message");
        const std::string message = g_lua.popString();
        EXPECT_TRUE(message.starts_with(c.message)) << message;
        // The callbacks ended in an exception, so this checks that the depth is lowered on that
        // way out as well.
        EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
    }
}

TEST_F(LuaBindingTest, NestedFailuresNestTheirTexts)
{
    g_lua.registerGlobalFunction("inner", [](LuaInterface*) -> int { throw stdext::exception("boom"); });
    g_lua.registerGlobalFunction("outer", [](LuaInterface* lua) {
        lua->getGlobal("inner");
        // The error from inner leaves safeCall as an exception, and that exception is in turn
        // converted into the error of outer.
        lua->safeCall(0, 0);
        return 0;
    });

    run("ok, message = pcall(outer)");

    // Reads from the outside in: the prefix for outer, the Lua error raised by safeCall, then the
    // text of inner. The printed form writes a newline as a backslash followed by the newline,
    // hence the odd escapes.
    EXPECT_TRUE(eval("message").starts_with("\"C++ call failed: LUA ERROR:\\\nC++ call failed: boom\\\n"))
        << eval("message");
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
}

TEST_F(LuaBindingTest, NativeFunctionsRunOnTheCallingCoroutine)
{
    lua_State* const main = g_lua.getLuaState();
    std::vector<int> depths;
    std::vector<bool> onMain;
    // Notes which state each call sees. The height is taken before the result is pushed, so it
    // counts the call's own arguments: 2 inside the coroutine and 0 outside.
    g_lua.registerGlobalFunction("probe", [&](LuaInterface* lua) {
        depths.push_back(lua->getCppCallbackDepth());
        onMain.push_back(lua->getLuaState() == main);
        lua->pushInteger(lua->getTop());
        return 1;
    });

    EXPECT_EQ(eval("{coroutine.wrap(function(a, b) return probe(a, b) end)(1, 2), probe()}"), "{1=2,2=0}");

    EXPECT_EQ(depths, (std::vector<int>{1, 1}));
    // The interface switches to the coroutine's state for the first call and has to be back on the
    // main one for the second.
    EXPECT_EQ(onMain, (std::vector<bool>{false, true}));
    EXPECT_EQ(g_lua.getLuaState(), main);
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
}

TEST_F(LuaBindingTest, ObjectReadsRejectUserdataTheBinderDidNotMake)
{
    setGlobalObject("thing", LuaObjectPtr(new BoundThing));
    // A light userdata is a bare pointer value without a block of its own, so reading it as an
    // object would interpret unrelated memory.
    g_lua.pushLightUserdata(&g_lua);
    g_lua.setGlobal("light");
    // A proxy dressed in a copy of the class metatable.
    run("forged = newproxy(true) for k, v in pairs(getmetatable(thing)) do getmetatable(forged)[k] = v end");
    struct Case {
        const char* argument;
        const char* message;
    };
    // Foreign userdata and numbers raise a cast error that names both types, while nil passes the
    // cast and fails later for lack of an object. The last expression evaluates to nil as well.
    const Case cases[] = {
        {"light", "attempt to cast a 'userdata' lua value to 'stdext::shared_object_ptr<BoundThing>'"},
        {"newproxy(true)", "attempt to cast a 'userdata' lua value to 'stdext::shared_object_ptr<BoundThing>'"},
        {"io.stdout", "attempt to cast a 'userdata' lua value to 'stdext::shared_object_ptr<BoundThing>'"},
        {"forged", "attempt to cast a 'userdata' lua value to 'stdext::shared_object_ptr<BoundThing>'"},
        {"5", "attempt to cast a 'number' lua value to 'stdext::shared_object_ptr<BoundThing>'"},
        {"nil", "failed to call a member function because the passed object is nil"},
        {"BoundUnrelated_mt and nil", "failed to call a member function because the passed object is nil"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        run(std::string("ok, message = pcall(BoundThing.getName, ") + c.argument + ")");

        EXPECT_EQ(eval("ok"), "false");
        EXPECT_NE(eval("message").find(c.message), std::string::npos) << eval("message");
    }

    // The class events handed foreign values directly: nothing is read from their blocks.
    run(R"(
        local mt = getmetatable(thing)
        results = {mt.__index(io.stdout, 'getName'), mt.__index(light, 'x'), mt.__eq(io.stdout, io.stdout),
                   forged.getName, forged == forged}
        mt.__newindex(newproxy(), 'x', 1)
        mt.__gc(io.stdout)
        mt.__gc(light)
    )");
    // Entries 1, 2 and 4 are nil because lookups on foreign values find nothing. __eq says false
    // even for io.stdout against itself, yet forged == forged is true, since Lua compares
    // identical values without calling __eq.
    EXPECT_EQ(eval("results"), "{3=false,5=true}");
    // The genuine object still answers after its class events were run on foreign values.
    EXPECT_EQ(eval("thing:getName()"), "\"thing\"");
}

TEST_F(LuaBindingTest, AnObjectIsOneOnlyWhileItCarriesAClassMetatable)
{
    setGlobalObject("thing", LuaObjectPtr(new BoundThing));
    setGlobalObject("other", LuaObjectPtr(new BoundUnrelated));
    struct Case {
        const char* metatable; // given to thing with debug.setmetatable
        const char* result;    // of pcall(BoundThing.getName, thing)
    };
    // The cases run in this order on one object: it stops being readable without a class metatable
    // and works again once it has one. Under the metatable of another class it still counts as a
    // BoundThing, so the C++ type decides.
    const Case cases[] = {
        {"nil", "attempt to cast a 'userdata' lua value to 'stdext::shared_object_ptr<BoundThing>'"},
        {"{}", "attempt to cast a 'userdata' lua value to 'stdext::shared_object_ptr<BoundThing>'"},
        {"BoundThing_mt", "thing"},
        {"getmetatable(other)", "thing"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.metatable);
        run(std::string("debug.setmetatable(thing, ") + c.metatable +
            ") ok, result = pcall(BoundThing.getName, thing)");

        EXPECT_NE(eval("result").find(c.result), std::string::npos) << eval("result");
    }

    // The library's answers and refusals are unchanged.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    for(const char* call : {"debug.setmetatable(1, nil)", "debug.setmetatable({}, 5)", "debug.setmetatable()",
                            "debug.setmetatable(newproxy(), {})"}) {
        SCOPED_TRACE(call);
        const std::string chunk = std::string("return tostring(select(2, pcall(function() return ") + call + " end)))";
        ASSERT_EQ(luaL_dostring(plain, chunk.c_str()), 0);
        const std::string expected = lua_tostring(plain, -1);
        lua_pop(plain, 1);

        // eval prints a string in quotes, so they are added to the plain answer before comparing.
        EXPECT_EQ(eval(std::string("tostring(select(2, pcall(function() return ") + call + " end)))"),
                  '"' + expected + '"');
    }
    lua_close(plain);
}

// An object of another registered class converts to a null pointer instead of failing the cast, so
// the complaint comes from the method call and not from the conversion.
TEST_F(LuaBindingTest, WrongClassObjectReachesMethodsAsNil)
{
    setGlobalObject("unrelated", LuaObjectPtr(new BoundUnrelated));

    run("ok, message = pcall(BoundThing.getName, unrelated)");

    EXPECT_NE(eval("message").find("C++ call failed: LUA ERROR:\\\nfailed to call a member function because the "
                                   "passed object is nil"),
              std::string::npos)
        << eval("message");
}

TEST_F(LuaBindingTest, CastValueConvertsOrNamesBothTypes)
{
    const LuaObjectPtr thing(new BoundThing);
    push("'12'");
    EXPECT_EQ(g_lua.castValue<int>(), 12);
    push("{}");
    try {
        g_lua.castValue<int>();
        FAIL() << "no exception";
    } catch(const LuaBadValueCastException& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("LUA ERROR: attempt to cast a 'table' lua value to 'int'\n"))
            << e.what();
    }
    // castValue reads without popping, even when it throws: the text and the table are both still
    // there.
    EXPECT_EQ(g_lua.getTop(), 2);

    push("nil");
    // For object types nil gives a null pointer without an exception, and so does the object of
    // another class below.
    EXPECT_FALSE(g_lua.castValue<BoundThingPtr>());
    g_lua.pushObject(LuaObjectPtr(new BoundUnrelated));
    EXPECT_FALSE(g_lua.castValue<BoundThingPtr>());
    g_lua.pushObject(thing);
    EXPECT_EQ(g_lua.castValue<BoundThingPtr>(), thing);
    // The two earlier values plus nil and two objects make five, so none of the casts removed
    // anything.
    EXPECT_EQ(g_lua.getTop(), 5);
}

TEST_F(LuaBindingTest, PolymorphicPopPopsOnlyOnSuccess)
{
    g_lua.pushInteger(1);
    push("true");
    EXPECT_TRUE(g_lua.polymorphicPop<bool>());
    // The flag is gone and the integer beneath it remains.
    EXPECT_EQ(g_lua.getTop(), 1);

    push("{}");
    EXPECT_THROW(g_lua.polymorphicPop<int>(), LuaBadValueCastException);
    // The table that failed to convert is left on top of the integer, so the caller has to remove
    // it.
    EXPECT_EQ(g_lua.getTop(), 2);
}

TEST_F(LuaBindingTest, CallGlobalFieldPassesTypedArgumentsAndDropsResults)
{
    run(R"(
        g_game = {}
        function g_game.onText(text, number) received = text .. number; return 1, 2, 3 end
        function g_game.onList(list) received = #list .. ':' .. list[1] .. list[2] .. list[3] end
    )");
    // A marker beneath the calls: the height must be back at 1 in the end, although onText returns
    // three values.
    g_lua.pushInteger(7);

    g_lua.callGlobalField("g_game", "onText", std::string("text"), 5);
    EXPECT_EQ(eval("received"), "\"text5\"");
    // The vector arrives as a Lua list with indices from 1, so the text is its length 3, a colon
    // and then 456.
    g_lua.callGlobalField("g_game", "onList", std::vector<int>{4, 5, 6});
    EXPECT_EQ(eval("received"), "\"3:456\"");
    // A missing function and a missing table are both passed over without an exception or a logged
    // error.
    g_lua.callGlobalField("g_game", "onMissing", 1);
    g_lua.callGlobalField("g_nothing", "onText", 1);

    EXPECT_EQ(g_lua.getTop(), 1);
    EXPECT_TRUE(loggedErrors().empty());
}

}
