/*
 * Drives EventDispatcher by setting the frame clock and calling poll, then reads m_trace to see
 * what ran and in which order. A poll first runs the timers that are due, then empties the queue
 * in passes, where events added during one pass wait for the next. Tests also cover canceling,
 * callbacks that throw, queues that keep refilling themselves, shutdown and adding events from
 * other threads. Apart from that last case everything runs on the test's own thread, so the
 * results depend only on the order of calls and the times set.
 */
#include "logcapture.h"

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Time moves only through the frame clock, in whole milliseconds.
class EventDispatcherTest : public ::testing::Test {
protected:
    // g_clock is global, so the time left by an earlier test has to be cleared before anything is
    // scheduled.
    void SetUp() override { setTime(0); }
    void setTime(int64_t millis) { g_clock.set(millis * 1000); }
    // The callback holds its own copy of the name but only a pointer to the fixture, whose trace
    // it appends to when run.
    std::function<void()> record(const std::string& name)
    {
        return [this, name] { m_trace.push_back(name); };
    }

    EventDispatcher m_dispatcher;
    std::vector<std::string> m_trace;
};

using Trace = std::vector<std::string>;

TEST_F(EventDispatcherTest, RunsQueueInOrderWithPushFrontFirst)
{
    m_dispatcher.addEvent(record("a"));
    m_dispatcher.addEvent(record("b"));
    // The second argument puts the event at the head of the queue, ahead of the two added earlier.
    m_dispatcher.addEvent(record("front"), true);
    EXPECT_TRUE(m_trace.empty());
    m_dispatcher.poll();
    EXPECT_EQ(m_trace, (Trace{"front", "a", "b"}));
}

TEST_F(EventDispatcherTest, EventsAddedDuringAPassRunInTheNextPass)
{
    // The first pass holds "first" and "second". What "first" adds forms a second pass within the
    // same poll, and the push to the front acts only inside that new pass.
    m_dispatcher.addEvent([this] {
        m_trace.push_back("first");
        m_dispatcher.addEvent(record("later"));
        m_dispatcher.addEvent(record("front"), true);
    });
    m_dispatcher.addEvent(record("second"));
    m_dispatcher.poll();
    EXPECT_EQ(m_trace, (Trace{"first", "second", "front", "later"}));
}

TEST_F(EventDispatcherTest, RunsTimersWhenDueInTickOrderBeforeTheQueue)
{
    setTime(1000);
    // Added out of order on purpose: the due times are 1020, 1005 and 1010, and the runs must
    // follow those and not the order of adding.
    m_dispatcher.scheduleEvent(record("t20"), 20);
    m_dispatcher.scheduleEvent(record("t5"), 5);
    m_dispatcher.scheduleEvent(record("t10"), 10);
    m_dispatcher.addEvent(record("queued"));
    m_dispatcher.poll();
    EXPECT_EQ(m_trace, (Trace{"queued"}));

    // At 1009 only the timer due at 1005 has come up; the one due at 1010 waits one more
    // millisecond.
    setTime(1009);
    m_dispatcher.poll();
    EXPECT_EQ(m_trace, (Trace{"queued", "t5"}));

    setTime(1020);
    m_dispatcher.addEvent(record("queued2"));
    m_dispatcher.poll();
    EXPECT_EQ(m_trace, (Trace{"queued", "t5", "t10", "t20", "queued2"}));
    // One-shot timers and queued events are gone after their run, so another poll at the same time
    // adds nothing.
    m_dispatcher.poll();
    EXPECT_EQ(m_trace.size(), 5u);
}

TEST_F(EventDispatcherTest, ZeroDelayTimerRunsInNextPollAndZeroDelayCycleEveryMillisecond)
{
    const ScheduledEventPtr once = m_dispatcher.scheduleEvent(record("once"), 0);
    const ScheduledEventPtr cycle = m_dispatcher.cycleEvent(record("cycle"), 0);
    EXPECT_EQ(cycle->delay(), 1);
    // The clock still stands at 0: the one-shot timer is due at 0, the cycle at 1.
    m_dispatcher.poll();
    EXPECT_EQ(m_trace, (Trace{"once"}));
    EXPECT_TRUE(once->isExecuted());

    for(int ms = 1; ms <= 3; ++ms) {
        setTime(ms);
        m_dispatcher.poll();
        // Each run moves the due time on by the 1 ms delay, so a second run within the same
        // millisecond isn't possible.
        EXPECT_EQ(cycle->ticks(), ms + 1);
    }
    EXPECT_EQ(cycle->cyclesExecuted(), 3);
}

