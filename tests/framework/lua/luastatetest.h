#pragma once

#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>

#include <gtest/gtest.h>

#include <string>

// Classes for the object tests. Named at namespace level so that their Lua names are plain ("LuaTestWidget").
class LuaTestWidget : public LuaObject {
public:
    int getId() const { return m_id; }
    void setId(int id) { m_id = id; }
    // Reads the stack itself: answers how many arguments follow the object.
    int countArguments(LuaInterface* lua)
    {
        lua->pushInteger(lua->getTop());
        return 1;
    }

private:
    int m_id = 0;
};

class LuaTestButton : public LuaTestWidget {};

class LuaTestModule : public LuaObject {};

// A fresh Lua state per test with the test classes registered, and a few ways to run Lua from a test.
class LuaStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_lua.init();
        g_lua.registerClass<LuaTestWidget>();
        g_lua.registerClass<LuaTestButton, LuaTestWidget>();
        g_lua.registerClass<LuaTestModule>();
        g_lua.bindClassMemberFunction<LuaTestWidget>("getId", &LuaTestWidget::getId);
        // Writes any value as canonical text: table keys sorted, strings quoted, so that 1 and "1" differ.
        run(R"(
            function dump(v)
                if type(v) == 'string' then return string.format('%q', v) end
                if type(v) ~= 'table' then return tostring(v) end
                local keys = {}
                for k in pairs(v) do keys[#keys + 1] = k end
                table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                local parts = {}
                for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. dump(v[k]) end
                return '{' .. table.concat(parts, ',') .. '}'
            end)");
    }

    void TearDown() override { g_lua.terminate(); }

    // A Lua error fails the test through the exception.
    void run(const std::string& code)
    {
        load(code);
        g_lua.safeCall(0, 0);
    }

    // Pushes the value of a Lua expression.
    void push(const std::string& expression)
    {
        load("return " + expression);
        g_lua.safeCall(0, 1);
    }

    // Pops the top value and returns its dump.
    std::string dumpTop()
    {
        g_lua.getGlobal("dump");
        g_lua.insert(-2);
        g_lua.safeCall(1, 1);
        return g_lua.popString();
    }

    std::string eval(const std::string& expression)
    {
        push(expression);
        return dumpTop();
    }

private:
    void load(const std::string& code)
    {
        ASSERT_EQ(luaL_loadstring(g_lua.getLuaState(), code.c_str()), 0) << g_lua.popString();
    }
};
