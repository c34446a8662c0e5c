#pragma once

#include <framework/core/event.h>

#include <atomic>
#include <cstdint>

class ScheduledEvent;
using ScheduledEventPtr = stdext::shared_object_ptr<ScheduledEvent>;

// A callback due at a time of the frame clock, run once or every delay milliseconds.
class ScheduledEvent : public Event {
public:
    // maxCycles 0 repeats without end. A repeating event waits at least 1 ms between runs.
    ScheduledEvent(const std::function<void()>& callback, int delay, int maxCycles);

    // Runs the callback while cycles remain; counts a cycle in every case, also when the callback throws.
    void execute() override;
    // Moves the due time on by one delay (from the previous due time, not from now) and returns true when the
    // event should run again; otherwise releases the callback.
    bool nextCycle();

    int64_t ticks() const { return m_ticks; }
    // Negative when overdue.
    int64_t remainingTicks() const;
    int delay() const { return m_delay; }
    int maxCycles() const { return m_maxCycles; }
    int cyclesExecuted() const { return m_cyclesExecuted; }

private:
    bool cyclesLeft() const { return m_maxCycles == 0 || m_cyclesExecuted < m_maxCycles; }

    std::atomic<int64_t> m_ticks;
    int m_delay;
    int m_maxCycles;
    std::atomic<int> m_cyclesExecuted{0};
};
