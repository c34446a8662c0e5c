#pragma once

#include <framework/lua/declarations.h>
#include <framework/util/stdext/exception.h>

#include <string>

// A Lua failure seen from native code. The text starts with "LUA ERROR:" and carries a Lua traceback.
class LuaException : public stdext::exception {
public:
    // Empties the current stack frame first. A negative level means the error already carries its
    // traceback; otherwise one is taken from that level.
    explicit LuaException(const std::string& error, int traceLevel = -1);

protected:
    LuaException() = default;

    void generateLuaErrorMessage(const std::string& error, int traceLevel);
};

// Neither subclass touches the stack: the caller still owns what is on it.
class LuaBadNumberOfArgumentsException : public LuaException {
public:
    // The counts are shown only when both are known (not negative).
    explicit LuaBadNumberOfArgumentsException(int expected = -1, int got = -1);
};

class LuaBadValueCastException : public LuaException {
public:
    LuaBadValueCastException(const std::string& luaTypeName, const std::string& cppTypeName);
};
