#pragma once

#include <framework/lua/luainterface.h>
#include <framework/util/stdext/shared_object.h>

#include <string>
#include <type_traits>

// Base of every native object that Lua can hold. Each object may own a private Lua table, its fields table,
// where Lua code keeps per-object values such as its callbacks (onClick and the like); native code raises
// those callbacks with callLuaField.
//
// The count may be taken and dropped on any thread, but everything that touches Lua runs on the logic thread
// (the thread that polls g_dispatcher). When the last reference drops elsewhere, the fields table is released
// later, on the logic thread.
class LuaObject : public stdext::shared_object {
public:
    LuaObject() = default;
    // A copy is a new object: it starts without a fields table of its own.
    LuaObject(const LuaObject& other) : stdext::shared_object(other) {}
    LuaObject& operator=(const LuaObject&) { return *this; }
    ~LuaObject() override;

    // Raises the field like Lua's object.field(object, args...): a bound property getter, the object's own
    // field or its class's method, in that order. The field may hold a function or a table of functions
    // called in turn until one returns true. Returns the number of results left on the stack, which the
    // caller pops; 0 when the field is nil or the call failed (failures are logged).
    template <typename... T> int luaCallLuaField(const std::string& field, const T&... args);
    // The same, dropping every result. Given a result type, callLuaField<R> converts the last result to R (a
    // value-initialised R when there is none) and still drops them all; a result that does not convert
    // throws LuaBadValueCastException.
    template <typename R = void, typename... T> R callLuaField(const std::string& field, const T&... args);

    // Pops the top value into the fields table under the key, creating the table first when needed.
    void luaSetField(const std::string& key);
    // Pushes the fields table's value for the key, or nil.
    void luaGetField(const std::string& key);
    bool hasLuaField(const std::string& key);
    // Pushes the fields table itself, or nil when the object has none yet.
    void luaGetFieldsTable();
    // Lets the fields table go, so that nothing reaches the object's callbacks and Lua values again; a copy
    // Lua took with getFieldsTable keeps them.
    void releaseLuaFieldsTable();

    // Pushes the metatable Lua gives this object's dynamic class ("<ClassName>_mt"), or nil when that class
    // was not registered before the first object of it was pushed. Cached per class for the state's life.
    void luaGetMetatable();

    int getUseCount() const { return static_cast<int>(ref_count()); }
    // The demangled name of the dynamic class: "UIWidget". A handle that stands in Lua for a native class
    // outside this hierarchy answers that class's name instead, which also picks its Lua metatable.
    virtual std::string getClassName() const;

    LuaObjectPtr asLuaObject() { return LuaObjectPtr(this); }

private:
    // The fields table, when it lives in the current Lua state (one closed since holds nothing of ours).
    bool hasFieldsTable() const;

    // Registry reference of the fields table; -1 until the first field is set.
    int m_fieldsTableRef = -1;
    // The state that reference belongs to.
    unsigned m_fieldsTableState = 0;
};

template <typename... T> int LuaObject::luaCallLuaField(const std::string& field, const T&... args)
{
    g_lua.pushObject(asLuaObject());
    g_lua.getField(field, -1);
    if(g_lua.isNil(-1)) {
        g_lua.pop(2);
        return 0;
    }
    // Callee below the object, which becomes the first argument.
    g_lua.insert(-2);
    int numArgs = 1;
    ((numArgs += push_luavalue(args)), ...);
    return g_lua.signalCall(numArgs, -1);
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
