#pragma once

// The two overload families through which every value crosses between native code and Lua:
//   push_luavalue(value)        pushes the value onto g_lua's stack and returns how many Lua values it pushed;
//   luavalue_cast(index, out)   reads the value at a stack index into out; false when it does not convert.
// Neither pops what it reads. The families are open: other layers add overloads for their own types next to
// those types, and the templates below find them by argument-dependent lookup.
//
// Include order: this header declares everything first, then includes luainterface.h, then defines its
// templates. luainterface.h includes this header after the LuaInterface class, before its own template
// definitions, so either header may be included first.

#include <framework/core/event.h>
#include <framework/core/luaobject.h>
#include <framework/document/declarations.h>
#include <framework/lua/declarations.h>
#include <framework/util/color.h>
#include <framework/util/rect.h>

#include <cmath>
#include <concepts>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <vector>

// Types that cross as Lua integers through the int overloads: enums and the integers narrower than int.
template <typename T>
concept LuaIntegerValue = std::is_enum_v<T> ||
    (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) < sizeof(int));

// Types that cross as Lua numbers through the double overloads: float and the integers that int cannot hold
// (unsigned int and the 64-bit ones).
template <typename T>
concept LuaNumberValue = std::is_same_v<T, float> || std::is_same_v<T, long double> ||
    (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int> && sizeof(T) >= sizeof(int));

// Classes whose objects cross as object userdata. The markup node is a shared object that crosses as a table
// tree instead; naming it first keeps the base test away from it when it is only forward-declared.
template <typename T>
concept LuaObjectClass = !std::is_same_v<T, KRMLNode> && std::is_base_of_v<LuaObject, T>;

// bool: pushed as a boolean; read as Lua truth, which never fails.
inline int push_luavalue(bool b);
inline bool luavalue_cast(int index, bool& b);

// int: pushed as an integer; read from a number, a numeric string or nil (0). Fractions are cut off; a number
// beyond the type's range (NaN and the infinities included) does not convert.
inline int push_luavalue(int i);
inline bool luavalue_cast(int index, int& i);

// double: pushed as a number; read from a number, a numeric string or nil (0).
inline int push_luavalue(double d);
inline bool luavalue_cast(int index, double& d);

template <LuaIntegerValue T> int push_luavalue(T value);
template <LuaIntegerValue T> bool luavalue_cast(int index, T& value);
template <LuaNumberValue T> int push_luavalue(T value);
template <LuaNumberValue T> bool luavalue_cast(int index, T& value);

// Text: pushed as a string of exactly its bytes (a null C string pushes nil). Read: a string as its bytes, a
// number as its Lua text (the number on the stack becomes that string), anything else as the empty text.
int push_luavalue(const char* cstr);
int push_luavalue(const std::string& str);
bool luavalue_cast(int index, std::string& str);

// A native function becomes a Lua function.
int push_luavalue(const LuaCppFunction& func);

// Colour: table r, g, b, a of 0..255 (a missing field reads as 0, so a table without "a" is transparent), or
// its text form; nil reads as white.
int push_luavalue(const Color& color);
bool luavalue_cast(int index, Color& color);

// Rectangle: table x, y, width, height, or its text form; nil reads as the empty rectangle at the origin.
int push_luavalue(const Rect& rect);
bool luavalue_cast(int index, Rect& rect);

// Point: table x, y, or its text form; nil reads as (0, 0).
int push_luavalue(const Point& point);
bool luavalue_cast(int index, Point& point);

// Size: table width, height, or its text form; nil reads as the invalid size (-1, -1).
int push_luavalue(const Size& size);
bool luavalue_cast(int index, Size& size);

// Objects: an object userdata, or nil for an empty pointer. Reading takes a userdata made by the binder or
// nil (an empty pointer); any other value fails. A typed read of an object of another class succeeds with
// an empty pointer, which the bound member functions report.
template <LuaObjectClass T> int push_luavalue(const stdext::shared_object_ptr<T>& object);
bool luavalue_cast(int index, LuaObjectPtr& object);
template <LuaObjectClass T> bool luavalue_cast(int index, stdext::shared_object_ptr<T>& object);

