/*
 * Runs a callback and decides whether it runs again. execute() takes the callback out, runs it and
 * puts it back; nextCycle() relies on the cycle counted there and either moves the due time on or
 * releases the callback.
 */
#include <framework/core/scheduledevent.h>

#include <framework/core/clock.h>

#include <algorithm>
#include <utility>

// A repeating event with delay 0 gets 1, while a single run keeps 0.
ScheduledEvent::ScheduledEvent(const std::function<void()>& callback, int delay, int maxCycles)
    : Event(callback), m_delay(std::max(delay, maxCycles != 1 ? 1 : 0)), m_maxCycles(maxCycles)
{
    m_ticks = g_clock.millis() + m_delay;
}

void ScheduledEvent::execute()
{
    std::function<void()> callback;
    bool over = false;
    {
        std::lock_guard lock(m_callbackMutex);
        // Taking the callback out lets it run without the mutex held.
        callback = std::exchange(m_callback, nullptr);
        over = m_canceled || !cyclesLeft();
    }
    if(over) {
        // The callback, taken above, goes with the fields.
        ++m_cyclesExecuted;
        callback = nullptr;
        releaseLuaFieldsTable();
        return;
    }
    if(!callback) {
        ++m_cyclesExecuted;
        return;
    }

    // The callback goes back for the next cycle unless it was canceled meanwhile, also when it threw.
    const auto finishRun = [this, &callback] {
        {
            std::lock_guard lock(m_callbackMutex);
            if(!m_canceled)
                m_callback = std::move(callback);
        }
        m_executed = true;
        ++m_cyclesExecuted;
    };
    try {
        const RunningScope running(this);
        callback();
    } catch(...) {
        finishRun();
        throw;
    }
    finishRun();
}

bool ScheduledEvent::nextCycle()
{
    // Declared outside the lock, so the callback is destroyed after the mutex is free.
    std::function<void()> released;
    {
        std::lock_guard lock(m_callbackMutex);
        if(!m_callback)
            return false;
        if(!m_canceled && cyclesLeft()) {
            // With delay 100, an event due at 1000 but run at 1030 is next due at 1100.
            m_ticks += m_delay;
            return true;
        }
        released = std::exchange(m_callback, nullptr);
    }
    releaseLuaFieldsTable();
    return false;
}

int64_t ScheduledEvent::remainingTicks() const
{
    return m_ticks - g_clock.millis();
}