TEST_F(EventDispatcherTest, OverdueCycleCatchesUpOneRunPerPoll)
{
    const ScheduledEventPtr cycle = m_dispatcher.cycleEvent(record("cycle"), 10);
    // Runs due at 10, 20, 30 and 40 have been missed. Each poll makes up one of them, so a late
    // cycle can't hold up a single poll with a burst of runs.
    setTime(45);
    for(int expectedRuns = 1; expectedRuns <= 4; ++expectedRuns) {
        m_dispatcher.poll();
        EXPECT_EQ(cycle->cyclesExecuted(), expectedRuns);
    }
    // Caught up, the cycle is due at 50, so the next poll at 45 runs nothing.
    EXPECT_EQ(cycle->ticks(), 50);
    m_dispatcher.poll();
    EXPECT_EQ(cycle->cyclesExecuted(), 4);
    setTime(50);
    m_dispatcher.poll();
    EXPECT_EQ(cycle->cyclesExecuted(), 5);
}

TEST_F(EventDispatcherTest, TimerScheduledBeforeFirstFrameIsDueAtItsBareDelay)
{
    // With the clock at 0 the due time is just the delay, 500. When the first real time is 2000
    // the timer is long overdue and runs at once.
    const ScheduledEventPtr event = m_dispatcher.scheduleEvent(record("early"), 500);
    EXPECT_EQ(event->ticks(), 500);
    setTime(2000);
    m_dispatcher.poll();
    EXPECT_EQ(m_trace, (Trace{"early"}));
}

TEST_F(EventDispatcherTest, CanceledEventsNeverRunAndAreDroppedWhenDue)
{
    auto captured = std::make_shared<int>(0);
    const ScheduledEventPtr timer = m_dispatcher.scheduleEvent([captured] { ++*captured; }, 10);
    const EventPtr queued = m_dispatcher.addEvent([captured] { ++*captured; });
    timer->cancel();
    queued->cancel();
    // Both callbacks are freed by the cancel, while the events themselves still sit in the
    // dispatcher.
    EXPECT_EQ(captured.use_count(), 1);
    // The canceled timer is only taken out when its due time arrives, so the clock has to reach 10
    // before the reference counts are checked.
    setTime(10);
    m_dispatcher.poll();
    EXPECT_EQ(*captured, 0);
    // Dropped: the dispatcher holds no reference any more.
    EXPECT_EQ(timer->ref_count(), 1u);
    EXPECT_EQ(queued->ref_count(), 1u);
}

TEST_F(EventDispatcherTest, CycleCancelingItselfStops)
{
    // Captured by reference, as the lambda is made before cycleEvent returns the pointer it will
    // cancel.
    ScheduledEventPtr cycle;
    int runs = 0;
    cycle = m_dispatcher.cycleEvent(
        [&] {
            if(++runs == 2)
                cycle->cancel();
        },
        10);
    // The times cover five due points, yet only the first two run the callback.
    for(int ms = 10; ms <= 50; ms += 10) {
        setTime(ms);
        m_dispatcher.poll();
    }
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(cycle->isCanceled());
    EXPECT_EQ(cycle->ref_count(), 1u);
}

TEST_F(EventDispatcherTest, ThrowingCallbacksAreLoggedAndTheRestOfTheWorkRuns)
{
    LogCapture log;
    // Due at the same time as the timer added next, so an exception here must not keep that timer
    // from running.
    const ScheduledEventPtr cycle = m_dispatcher.cycleEvent([] { throw std::runtime_error("cycle broke"); }, 10);
    m_dispatcher.scheduleEvent(record("timer after"), 10);
    m_dispatcher.addEvent([] { throw std::runtime_error("event broke"); });
    // Not derived from std::exception, so there is no message to log and the line says "unknown
    // exception".
    m_dispatcher.addEvent([] { throw 42; });
    m_dispatcher.addEvent(record("queued after"));

    setTime(10);
    m_dispatcher.poll();
    // A cycle that threw is scheduled again like any other, which gives its second run and second
    // log line.
    setTime(20);
    m_dispatcher.poll();

    EXPECT_EQ(m_trace, (Trace{"timer after", "queued after"}));
    EXPECT_EQ(cycle->cyclesExecuted(), 2);
    EXPECT_FALSE(cycle->isCanceled());
    EXPECT_EQ(log.count("ERROR: event callback failed: cycle broke"), 2);
    EXPECT_EQ(log.count("ERROR: event callback failed: event broke"), 1);
    EXPECT_EQ(log.count("ERROR: event callback failed: unknown exception"), 1);
}

