/*
 * Tests events on their own, without a dispatcher: how often a callback runs, when it is released
 * and how due times move. Callbacks capture a shared int, and its use count falling back to 1
 * shows that the event has let go of the callback. Timed tests set the global g_clock, in
 * microseconds, before building an event, since the due time in milliseconds is taken from it at
 * that moment.
 */
#include <framework/core/clock.h>
#include <framework/core/scheduledevent.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Event, RunsOnceThenReleasesItsCallback)
{
    auto captured = std::make_shared<int>(0);
    EventPtr event(new Event([captured] { ++*captured; }));
    event->execute();
    event->execute();
    EXPECT_EQ(*captured, 1);
    EXPECT_TRUE(event->isExecuted());
    EXPECT_EQ(captured.use_count(), 1);
}

TEST(Event, CanceledEventNeverRunsAndDropsItsCallback)
{
    auto captured = std::make_shared<int>(0);
    EventPtr event(new Event([captured] { ++*captured; }));
    event->cancel();
    // Checked before execute: canceling itself releases the callback, without waiting for the
    // event's turn.
    EXPECT_EQ(captured.use_count(), 1);
    event->execute();
    EXPECT_EQ(*captured, 0);
    EXPECT_TRUE(event->isCanceled());
    EXPECT_FALSE(event->isExecuted());
}

TEST(Event, EmptyCallbackStaysNotExecuted)
{
    EventPtr event(new Event(nullptr));
    event->execute();
    EXPECT_FALSE(event->isExecuted());
}

TEST(Event, CallbackMayCancelItsOwnEventWhileRunning)
{
    // Captured by reference below, because the pointer is only filled in after the lambda exists.
    EventPtr event;
    auto captured = std::make_shared<int>(0);
    // The captured pointer is used after cancel: the callback must not have been destroyed under it.
    event.reset(new Event([&event, captured] {
        event->cancel();
        ++*captured;
    }));
    event->execute();
    EXPECT_EQ(*captured, 1);
    EXPECT_TRUE(event->isCanceled());
    EXPECT_TRUE(event->isExecuted());
    EXPECT_EQ(captured.use_count(), 1);
}

// maxCycles 1 means one run, 0 means no limit. Only the value 1 allows a delay of 0; otherwise 0
// and -5 both become 1.
struct DelayCase {
    int delay;
    int maxCycles;
    int expectedDelay;
};

class ScheduledEventDelayTest : public ::testing::TestWithParam<DelayCase> {};

// A one-shot event may be due at once; a repeating one waits at least 1 ms.
TEST_P(ScheduledEventDelayTest, RaisesDelayToItsFloor)
{
    const DelayCase& c = GetParam();
    g_clock.set(1'000'000);
    ScheduledEventPtr event(new ScheduledEvent([] {}, c.delay, c.maxCycles));
    EXPECT_EQ(event->delay(), c.expectedDelay);
    // 1'000'000 microseconds are tick 1000, so a delay of 7 is due at 1007. At tick 1050 the
    // remaining time is -43: overdue events go negative instead of stopping at 0.
    EXPECT_EQ(event->ticks(), 1000 + c.expectedDelay);
    EXPECT_EQ(event->remainingTicks(), c.expectedDelay);
    g_clock.set(1'050'000);
    EXPECT_EQ(event->remainingTicks(), c.expectedDelay - 50);
}

INSTANTIATE_TEST_SUITE_P(Delays, ScheduledEventDelayTest,
                         ::testing::Values(DelayCase{0, 1, 0}, DelayCase{-5, 1, 0}, DelayCase{7, 1, 7},
                                           DelayCase{0, 0, 1}, DelayCase{-5, 0, 1}, DelayCase{0, 3, 1},
                                           DelayCase{7, 0, 7}));

TEST(ScheduledEvent, RunsUpToMaxCyclesMovingTicksFromTheLastDueTime)
{
    g_clock.set(0);
    int runs = 0;
    ScheduledEventPtr event(new ScheduledEvent([&runs] { ++runs; }, 10, 2));
    // The first run comes 15 ms late. The next due time is still 10 + 10 = 20, not 25 + 10, so
    // delays don't add up.
    g_clock.set(25'000);
    event->execute();
    ASSERT_TRUE(event->nextCycle());
    EXPECT_EQ(event->ticks(), 20);
    event->execute();
    EXPECT_FALSE(event->nextCycle());
    // Past the limit the call is still counted but the callback stays silent, hence 3 cycles
    // against 2 runs.
    event->execute();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(event->cyclesExecuted(), 3);
    EXPECT_EQ(event->maxCycles(), 2);
}

TEST(ScheduledEvent, CanceledCycleEndsAndReleasesItsCallback)
{
    auto captured = std::make_shared<int>(0);
    ScheduledEventPtr event(new ScheduledEvent([captured] { ++*captured; }, 10, 0));
    event->execute();
    event->cancel();
    // With maxCycles 0 there is no limit to reach, so it is the cancel that ends the cycle.
    EXPECT_FALSE(event->nextCycle());
    event->execute();
    EXPECT_EQ(*captured, 1);
    EXPECT_EQ(captured.use_count(), 1);
}

}
