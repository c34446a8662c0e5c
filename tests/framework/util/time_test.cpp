#include <framework/util/stdext/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

milliseconds elapsedSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(Time, GivesWallClockSeconds)
{
    // std::time reads the coarse real-time clock, which may lag the precise one by a tick across a second's edge.
    const int64_t before = std::time(nullptr);
    const int64_t now = stdext::time();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr) + 1);
}

TEST(Time, CountsMillisAndMicrosFromOneOrigin)
{
    const int64_t millisBefore = stdext::millis();
    const int64_t micros = stdext::micros();
    const int64_t millisAfter = stdext::millis();
    EXPECT_GE(millisBefore, 0);
    EXPECT_LE(millisBefore, micros / 1000);
    EXPECT_LE(micros / 1000, millisAfter);
}

TEST(Time, MillisleepSleepsAtLeastTheDuration)
{
    const auto start = Clock::now();
    const int64_t millisBefore = stdext::millis();
    stdext::millisleep(20);
    EXPECT_GE(elapsedSince(start), milliseconds(20));
    EXPECT_GE(stdext::millis() - millisBefore, 20);
}

TEST(Time, MicrosleepOnlyYieldsBelowOneMillisecond)
{
    const auto start = Clock::now();
    stdext::millisleep(0);
    stdext::microsleep(0);
    for(int i = 0; i < 5; ++i)
        stdext::microsleep(999);
    // Loose on purpose: a yield on a busy machine can cost a time slice, but nowhere near the
    // seconds that reading the count as milliseconds would take.
    EXPECT_LT(elapsedSince(start), milliseconds(500));
}

TEST(Time, MicrosleepSleepsWholeMilliseconds)
{
    const auto start = Clock::now();
    stdext::microsleep(2500);
    EXPECT_GE(elapsedSince(start), milliseconds(2));
}

}
