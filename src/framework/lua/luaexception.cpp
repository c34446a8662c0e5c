/*
 * Composes the text of Lua failures: each constructor hands its message to one formatter, which
 * adds a traceback when the level is not negative and a Lua state exists.
 */
#include <framework/lua/luaexception.h>

#include <framework/lua/luainterface.h>
#include <framework/util/stdext/format.h>

LuaException::LuaException(const std::string& error, int traceLevel)
{
    // The error text is a native string, so it outlives the stack values dropped here; after
    // terminate there is no stack to empty.
    if(g_lua.getLuaState())
        g_lua.pop(g_lua.getTop());
    generateLuaErrorMessage(error, traceLevel);
}

void LuaException::generateLuaErrorMessage(const std::string& error, int traceLevel)
{
    // Without a state (a failure seen after terminate) there is no traceback to take.
    if(traceLevel < 0 || !g_lua.getLuaState())
        m_what = stdext::format("LUA ERROR:\n%s", error);
    else
        m_what = stdext::format("LUA ERROR: %s", g_lua.traceback(error, traceLevel));
}

LuaBadNumberOfArgumentsException::LuaBadNumberOfArgumentsException(int expected, int got)
{
    std::string error = "attempt to call a function with wrong number of arguments";
    // One unknown count hides both: 2 and -1 leave the bare sentence, while 2 and 3 append
    // "(expected 2, but got 3)".
    if(expected >= 0 && got >= 0)
        error = stdext::format("%s (expected %d, but got %d)", error, expected, got);
    generateLuaErrorMessage(error, 1);
}

LuaBadValueCastException::LuaBadValueCastException(const std::string& luaTypeName, const std::string& cppTypeName)
{
    generateLuaErrorMessage(stdext::format("attempt to cast a '%s' lua value to '%s'", luaTypeName, cppTypeName), 0);
}
