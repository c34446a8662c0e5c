/*
 * Sees that an object's Lua fields table is freed on the logic thread, whichever thread lets it
 * go. The destructor and releaseLuaFieldsTable run the installed releaser directly when already
 * there and otherwise post the work to g_dispatcher.
 */
#include <framework/core/luaobject.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/threadvalidation.h>
#include <framework/util/stdext/demangle.h>

#include <thread>
#include <typeinfo>

namespace {

// Called without a null check, so it must be installed before an object gets a fields table.
LuaObject::FieldsTableReleaser s_fieldsTableReleaser = nullptr;

bool onLogicThread()
{
    return std::this_thread::get_id() == g_dispatcherThreadId;
}

}

void LuaObject::setFieldsTableReleaser(FieldsTableReleaser releaser)
{
    s_fieldsTableReleaser = releaser;
}

LuaObject::~LuaObject()
{
    const int ref = m_fieldsTableRef.load(std::memory_order_acquire);
    if(ref < 0)
        return;
    // A dispatcher already shut down drops the posted release, and the state closes with the table in it.
    const unsigned state = m_fieldsTableState;
    // The posted event carries copies of the two numbers, because the object is gone by the time
    // it runs.
    if(onLogicThread())
        s_fieldsTableReleaser(ref, state);
    else
        g_dispatcher.addEvent([ref, state] { s_fieldsTableReleaser(ref, state); });
}

void LuaObject::releaseLuaFieldsTable()
{
    if(m_fieldsTableRef.load(std::memory_order_acquire) < 0)
        return;
    if(onLogicThread())
        releaseFieldsTableNow();
    else
        g_dispatcher.addEvent([self = asLuaObject()] { self->releaseFieldsTableNow(); });
}

void LuaObject::releaseFieldsTableNow()
{
    // The exchange leaves -1 behind, so of two releases posted for one table only the first frees
    // the slot.
    const int ref = m_fieldsTableRef.exchange(-1, std::memory_order_acq_rel);
    if(ref >= 0)
        s_fieldsTableReleaser(ref, m_fieldsTableState);
}

std::string LuaObject::getClassName() const
{
    const char* name = typeid(*this).name();
    // Local types carry a leading asterisk in their record's name.
    if(*name == '*')
        ++name;
    return stdext::demangle_name(name);
}
