/*
 * Calls Lua functions that already lie on the stack below their arguments, and decides where a
 * failure goes. safeCall runs one callee under the registered error handler and throws if it
 * fails. signalCall builds on it for callbacks: it also accepts nil or a table of handlers, and
 * logs failures instead of passing them on. callObjectField does the same for the frame
 * pushObjectCall has laid out, where the handler is already in place. luaErrorHandler adds the
 * traceback while the failing frames still exist.
 */
#include <framework/lua/luainterface.h>

#include <framework/core/logger.h>
#include <framework/lua/luacallwatch.h>
#include <framework/lua/luaerrorlog.h>
#include <framework/util/stdext/format.h>

namespace {

constexpr const char* UnexpectedResults = "function call didn't return the expected number of results";

// debug.traceback(message, level) on the given Lua thread.
std::string stateTraceback(lua_State* L, const std::string& message, int level)
{
    // Works on the thread passed in, and leaves its stack as it was.
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    lua_pushlstring(L, message.data(), message.size());
    lua_pushinteger(L, level);
    lua_call(L, 2, 1);
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result = text ? std::string(text, length) : std::string();
    lua_pop(L, 1);
    return result;
}

}

// Consumes the callee and its numArgs arguments. With numRets -1 every result stays and the return
// value is their count.
int LuaInterface::safeCall(int numArgs, int numRets)
{
    const LuaCallWatch::Scope watched(g_luaCallWatch);
    const int top = getTop();
    const int calleeIndex = top - numArgs;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_errorHandlerRef);
    insert(calleeIndex);

    const int status = pcall(numArgs, LUA_MULTRET, calleeIndex);
    remove(calleeIndex);
    if(status != 0)
        throw LuaException(popString(), -1);

    // With top 5 and two arguments the callee was at 3; one result leaves the top at 3, so 2 + 3 -
    // 5 + 1 = 1.
    const int rets = numArgs + getTop() - top + 1;
    if(numRets == -1 || rets == numRets)
        return rets;
    for(int i = rets; i < numRets; ++i)
        pushNil();
    pop(rets - numRets);
    return numRets;
}

int LuaInterface::signalCall(int numArgs, int numRets)
{
    int rets = 0;
    const int calleeIndex = getTop() - numArgs;
    try {
        if(isFunction(calleeIndex)) {
            // All results are requested, because safeCall would otherwise fit them to numRets and
            // hide a mismatch. If one is wanted and none comes back, the mismatch is logged and
            // the caller gets nil.
            rets = safeCall(numArgs, -1);
            if(numRets != -1 && rets != numRets)
                throw LuaException(UnexpectedResults, 0);
        } else if(isTable(calleeIndex)) {
            // A list of handlers: each gets the same arguments until one reports the signal handled.
            bool handled = false;
            pushNil();
            while(next(calleeIndex)) {
                if(!isFunction())
                    throw LuaException("attempt to call a non function", 0);
                for(int i = 1; i <= numArgs; ++i)
                    pushValue(calleeIndex + i);
                // Consumes the handler and the copied arguments, so the key is on top again for
                // next; the originals stay for the following handler.
                const int results = safeCall(numArgs, -1);
                if(results == 1) {
                    if(popBoolean()) {
                        pop();
                        handled = true;
                        break;
                    }
                } else if(results > 1) {
                    throw LuaException(UnexpectedResults, 0);
                }
            }
            pop(numArgs + 1);
            if(numRets == -1 || numRets == 1) {
                pushBoolean(handled);
                rets = 1;
            }
        } else if(isNil(calleeIndex)) {
            // An unset callback is not an error.
            pop(numArgs + 1);
        } else {
            throw LuaException("attempt to call a non function value", 0);
        }
    } catch(const stdext::exception& e) {
        g_luaErrorLog.report(stdext::format("protected lua call failed: %s", e.what()));
        rets = 0;
    }

    // After a failure the caller still finds the fixed number of values it asked for, all nil.
    for(; numRets != -1 && rets < numRets; ++rets)
        pushNil();
    return rets;
}

// numArgs counts everything above the callee, the object included. Returns 0 after a failure, even
// with keepResults.
int LuaInterface::callObjectField(const ObjectCall& call, int numArgs, bool keepResults)
{
    if(!call.function) {
        // A table of handlers, or a value that fails as signalCall says: the frame's other slots go first.
        for(int slot = call.base; slot < call.callee; ++slot)
            lua_remove(L, call.base);
        const int rets = signalCall(numArgs, -1);
        if(keepResults)
            return rets;
        pop(rets);
        return 0;
    }
    // What signalCall does for a function, with the handler already in place.
    const LuaCallWatch::Scope watched(g_luaCallWatch);
    if(lua_pcall(L, numArgs, keepResults ? LUA_MULTRET : 0, call.base) != 0) {
        // The exception empties the stack, as every failed protected call does.
        const LuaException failure(popString(), -1);
        g_luaErrorLog.report(stdext::format("protected lua call failed: %s", failure.what()));
        return 0;
    }
    if(!keepResults) {
        lua_settop(L, call.base - 1);
        return 0;
    }
    // The results move down over the frame.
    const int rets = lua_gettop(L) - call.callee + 1;
    // Ascending order is needed, as the ranges may overlap. With base 4, callee 7 and two results,
    // slots 7 and 8 go to 4 and 5, and the top becomes 5.
    for(int i = 0; i < rets; ++i) {
        lua_pushvalue(L, call.callee + i);
        lua_replace(L, call.base + i);
    }
    lua_settop(L, call.base + rets - 1);
    return rets;
}

void LuaInterface::throwError(const std::string& message)
{
    // A Lua error needs a protected call to catch it, so outside native callbacks a C++ exception
    // is thrown instead.
    if(m_cppCallbackDepth > 0) {
        pushString(message);
        error();
    }
    throw stdext::exception(message);
}

std::string LuaInterface::traceback(const std::string& message, int level)
{
    return stateTraceback(L, message, level);
}

int LuaInterface::luaErrorHandler(lua_State* L)
{
    std::size_t length = 0;
    // An error value that is neither string nor number gives null here, and only the traceback is
    // reported.
    const char* text = lua_tolstring(L, -1, &length);
    std::string message = text ? std::string(text, length) : std::string();
    lua_pop(L, 1);
    // An error raised by a failing native function already carries its traceback.
    if(message.find("stack traceback:") == std::string::npos)
        message = stateTraceback(L, message, 1);
    lua_pushlstring(L, message.data(), message.size());
    return 1;
}
