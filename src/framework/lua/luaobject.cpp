#include <framework/lua/luaobject.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/threadvalidation.h>
#include <framework/util/stdext/demangle.h>

#include <thread>
#include <typeinfo>

LuaObject::~LuaObject()
{
    if(m_fieldsTableRef < 0)
        return;
    // Only the logic thread may touch the state; a last reference dropped on another thread hands the release
    // over to it. A dispatcher already shut down drops the event, and the state closes with the table in it.
    if(std::this_thread::get_id() == g_dispatcherThreadId)
        releaseLuaFieldsTable();
    else
        g_dispatcher.addEvent([ref = m_fieldsTableRef, state = m_fieldsTableState] {
            if(g_lua.getStateId() == state)
                g_lua.unref(ref);
        });
}

bool LuaObject::hasFieldsTable() const
{
    return m_fieldsTableRef >= 0 && m_fieldsTableState == g_lua.getStateId();
}

void LuaObject::luaSetField(const std::string& key)
{
    if(!hasFieldsTable()) {
        g_lua.newTable();
        m_fieldsTableRef = g_lua.ref();
        m_fieldsTableState = g_lua.getStateId();
    }
    g_lua.getRef(m_fieldsTableRef);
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
    g_lua.getRef(m_fieldsTableRef);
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
        g_lua.getRef(m_fieldsTableRef);
}

void LuaObject::releaseLuaFieldsTable()
{
    if(hasFieldsTable())
        g_lua.unref(m_fieldsTableRef);
    m_fieldsTableRef = -1;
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

std::string LuaObject::getClassName() const
{
    const char* name = typeid(*this).name();
    // Local types carry a leading asterisk in their record's name.
    if(*name == '*')
        ++name;
    return stdext::demangle_name(name);
}
