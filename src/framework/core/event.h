#pragma once

#include <framework/core/luaobject.h>

#include <atomic>
#include <functional>
#include <mutex>

class Event;
using EventPtr = stdext::shared_object_ptr<Event>;

// A callback to run once, as soon as its dispatcher polls. It may be created on one thread, run on another and
// canceled from a third; the callback is released once it has run or been canceled, so captured values live
// no longer than needed. Lua holds events as objects: the fields a script sets on one (such as the Lua function
// that its callback calls, which native code holds only weakly) live as long as the event is pending and are
// released with the callback.
class Event : public LuaObject {
public:
    explicit Event(const std::function<void()>& callback);
    ~Event() override = default;

    // Runs the callback unless canceled or already run. An exception from the callback passes to the caller,
    // with the event left executed.
    virtual void execute();
    void cancel();

    bool isCanceled() const { return m_canceled; }
    bool isExecuted() const { return m_executed; }

    // The event whose callback runs on the calling thread now, or null: lets a callback that finds its target
    // gone end the event that calls it.
    static Event* running();

protected:
    // Marks this event as the running one of the thread while it lives.
    class RunningScope {
    public:
        explicit RunningScope(Event* event);
        ~RunningScope();
        RunningScope(const RunningScope&) = delete;
        RunningScope& operator=(const RunningScope&) = delete;

    private:
        Event* m_previous;
    };

    // Guards the callback. A run moves the callback out and calls it with the lock released, so a callback
    // that cancels its own event does not destroy itself while it runs, and captured values are destroyed
    // outside the lock.
    std::mutex m_callbackMutex;
    std::function<void()> m_callback;
    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_executed{false};
};
