/*
 * Runs a callback at most once, unless cancel comes first: both take it out of the event under the
 * mutex, so just one of them gets it. A thread-local pointer tells code inside the callback which
 * event is running.
 */
#include <framework/core/event.h>

#include <utility>

namespace {
thread_local Event* t_runningEvent = nullptr;
}

Event::Event(const std::function<void()>& callback) : m_callback(callback) {}

Event* Event::running()
{
    return t_runningEvent;
}

Event::RunningScope::RunningScope(Event* event) : m_previous(t_runningEvent)
{
    t_runningEvent = event;
}

Event::RunningScope::~RunningScope()
{
    // Gives the outer event back when one callback has executed another.
    t_runningEvent = m_previous;
}

void Event::execute()
{
    std::function<void()> callback;
    {
        std::lock_guard lock(m_callbackMutex);
        callback = std::exchange(m_callback, nullptr);
        if(m_canceled || m_executed)
            return;
    }
    if(!callback)
        return;
    // The fields go after the run: the callback may reach its Lua function only through them.
    try {
        const RunningScope running(this);
        callback();
    } catch(...) {
        m_executed = true;
        releaseLuaFieldsTable();
        throw;
    }
    m_executed = true;
    releaseLuaFieldsTable();
}

void Event::cancel()
{
    // Declared before the lock so that the captures are destroyed after the mutex is released.
    std::function<void()> released;
    {
        std::lock_guard lock(m_callbackMutex);
        m_canceled = true;
        released = std::exchange(m_callback, nullptr);
    }
    releaseLuaFieldsTable();
}