TEST_F(EventDispatcherTest, SelfRefillingQueueStopsAfter51PassesAndReportsAtMostEvery100ms)
{
    const std::string report =
        "ERROR: ATTENTION the event list is not getting empty, this could be caused by some bad code";
    LogCapture log;
    int runs = 0;
    bool refill = true;
    // Kept in a named std::function so that it can queue a copy of itself; captured by reference,
    // it must outlive the polls that run it.
    std::function<void()> again = [&] {
        ++runs;
        if(refill)
            m_dispatcher.addEvent(again);
    };
    m_dispatcher.addEvent(again);

    // Each step gives the time and the total of reports logged so far. Counting starts at 1000, so
    // 1100 is exactly 100 ms and stays silent, and 1101 reports; 1150 is only 49 ms later, and
    // 1202 is 101 ms after the last report.
    struct Step {
        int64_t time;
        int reports;
    };
    // The first full poll only starts the report timer; a report needs more than 100 ms since the last one.
    for(const Step step : {Step{1000, 0}, Step{1100, 0}, Step{1101, 1}, Step{1150, 1}, Step{1202, 2}}) {
        setTime(step.time);
        runs = 0;
        m_dispatcher.poll();
        // Each pass runs one event that queues one more, so 51 passes give 51 runs and leave a
        // single event waiting.
        EXPECT_EQ(runs, 51);
        EXPECT_EQ(m_dispatcher.getEventsCount(), 1);
        EXPECT_EQ(log.count(report), step.reports) << "at " << step.time;
    }
    // The waiting event now runs without queuing another, which finally empties the list.
    refill = false;
    m_dispatcher.poll();
    EXPECT_EQ(m_dispatcher.getEventsCount(), 0);
}

TEST_F(EventDispatcherTest, CountsOnlyQueuedEvents)
{
    m_dispatcher.addEvent(record("a"));
    m_dispatcher.addEvent(record("b"));
    m_dispatcher.scheduleEvent(record("t"), 0);
    m_dispatcher.cycleEvent(record("c"), 5);
    // Only the two plain events count, although the timer with delay 0 is already due.
    EXPECT_EQ(m_dispatcher.getEventsCount(), 2);
    m_dispatcher.poll();
    EXPECT_EQ(m_dispatcher.getEventsCount(), 0);
}

TEST_F(EventDispatcherTest, ShutdownDrainsQueueCancelsTimersAndDropsLaterWork)
{
    // The chained event is added while shutdown is draining the queue and still gets its run.
    m_dispatcher.addEvent([this] {
        m_trace.push_back("queued");
        m_dispatcher.addEvent(record("chained"));
    });
    const ScheduledEventPtr timer = m_dispatcher.scheduleEvent(record("timer"), 100);
    const ScheduledEventPtr cycle = m_dispatcher.cycleEvent(record("cycle"), 100);
    m_dispatcher.shutdown();
    EXPECT_EQ(m_trace, (Trace{"queued", "chained"}));
    EXPECT_TRUE(timer->isCanceled());
    EXPECT_TRUE(cycle->isCanceled());

    // After shutdown the caller still gets an event object, one whose callback doesn't run even
    // when executed directly. Code holding the pointer can go on using it without a special case.
    const EventPtr late = m_dispatcher.addEvent(record("late"));
    const ScheduledEventPtr lateTimer = m_dispatcher.scheduleEvent(record("late timer"), 0);
    EXPECT_EQ(m_dispatcher.getEventsCount(), 0);
    setTime(1000);
    m_dispatcher.poll();
    late->execute();
    lateTimer->execute();
    EXPECT_FALSE(late->isExecuted());
    EXPECT_FALSE(lateTimer->isExecuted());
    EXPECT_EQ(m_trace, (Trace{"queued", "chained"}));
}

TEST_F(EventDispatcherTest, ShutdownEndsWhenEventsKeepAddingEvents)
{
    LogCapture log;
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        m_dispatcher.addEvent(again);
    };
    m_dispatcher.addEvent(again);
    m_dispatcher.shutdown();

    // Each poll runs its 51 passes; then the one event still queued is dropped.
    EXPECT_EQ(runs, 20 * 51);
    EXPECT_EQ(
        log.count("ERROR: shutting down with 1 events still queued after 20 polls: they are dropped, as they kept "
                  "adding events"),
        1);
    // Refused like other late work, so the count stays 0.
    m_dispatcher.addEvent(again);
    EXPECT_EQ(m_dispatcher.getEventsCount(), 0);
}

TEST_F(EventDispatcherTest, TakesEventsFromManyThreadsWhileTheOwnerPolls)
{
    constexpr int Producers = 4;
    constexpr int PerProducer = 2000;
    std::vector<std::vector<int>> received(Producers);
    std::vector<std::thread> producers;
    for(int p = 0; p < Producers; ++p) {
        // p is copied because the loop changes it while threads are starting; received is shared
        // and outlives them.
        producers.emplace_back([this, p, &received] {
            for(int i = 0; i < PerProducer; ++i)
                m_dispatcher.addEvent([p, i, &received] { received[p].push_back(i); });
        });
    }
    auto total = [&received] {
        std::size_t sum = 0;
        for(const auto& values : received)
            sum += values.size();
        return sum;
    };
    // The callbacks run inside poll on this thread, so received needs no lock. The loop goes on
    // until all 4 * 2000 = 8000 events have run.
    while(total() < Producers * PerProducer)
        m_dispatcher.poll();
    for(std::thread& producer : producers)
        producer.join();

    for(const std::vector<int>& values : received) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(PerProducer));
        // Events from different threads may mix, but those of one producer must arrive in the
        // order it added them.
        for(int i = 0; i < PerProducer; ++i)
            ASSERT_EQ(values[i], i);
    }
}

}
