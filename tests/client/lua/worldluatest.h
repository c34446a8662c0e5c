#pragma once

#include "client/world/worldtest.h"
#include "framework/lua/luachunk.h"

#include <client/client.h>
#include <client/session/game.h>

#include <framework/lua/luainterface.h>

#include <string>

// A fresh game session, installed as the world's host as in the client.
inline void useFreshGameSession()
{
    g_game = Game();
    g_worldHost = &g_game;
}

// The world classes as scripts see them, on a real Lua state with the game layer's names registered and a fresh
// game session as the world's host, as in the client.
class WorldLuaTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        useFreshGameSession();
        g_lua.init();
        g_client.registerLuaFunctions();
    }
    void TearDown() override
    {
        g_lua.terminate();
        g_map = Map();
        g_game = Game();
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
