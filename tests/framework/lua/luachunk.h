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

// The value of a Lua expression on g_lua as text (tostring), zero bytes included; a Lua error gives
// "error: " and its text.
inline std::string evalString(const std::string& expression)
{
    lua_State* L = g_lua.getLuaState();
    if(luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != 0) {
        std::string error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return "error: " + error;
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text, length);
    lua_settop(L, 0);
    return result;
}

// Makes an object a global of g_lua's scripts.
template <typename T> void setLuaGlobal(const std::string& name, const T& object)
{
    g_lua.pushObject(object);
    g_lua.setGlobal(name);
}
