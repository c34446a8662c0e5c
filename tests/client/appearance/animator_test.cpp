/*
 * Checks which phase an animation shows at a given time, first from elapsed time in
 * FrameAnimation, then from the clock in Animator. An Animator is set up from a classic text line
 * or a native animation, and the shared g_clock is stepped by hand. The clock keeps its value
 * between steps, so the order of setting it, setting up and asking for a phase matters.
 */
#include <client/appearance/animator.h>

#include <framework/core/clock.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

void setClockMillis(std::int64_t millis)
{
    g_clock.set(millis * 1000);
}

struct PhaseCase {
    const char* name;
    FrameAnimation animation;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> elapsedToPhase;
};

TEST(FrameAnimation, MapsElapsedTimeToPhase)
{
    // Each animation gives its phase durations, loop count, start phase and ping-pong flag. Two
    // cycles of 200 ms end at 400, so phase 1 stays from then on. Ping-pong runs 0, 1, 2, 1
    // without repeating an end phase, which brings 0 back at 400. One cycle from start phase 1
    // runs 1, 2, 0, so 250 falls in phase 0, which then stays.
    const std::vector<PhaseCase> cases = {
        {"no phases", {{}, 0, 0, false}, {{0, 0}, {12345, 0}}},
        {"one phase", {{500}, 0, 0, false}, {{0, 0}, {999999, 0}}},
        {"endless loop", {{100, 200, 300}, 0, 0, false}, {{0, 0}, {99, 0}, {100, 1}, {299, 1}, {300, 2}, {600, 0}}},
        {"two cycles then last phase stays",
         {{100, 100}, 2, 0, false},
         {{0, 0}, {100, 1}, {200, 0}, {300, 1}, {400, 1}, {100000, 1}}},
        {"ping-pong", {{100, 100, 100}, -1, 0, true}, {{0, 0}, {100, 1}, {200, 2}, {300, 1}, {400, 0}, {500, 1}}},
        {"start phase", {{100, 100, 100}, 0, 1, false}, {{0, 1}, {100, 2}, {200, 0}, {300, 1}}},
        {"start phase past the end is the last phase", {{100, 100, 100}, 0, 9, false}, {{0, 2}, {100, 0}}},
        {"zero durations count as 1 ms", {{0, 0}, 0, 0, false}, {{0, 0}, {1, 1}, {2, 0}}},
        {"loop stays on the cycle's last phase from the start phase",
         {{100, 100, 100}, 1, 1, false},
         {{250, 0}, {300, 0}, {5000, 0}}},
    };
    for(const PhaseCase& c : cases)
        for(const auto& [elapsed, phase] : c.elapsedToPhase)
            EXPECT_EQ(c.animation.phase(elapsed), phase) << c.name << " at " << elapsed;
}

TEST(Animator, ClassicLineGivesPhaseDurations)
{
    Animator animator;
    // The first field is no duration: phase 0 takes the 200 after it. Index 2 is past the last
    // phase and gives 100.
    animator.unserialize("4021; 200 ; 300", 2);
    EXPECT_EQ(animator.getPhaseDuration(0), 200);
    EXPECT_EQ(animator.getPhaseDuration(1), 300);
    EXPECT_EQ(animator.getPhaseDuration(2), 100);

    // A field that isn't a number counts as 0, while a missing one gives 100.
    animator.unserialize("4021; 50; abc", 4);
    EXPECT_EQ(animator.getPhaseDuration(0), 50);
    EXPECT_EQ(animator.getPhaseDuration(1), 0);
    EXPECT_EQ(animator.getPhaseDuration(2), 100);
    EXPECT_EQ(animator.getPhaseDuration(3), 100);
    EXPECT_EQ(animator.getPhaseDuration(-1), 100);

    animator.unserialize("7", 0);
    EXPECT_EQ(animator.getAnimationPhases(), 1);
}

TEST(Animator, ClassicPhaseFollowsTheClockAndIsSharedInAFrame)
{
    Animator animator;
    animator.unserialize("1;200;300", 2);
    // Far from clock time 0: the first call realigns with the clock (t mod 500).
    setClockMillis(10250);
    // 10250 mod 500 is 250, past the 200 ms of phase 0.
    EXPECT_EQ(animator.getPhase(), 1);
    EXPECT_EQ(animator.getPhase(), 1) << "a second draw in the same frame";
    setClockMillis(10499);
    EXPECT_EQ(animator.getPhase(), 1);
    setClockMillis(10500);
    EXPECT_EQ(animator.getPhase(), 0);
    setClockMillis(10699);
    EXPECT_EQ(animator.getPhase(), 0);
    setClockMillis(10700);
    EXPECT_EQ(animator.getPhase(), 1);
    // A long pause realigns: 13100 mod 500 = 100, inside phase 0.
    setClockMillis(13100);
    EXPECT_EQ(animator.getPhase(), 0);
}

TEST(Animator, SinglePhaseClassicFinishes)
{
    setClockMillis(0);
    Animator animator;
    animator.unserialize("1;100", 1);
    EXPECT_FALSE(animator.isFinished());
    // The only phase ended at 100 ms, yet it is still the one shown.
    setClockMillis(150);
    EXPECT_EQ(animator.getPhase(), 0);
    EXPECT_TRUE(animator.isFinished());
    setClockMillis(400);
    EXPECT_EQ(animator.getPhase(), 0);
}

TEST(Animator, ClassicCycleOfZeroDurationShowsPhaseZero)
{
    Animator animator;
    animator.unserialize("1;0;0;0", 3);
    // The cycle adds up to 0 ms, so a remainder by its length would divide by zero.
    for(const std::int64_t time : {1, 2, 3, 1000, 1001, 77777}) {
        setClockMillis(time);
        EXPECT_EQ(animator.getPhase(), 0) << time;
    }
}

TEST(Animator, NativeTimeCountsFromSetUpOnlyWhenOwnTimed)
{
    FrameAnimation looped{{100, 100}, 2, 0, false};
    // The clock must stand at 5000 before set-up, where elapsed time starts: 5399 is 399 ms, the
    // last of the second cycle.
    setClockMillis(5000);
    Animator animator;
    animator.setNativeAnimation(looped);
    const std::vector<std::pair<std::int64_t, int>> expected = {{5000, 0}, {5100, 1}, {5200, 0}, {5399, 1}, {9000, 1}};
    for(const auto& [time, phase] : expected) {
        setClockMillis(time);
        EXPECT_EQ(animator.getPhase(), phase) << time;
    }

    // Synchronous and endless: the clock itself decides, whenever the animator was made.
    Animator synchronous;
    synchronous.setNativeAnimation({{100, 100}, 0, 0, false});
    // 5150 mod 200 is 150, in phase 1, although the clock stood at 9000 at set-up.
    setClockMillis(5150);
    EXPECT_EQ(synchronous.getPhase(), 1);
    setClockMillis(5200);
    EXPECT_EQ(synchronous.getPhase(), 0);
}

}