// Markup trees. A node becomes a table of its children: unique tagged children under their tags, the others
// in an array; leaf values become booleans, numbers or strings by their text. Reading builds a new tree from
// a table (false for anything else, leaving an empty node).
int push_luavalue(const KRMLNodePtr& node);
// One node below the top level: its scalar value, the table of its children, or nil when it has neither.
int push_krml_subnode_luavalue(const KRMLNodePtr& node);
bool luavalue_cast(int index, KRMLNodePtr& node);

// A Lua function read as a native callback, or nil as an empty one. The callback holds the function only
// weakly: Lua code must keep it alive. Calling it pushes the arguments and calls the function on the logic
// thread; a failure, or a function that was collected meanwhile, is logged and never reaches the caller.
template <typename... Args> bool luavalue_cast(int index, std::function<void(Args...)>& func);

// Sequences become arrays 1..n; a vector is read from a table in traversal order, skipping the values that
// do not convert.
template <typename T> int push_luavalue(const std::vector<T>& vec);
template <typename T> int push_luavalue(const std::deque<T>& deq);
template <typename T> int push_luavalue(const std::list<T>& lst);
template <typename T> bool luavalue_cast(int index, std::vector<T>& vec);

// A tuple becomes an array of its members (so a vector of tuples becomes an array of arrays).
template <typename... Args> int push_luavalue(const std::tuple<Args...>& tuple);

// Text-to-text map: a table keyed by text. Reading takes every pair, number keys as their text.
int push_luavalue(const std::map<std::string, std::string>& map);
bool luavalue_cast(int index, std::map<std::string, std::string>& map);

#include <framework/lua/luaexception.h>
#include <framework/lua/luainterface.h>

inline int push_luavalue(bool b)
{
    g_lua.pushBoolean(b);
    return 1;
}

inline bool luavalue_cast(int index, bool& b)
{
    b = g_lua.toBoolean(index);
    return true;
}

inline int push_luavalue(int i)
{
    g_lua.pushInteger(i);
    return 1;
}

inline int push_luavalue(double d)
{
    g_lua.pushNumber(d);
    return 1;
}

inline bool luavalue_cast(int index, double& d)
{
    d = g_lua.toNumber(index);
    return d != 0 || g_lua.isNumber(index) || g_lua.isNil(index);
}

namespace luavaluecasts_detail {

// The same slot as a positive index, so that values pushed while reading do not move it. Pseudo-indices
// (registry, globals, upvalues) are absolute already.
inline int absoluteIndex(int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : g_lua.getTop() + index + 1;
}

// An integer target gets the number cut toward zero, and only when that fits it: a wrapped value would slip
// past every range check of the callee. Enums take the range of their underlying type.
template <typename T> bool fromNumber(double d, T& out)
{
    if constexpr(std::is_enum_v<T>) {
        std::underlying_type_t<T> value{};
        const bool ok = fromNumber(d, value);
        out = static_cast<T>(value);
        return ok;
    } else if constexpr(std::is_integral_v<T>) {
        using Limits = std::numeric_limits<T>;
        // Both bounds are powers of two (or 0), so they are exact as doubles; NaN fails both comparisons.
        const double lowest = static_cast<double>(Limits::min());
        const double beyond = 2.0 * static_cast<double>(Limits::max() / 2 + 1);
        const double whole = std::trunc(d);
        if(!(whole >= lowest && whole < beyond))
            return false;
        out = static_cast<T>(whole);
        return true;
    } else {
        out = static_cast<T>(d);
        return true;
    }
}

// A number, a numeric string or nil (0) into an arithmetic or enum type.
template <typename T> bool castNumber(int index, T& out)
{
    out = T{};
    if(g_lua.isNil(index))
        return true;
    return g_lua.isNumber(index) && fromNumber(g_lua.toNumber(index), out);
}

// Logs the failure of a native callback made from a Lua function.
void reportCallbackFailure(const std::string& error);

template <typename Sequence> int pushSequence(const Sequence& sequence)
{
    g_lua.newTable();
    int key = 1;
    for(const auto& element : sequence) {
        push_luavalue(element);
        g_lua.rawSeti(key++, -2);
    }
    return 1;
}

}

