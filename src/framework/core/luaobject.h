#pragma once

#include <framework/util/stdext/shared_object.h>

#include <atomic>
#include <string>
#include <string_view>

class LuaObject;
using LuaObjectPtr = stdext::shared_object_ptr<LuaObject>;

// Base of every native object that Lua can hold. Each object may own a private Lua table, its fields table,
// where Lua code keeps per-object values such as its callbacks (onClick and the like); native code raises
// those callbacks with callLuaField.
//
// The class sits in the core so that the core's own Lua-visible objects (events, file streams) carry their
// fields table for as long as they live: a script that keeps its callback on an event (e._callback = cb) must
// not lose it when it drops its last handle. The core holds the table only as an opaque registry reference;
// everything that touches Lua is defined by the Lua layer (framework/lua/luaobject.h and .cpp), which the core
// never calls: the one way down is the releaser the Lua layer installs when it opens its state.
//
// The count may be taken and dropped on any thread, but everything that touches Lua runs on the logic thread
// (the thread that polls g_dispatcher). A fields table released elsewhere, or by a last reference dropped
// elsewhere, is freed later, on the logic thread.
class LuaObject : public stdext::shared_object {
public:
    LuaObject() = default;
    // A copy is a new object: it starts without a fields table of its own.
    LuaObject(const LuaObject& other) : stdext::shared_object(other) {}
    LuaObject& operator=(const LuaObject&) { return *this; }
    ~LuaObject() override;

    // --- Defined by the Lua layer; logic thread only ---

    // Raises the field like Lua's object.field(object, args...): a bound property getter, the object's own
    // field or its class's method, in that order. The field may hold a function or a table of functions
    // called in turn until one returns true. Returns the number of results left on the stack, which the
    // caller pops; 0 when the field is nil or the call failed (failures are logged).
    template <typename... T> int luaCallLuaField(std::string_view field, const T&... args);
    // The same, dropping every result. Given a result type, callLuaField<R> converts the last result to R (a
    // value-initialised R when there is none) and still drops them all; a result that does not convert
    // throws LuaBadValueCastException.
    template <typename R = void, typename... T> R callLuaField(std::string_view field, const T&... args);

    // Pops the top value into the fields table under the key, creating the table first when needed.
    void luaSetField(const std::string& key);
    // Pushes the fields table's value for the key, or nil.
    void luaGetField(const std::string& key);
    bool hasLuaField(const std::string& key);
    // Pushes the fields table itself, or nil when the object has none yet.
    void luaGetFieldsTable();
    // Whether the object has a fields table in the current Lua state (one closed since holds nothing of ours).
    bool hasFieldsTable() const;
    // The fields table's registry reference; meaningful while hasFieldsTable().
    int getFieldsTableRef() const { return m_fieldsTableRef.load(std::memory_order_relaxed); }
    // The id of the Lua state that reference belongs to.
    unsigned getFieldsTableState() const { return m_fieldsTableState; }
    // Pushes the metatable Lua gives this object's dynamic class ("<ClassName>_mt"), or nil when that class
    // was not registered before the first object of it was pushed. Cached per class for the state's life.
    void luaGetMetatable();

    // --- Any thread ---

    // Lets the fields table go, so that nothing reaches the object's callbacks and Lua values again; a copy
    // Lua took with getFieldsTable keeps them. On the logic thread the table is freed at once; elsewhere its
    // release is posted there, holding the object until then.
    void releaseLuaFieldsTable();

    int getUseCount() const { return static_cast<int>(ref_count()); }
    // The demangled name of the dynamic class: "UIWidget".
    std::string getClassName() const;

    LuaObjectPtr asLuaObject() { return LuaObjectPtr(this); }

    // Frees a fields table's registry slot when the slot belongs to the open state (states are told apart by
    // their id). Installed by the Lua layer when it opens a state; called on the logic thread only.
    using FieldsTableReleaser = void (*)(int ref, unsigned stateId);
    static void setFieldsTableReleaser(FieldsTableReleaser releaser);

private:
    // Logic thread: takes the reference and frees its slot.
    void releaseFieldsTableNow();

    // Registry reference of the fields table; -1 until the first field is set. Written on the logic thread
    // only; atomic because a release may look at it from another thread.
    std::atomic<int> m_fieldsTableRef{-1};
    // The state that reference belongs to; written with it, before it.
    unsigned m_fieldsTableState = 0;
};
