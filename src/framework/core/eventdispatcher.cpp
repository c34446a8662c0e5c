#include <framework/core/eventdispatcher.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <exception>

EventDispatcher g_dispatcher;
EventDispatcher g_graphicsDispatcher;

namespace {

// Bounds the time one poll spends on events that keep adding events.
constexpr int MaxQueuePasses = 51;
constexpr int64_t BusyQueueReportInterval = 100;
// Bounds shut-down on events that keep adding events: what is still queued after these polls is dropped.
constexpr int MaxShutdownPolls = 20;

// Heap order: the event due first on top.
bool dueLater(const ScheduledEventPtr& a, const ScheduledEventPtr& b)
{
    return a->ticks() > b->ticks();
}

// One failing callback must not take the rest of the frame's work with it.
void executeLogged(Event& event)
{
    try {
        event.execute();
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("event callback failed: %s", e.what()));
    } catch(...) {
        g_logger.error("event callback failed: unknown exception");
    }
}

}

EventPtr EventDispatcher::addEvent(const std::function<void()>& callback, bool pushFront)
{
    EventPtr event(new Event(callback));
    {
        std::lock_guard lock(m_mutex);
        if(!m_disabled) {
            if(pushFront)
                m_eventList.push_front(event);
            else
                m_eventList.push_back(event);
            return event;
        }
    }
    // Dropped after shutdown: the caller gets an event that never runs.
    return EventPtr(new Event(nullptr));
}

ScheduledEventPtr EventDispatcher::scheduleEvent(const std::function<void()>& callback, int delay)
{
    return addScheduledEvent(callback, delay, 1);
}

ScheduledEventPtr EventDispatcher::cycleEvent(const std::function<void()>& callback, int delay)
{
    return addScheduledEvent(callback, delay, 0);
}

ScheduledEventPtr EventDispatcher::addScheduledEvent(const std::function<void()>& callback, int delay, int maxCycles)
{
    ScheduledEventPtr event(new ScheduledEvent(callback, delay, maxCycles));
    {
        std::lock_guard lock(m_mutex);
        if(!m_disabled) {
            m_scheduledEventList.push_back(event);
            std::push_heap(m_scheduledEventList.begin(), m_scheduledEventList.end(), dueLater);
            return event;
        }
    }
    return ScheduledEventPtr(new ScheduledEvent(nullptr, delay, maxCycles));
}

void EventDispatcher::poll()
{
    // Each due timer is taken once per poll, so an overdue cycle catches up one run per poll.
    std::vector<ScheduledEventPtr> dueEvents;
    {
        std::lock_guard lock(m_mutex);
        const int64_t now = g_clock.millis();
        while(!m_scheduledEventList.empty() && m_scheduledEventList.front()->ticks() <= now) {
            std::pop_heap(m_scheduledEventList.begin(), m_scheduledEventList.end(), dueLater);
            dueEvents.push_back(std::move(m_scheduledEventList.back()));
            m_scheduledEventList.pop_back();
        }
    }
    for(const ScheduledEventPtr& event : dueEvents) {
        executeLogged(*event);
        if(event->nextCycle()) {
            std::lock_guard lock(m_mutex);
            m_scheduledEventList.push_back(event);
            std::push_heap(m_scheduledEventList.begin(), m_scheduledEventList.end(), dueLater);
        }
    }

    // Events that a pass adds run in the next pass.
    for(int pass = 0; pass < MaxQueuePasses; ++pass) {
        std::list<EventPtr> batch;
        {
            std::lock_guard lock(m_mutex);
            if(m_eventList.empty())
                return;
            batch.swap(m_eventList);
        }
        for(const EventPtr& event : batch)
            executeLogged(*event);
    }
    reportBusyQueue();
}

void EventDispatcher::reportBusyQueue()
{
    // The first poll that uses up its passes only starts the timer.
    if(!m_reportTimer) {
        m_reportTimer.emplace();
        return;
    }
    if(m_reportTimer->ticksElapsed() > BusyQueueReportInterval) {
        g_logger.error("ATTENTION the event list is not getting empty, this could be caused by some bad code");
        m_reportTimer->restart();
    }
}

void EventDispatcher::shutdown()
{
    std::list<EventPtr> dropped;
    std::vector<ScheduledEventPtr> canceled;
    for(int polls = 0;; ++polls) {
        if(polls < MaxShutdownPolls)
            poll();
        std::lock_guard lock(m_mutex);
        if(!m_eventList.empty() && polls < MaxShutdownPolls)
            continue;
        dropped.swap(m_eventList);
        canceled.swap(m_scheduledEventList);
        m_disabled = true;
        break;
    }
    if(!dropped.empty())
        g_logger.error(stdext::format("shutting down with %d events still queued after %d polls: they are dropped, "
                                      "as they kept adding events",
                                      dropped.size(), MaxShutdownPolls));
    // Released and canceled outside the lock: releasing a callback may run destructors that add events.
    dropped.clear();
    for(const ScheduledEventPtr& event : canceled)
        event->cancel();
}

int EventDispatcher::getEventsCount()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_eventList.size());
}

void EventDispatcher::runBuffer(const std::string& text)
{
    // The job only keeps its copy of the text until the worker reaches it.
    g_asyncDispatcher.post([buffer = text] { (void)buffer; });
}
