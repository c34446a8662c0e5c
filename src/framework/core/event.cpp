#include <framework/core/event.h>

#include <utility>

Event::Event(const std::function<void()>& callback) : m_callback(callback) {}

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
    std::function<void()> released;
    {
        std::lock_guard lock(m_callbackMutex);
        m_canceled = true;
        released = std::exchange(m_callback, nullptr);
    }
    releaseLuaFieldsTable();
}
