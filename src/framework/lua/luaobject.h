#pragma once

// The Lua side of LuaObject (declared in the core): its callback templates. Including this header gives the
// complete interface of Lua objects together with the Lua engine.

#include <framework/core/luaobject.h>
#include <framework/lua/luainterface.h>

#include <type_traits>

template <typename... T> int LuaObject::luaCallLuaField(const std::string& field, const T&... args)
{
    const int handlerIndex = g_lua.pushObjectCall(this, field);
    if(handlerIndex == 0)
        return 0;
    // The object is the first argument.
    int numArgs = 1;
    ((numArgs += push_luavalue(args)), ...);
    return g_lua.callObjectField(handlerIndex, numArgs);
}

template <typename R, typename... T> R LuaObject::callLuaField(const std::string& field, const T&... args)
{
    const int rets = luaCallLuaField(field, args...);
    if constexpr(std::is_void_v<R>)
        g_lua.pop(rets);
    else {
        R result{};
        if(rets > 0) {
            try {
                result = g_lua.castValue<R>(-1);
            } catch(...) {
                g_lua.pop(rets);
                throw;
            }
        }
        g_lua.pop(rets);
        return result;
    }
}
