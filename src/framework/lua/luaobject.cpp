#include <framework/lua/luaobject.h>

#include <typeinfo>

bool LuaObject::hasFieldsTable() const
{
    return m_fieldsTableRef.load(std::memory_order_relaxed) >= 0 && m_fieldsTableState == g_lua.getStateId();
}

void LuaObject::luaSetField(const std::string& key)
{
    if(!hasFieldsTable()) {
        g_lua.newTable();
        const int ref = g_lua.ref();
        m_fieldsTableState = g_lua.getStateId();
        m_fieldsTableRef.store(ref, std::memory_order_release);
    }
    g_lua.getRef(m_fieldsTableRef.load(std::memory_order_relaxed));
    g_lua.insert(-2);
    g_lua.setField(key, -2);
    g_lua.pop(1);
}

void LuaObject::luaGetField(const std::string& key)
{
    if(!hasFieldsTable()) {
        g_lua.pushNil();
        return;
    }
    g_lua.getRef(m_fieldsTableRef.load(std::memory_order_relaxed));
    g_lua.getField(key, -1);
    g_lua.remove(-2);
}

bool LuaObject::hasLuaField(const std::string& key)
{
    if(!hasFieldsTable())
        return false;
    luaGetField(key);
    const bool found = !g_lua.isNil(-1);
    g_lua.pop(1);
    return found;
}

void LuaObject::luaGetFieldsTable()
{
    if(!hasFieldsTable())
        g_lua.pushNil();
    else
        g_lua.getRef(m_fieldsTableRef.load(std::memory_order_relaxed));
}

void LuaObject::luaGetMetatable()
{
    // The cache lives in the registry, keyed by the address of the dynamic type's record, so it belongs to
    // the state: a new state starts with an empty one. A class missing at the first push is remembered as
    // false and keeps answering nil.
    void* typeKey = const_cast<std::type_info*>(&typeid(*this));
    g_lua.pushLightUserdata(typeKey);
    g_lua.rawGet(LUA_REGISTRYINDEX);
    if(g_lua.isTable(-1))
        return;
    if(g_lua.isBoolean(-1)) {
        g_lua.pop(1);
        g_lua.pushNil();
        return;
    }
    g_lua.pop(1);

    g_lua.getGlobal(getClassName() + "_mt");
    g_lua.pushLightUserdata(typeKey);
    if(g_lua.isTable(-2))
        g_lua.pushValue(-2);
    else
        g_lua.pushBoolean(false);
    g_lua.rawSet(LUA_REGISTRYINDEX);
    if(!g_lua.isTable(-1)) {
        g_lua.pop(1);
        g_lua.pushNil();
    }
}
