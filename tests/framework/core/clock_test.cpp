/*
 * Checks a clock that holds one microsecond value until it is updated, set or slept, and a timer
 * that measures on the global clock. Most cases set exact instants to get exact results; where
 * real time is involved, readings of stdext::micros give the bounds.
 */
#include <framework/core/clock.h>
#include <framework/core/timer.h>
#include <framework/util/stdext/time.h>

#include <gtest/gtest.h>

namespace {

// One instant and its expected views: milliseconds drop the remainder, so 1500999 gives 1500,
// while the seconds keep the fraction as far as a float can.
struct ClockCase {
    int64_t micros;
    int64_t millis;
    float seconds;
};

class ClockSetTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockSetTest, DerivesMillisAndSecondsFromOneInstant)
{
    const ClockCase& c = GetParam();
    Clock clock;
    clock.set(c.micros);
    EXPECT_EQ(clock.micros(), c.micros);
    EXPECT_EQ(clock.millis(), c.millis);
    EXPECT_FLOAT_EQ(clock.seconds(), c.seconds);
}

// The last row is a month of uptime: milliseconds stay exact where the float seconds have long lost them.
INSTANTIATE_TEST_SUITE_P(Instants, ClockSetTest,
                         ::testing::Values(ClockCase{0, 0, 0.0f}, ClockCase{999, 0, 0.000999f},
                                           ClockCase{1000, 1, 0.001f}, ClockCase{1500999, 1500, 1.500999f},
                                           ClockCase{2592000123456, 2592000123, 2592000.0f}));

TEST(Clock, StartsAtZero)
{
    const Clock clock;
    EXPECT_EQ(clock.micros(), 0);
    EXPECT_EQ(clock.millis(), 0);
    EXPECT_EQ(clock.seconds(), 0.0f);
}

TEST(Clock, UpdateReadsMonotonicTimeOnceAndHoldsIt)
{
    Clock clock;
    // Readings on both sides of the update bracket the value it may take.
    const int64_t before = stdext::micros();
    clock.update();
    const int64_t after = stdext::micros();
    const int64_t frame = clock.micros();
    EXPECT_GE(frame, before);
    EXPECT_LE(frame, after);
    EXPECT_EQ(clock.millis(), frame / 1000);
    // Between updates the value is cached, whatever the real time does.
    stdext::millisleep(2);
    EXPECT_EQ(clock.micros(), frame);
}

TEST(Clock, HeldClockMovesOnlyWhenSetOrSlept)
{
    Clock clock;
    clock.set(5'000'000);
    clock.hold(true);
    // An update on a held clock must not pull in the real time.
    clock.update();
    EXPECT_EQ(clock.micros(), 5'000'000);
    // An hour's wait passes at once.
    clock.sleep(3'600'000'000);
    // Sleeping adds its microseconds to the held value: 5,000,000 + 3,600,000,000.
    EXPECT_EQ(clock.micros(), 3'605'000'000);
    clock.set(7'000'000);
    clock.update();
    EXPECT_EQ(clock.millis(), 7000);

    clock.hold(false);
    // Taken before the update, so it is a lower bound for both the new value and the end of the
    // sleep.
    const int64_t before = stdext::micros();
    clock.update();
    EXPECT_GE(clock.micros(), before);
    clock.sleep(2000);
    EXPECT_GE(stdext::micros(), before + 2000) << "a free clock sleeps for real";
}

TEST(Timer, MeasuresFrameClockMilliseconds)
{
    // Timers read the global clock, so it has to be set before one is created.
    g_clock.set(0);
    Timer early; // started before the first frame measures from time 0
    g_clock.set(5'000'400);
    EXPECT_EQ(early.ticksElapsed(), 5000);

    Timer timer;
    EXPECT_EQ(timer.startTicks(), 5000);
    g_clock.set(5'250'999);
    // 5250 - 5000 whole milliseconds; reading twice shows that a read does not restart the timer.
    EXPECT_EQ(timer.ticksElapsed(), 250);
    EXPECT_EQ(timer.ticksElapsed(), 250);

    timer.stop();
    EXPECT_FALSE(timer.running());
    timer.restart();
    EXPECT_TRUE(timer.running());
    // The restart takes the current 5250 as its new start.
    EXPECT_EQ(timer.ticksElapsed(), 0);
}

}
