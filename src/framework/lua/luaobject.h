#pragma once

// The Lua side of LuaObject (declared in the core): its callback templates. Including this header gives the
// complete interface of Lua objects together with the Lua engine.

#include <framework/core/luaobject.h>
#include <framework/lua/luainterface.h>

#include <type_traits>

template <typename... T> int LuaObject::luaCallLuaField(std::string_view field, const T&... args)
{
    const LuaInterface::ObjectCall call = g_lua.pushObjectCall(this, field);
    if(call.base == 0)
        return 0;
    // The object is the first argument.
    int numArgs = 1;
    ((numArgs += push_luavalue(args)), ...);
    return g_lua.callObjectField(call, numArgs, true);
}

template <typename R, typename... T> R LuaObject::callLuaField(std::string_view field, const T&... args)
{
    if constexpr(std::is_void_v<R>) {
        const LuaInterface::ObjectCall call = g_lua.pushObjectCall(this, field);
        if(call.base == 0)
            return;
        int numArgs = 1;
        ((numArgs += push_luavalue(args)), ...);
        g_lua.callObjectField(call, numArgs, false);
    } else {
        const int rets = luaCallLuaField(field, args...);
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
