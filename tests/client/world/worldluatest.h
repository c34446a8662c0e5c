#pragma once

#include "framework/lua/luachunk.h"
#include "worldtest.h"

#include <client/client.h>

#include <framework/lua/luainterface.h>

#include <string>

// The world classes as scripts see them, on a real Lua state with the game layer's names registered.
class WorldLuaTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        g_lua.init();
        g_client.registerLuaFunctions();
    }
    void TearDown() override
    {
        g_lua.terminate();
        WorldTest::TearDown();
    }

    // Runs a chunk; a Lua error fails the test with its text.
    void run(const std::string& code) { runLuaChunk(code); }

    template <typename T> void setGlobal(const std::string& name, const T& object) { setLuaGlobal(name, object); }

    // A global of the script as a number.
    static double number(const std::string& name)
    {
        g_lua.getGlobal(name);
        return g_lua.polymorphicPop<double>();
    }
};