template <LuaIntegerValue T> int push_luavalue(T value)
{
    return push_luavalue(static_cast<int>(value));
}

inline bool luavalue_cast(int index, int& i)
{
    return luavaluecasts_detail::castNumber(index, i);
}

template <LuaIntegerValue T> bool luavalue_cast(int index, T& value)
{
    return luavaluecasts_detail::castNumber(index, value);
}

template <LuaNumberValue T> int push_luavalue(T value)
{
    return push_luavalue(static_cast<double>(value));
}

template <LuaNumberValue T> bool luavalue_cast(int index, T& value)
{
    return luavaluecasts_detail::castNumber(index, value);
}

template <LuaObjectClass T> int push_luavalue(const stdext::shared_object_ptr<T>& object)
{
    if(!object) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.pushObject(object.get());
    return 1;
}

template <LuaObjectClass T> bool luavalue_cast(int index, stdext::shared_object_ptr<T>& object)
{
    // The userdata at the index holds the object meanwhile: one count is taken, by the result.
    LuaObject* base = g_lua.objectAt(index);
    if(!base) {
        object = nullptr;
        return g_lua.isNil(index) || g_lua.isObject(index);
    }
    // Most reads name the object's own class, which a comparison of type records settles without a search.
    if(&typeid(*base) == &typeid(T))
        object = stdext::shared_object_ptr<T>(static_cast<T*>(base));
    else
        object = stdext::shared_object_ptr<T>(dynamic_cast<T*>(base));
    return true;
}

template <typename... Args> bool luavalue_cast(int index, std::function<void(Args...)>& func)
{
    if(g_lua.isFunction(index)) {
        g_lua.pushValue(index);
        const int weakId = g_lua.weakRef();
        func = [weakId](Args... args) {
            try {
                g_lua.getWeakRef(weakId);
                if(!g_lua.isFunction(-1)) {
                    // The script let go of the function (its module unloaded, say): an event that calls it ends,
                    // instead of failing on every pass.
                    Event* event = Event::running();
                    if(event)
                        event->cancel();
                    const std::string error = "attempt to call an expired lua function from C++,did you forget to "
                                              "hold a reference for that function?";
                    throw LuaException(event ? error + " Its event is canceled." : error, 0);
                }
                int numArgs = 0;
                ((numArgs += push_luavalue(args)), ...);
                g_lua.pop(g_lua.safeCall(numArgs, -1));
            } catch(const LuaException& e) {
                luavaluecasts_detail::reportCallbackFailure(e.what());
            }
        };
        return true;
    }
    if(g_lua.isNil(index)) {
        func = nullptr;
        return true;
    }
    return false;
}

template <typename T> int push_luavalue(const std::vector<T>& vec)
{
    return luavaluecasts_detail::pushSequence(vec);
}

template <typename T> int push_luavalue(const std::deque<T>& deq)
{
    return luavaluecasts_detail::pushSequence(deq);
}

template <typename T> int push_luavalue(const std::list<T>& lst)
{
    return luavaluecasts_detail::pushSequence(lst);
}

template <typename T> bool luavalue_cast(int index, std::vector<T>& vec)
{
    if(!g_lua.isTable(index))
        return false;
    const int table = luavaluecasts_detail::absoluteIndex(index);
    g_lua.pushNil();
    while(g_lua.next(table)) {
        T value{};
        if(luavalue_cast(-1, value))
            vec.push_back(std::move(value));
        g_lua.pop(1);
    }
    return true;
}

template <typename... Args> int push_luavalue(const std::tuple<Args...>& tuple)
{
    g_lua.newTable();
    int key = 1;
    std::apply([&key](const Args&... members) { ((push_luavalue(members), g_lua.rawSeti(key++, -2)), ...); }, tuple);
    return 1;
}
