#pragma once

#include <framework/lua/luainterface.h>

// Raises g_game.<name>(args...) when a script set it; without a Lua state (tools, early start) nothing.
template <typename... Args> void raiseGameEvent(const char* name, const Args&... args)
{
    if(g_lua.getLuaState())
        g_lua.callGlobalField("g_game", name, args...);
}
