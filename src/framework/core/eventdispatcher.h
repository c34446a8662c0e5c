#pragma once

#include <framework/core/scheduledevent.h>
#include <framework/core/timer.h>
#include <framework/util/stdext/shared_object.h>

#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class UIWidget;

// A queue of callbacks to run as soon as possible and a heap of timed ones. Any thread may add work; only the
// owning thread calls poll and shutdown. Callbacks run with the lock released, so they may add, schedule or
// cancel events on the same dispatcher.
class EventDispatcher {
public:
    EventPtr addEvent(const std::function<void()>& callback, bool pushFront = false);
    // Runs once, delay milliseconds of the frame clock from now.
    ScheduledEventPtr scheduleEvent(const std::function<void()>& callback, int delay);
    // Runs every delay milliseconds (at least 1) until canceled.
    ScheduledEventPtr cycleEvent(const std::function<void()>& callback, int delay);

    // Owning thread. Runs the due timers (each at most once per poll), then the queue in up to 51 passes.
    // A callback that throws is logged; the rest of the work goes on.
    void poll();
    // Owning thread. Drains the queue, cancels every timer and disables the dispatcher for good: later work
    // is dropped and the caller gets an event that never runs. Ends in bounded time: events still queued
    // after 20 polls (events that keep adding events) are dropped and their number logged.
    void shutdown();

    // Queued events only; timers are not counted.
    int getEventsCount();

    // Queues a job on the async worker that holds a copy of the text and does nothing with it.
    void runBuffer(const std::string& text);
    // Parses the JSON text on the async worker; kind 1 then fills the labels of the player-profile window from
    // it on the logic thread. Defined by the widget toolkit, which links it.
    void addHeavyEvent(const stdext::shared_object_ptr<UIWidget>& widget, int kind, const std::string& text);

private:
    ScheduledEventPtr addScheduledEvent(const std::function<void()>& callback, int delay, int maxCycles);
    void reportBusyQueue();

    std::list<EventPtr> m_eventList;
    bool m_disabled = false;
    // A min-heap on ticks.
    std::vector<ScheduledEventPtr> m_scheduledEventList;
    std::mutex m_mutex;
    // Started by the first poll that uses up all its passes.
    std::optional<Timer> m_reportTimer;
};

extern EventDispatcher g_dispatcher;
extern EventDispatcher g_graphicsDispatcher;
