#pragma once

#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <string>

// Runs a chunk on g_lua and empties the stack; a Lua error fails the calling test with its text.
inline void runLuaChunk(const std::string& code)
{
    lua_State* L = g_lua.getLuaState();
    if(luaL_dostring(L, code.c_str()) != 0) {
        ADD_FAILURE() << "Lua error: " << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
}

// Makes an object a global of g_lua's scripts.
template <typename T> void setLuaGlobal(const std::string& name, const T& object)
{
    g_lua.pushObject(object);
    g_lua.setGlobal(name);
}
