/*
 * Passes Lua's questions about timing and cycles straight to the scheduled event it wraps, storing
 * no results, so each answer is read from the event at the moment of the call.
 */
#pragma once

#include <framework/app/luaevent.h>
#include <framework/core/scheduledevent.h>

class LuaScheduledEvent;
using LuaScheduledEventPtr = stdext::shared_object_ptr<LuaScheduledEvent>;

// Lua's handle on a delayed or repeating event; Lua knows the class as "ScheduledEvent", derived from "Event".
class LuaScheduledEvent : public LuaEvent {
public:
    explicit LuaScheduledEvent(const ScheduledEventPtr& event) : LuaEvent(event), m_scheduledEvent(event) {}

    bool nextCycle() { return m_scheduledEvent->nextCycle(); }
    int64_t ticks() const { return m_scheduledEvent->ticks(); }
    int64_t remainingTicks() const { return m_scheduledEvent->remainingTicks(); }
    int delay() const { return m_scheduledEvent->delay(); }
    int cyclesExecuted() const { return m_scheduledEvent->cyclesExecuted(); }
    int maxCycles() const { return m_scheduledEvent->maxCycles(); }

    std::string getClassName() const override { return "ScheduledEvent"; }

private:
    // The same event the LuaEvent base is given, held by its derived type; it must not be null,
    // since the forwarding methods all go through it.
    ScheduledEventPtr m_scheduledEvent;
};
