#include "luafields.h"

#include <framework/lua/luainterface.h>

#include <limits>

namespace luafields {

// Field writers for the table on top of the stack.
void setInteger(const char* key, int value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key, -2);
}

// Unsigned 32-bit fields cross as numbers: a Lua integer would turn those above 2^31 negative.
void setUnsigned(const char* key, std::uint32_t value)
{
    g_lua.pushNumber(static_cast<double>(value));
    g_lua.setField(key, -2);
}

void setNumber(const char* key, double value)
{
    g_lua.pushNumber(value);
    g_lua.setField(key, -2);
}

void setText(const char* key, const std::string& value)
{
    g_lua.pushString(value);
    g_lua.setField(key, -2);
}

// Field readers for the table at the index; the stack is left as it was. A missing or non-numeric field
// reads as 0, a missing text as empty.
int readInteger(int index, const char* key)
{
    g_lua.getField(key, index);
    return g_lua.popInteger();
}

double readNumber(int index, const char* key)
{
    g_lua.getField(key, index);
    return g_lua.popNumber();
}

std::string readText(int index, const char* key)
{
    g_lua.getField(key, index);
    return g_lua.popString();
}

// Truncates toward zero. Lua numbers outside the unsigned 64-bit range (NaN included) are clamped, since
// converting them is undefined.
std::uint64_t toUnsigned64(double value)
{
    if(!(value > 0.0))
        return 0;
    if(value >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// As toUnsigned64, clamped to 32 bits.
std::uint32_t readUnsigned(int index, const char* key)
{
    const std::uint64_t value = toUnsigned64(readNumber(index, key));
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

}
