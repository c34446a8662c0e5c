/*
 * Checks two pacing classes against a clock set by hand: AdaptativeFrameCounter, which limits and
 * measures the frame rate, and AdaptiveRenderer, which picks a speed level from the frames of the
 * last five seconds. Nothing waits in real time; a test sets g_clock and then calls the object, so
 * that order matters. Level 0 allows the most drawing and level 4 the least: a low frame count
 * raises the level, a high one lowers it, and a very low one leaves it alone.
 */
#include <framework/core/adaptativeframecounter.h>
#include <framework/core/adaptiverenderer.h>
#include <framework/core/clock.h>

#include <gtest/gtest.h>

namespace {

// All pacing reads g_clock; the tests drive it directly.
void at(int64_t micros)
{
    g_clock.set(micros);
}

void atMillis(int64_t millis)
{
    g_clock.set(millis * 1000);
}

struct MaxFpsCase {
    int requested;
    int maxFps;
    // Microseconds, rounded down: 1000000 / 60 gives 16666.
    int64_t targetFrameDelay;
};

TEST(AdaptativeFrameCounter, ClampsMaxFpsAndDerivesTargetDelay)
{
    // Zero and negative requests mean no limit and no delay. Requests above 1000 are cut to 1000,
    // so 5000 ends with a delay of 1000.
    const MaxFpsCase cases[] = {
        {0, 0, 0}, {-5, 0, 0}, {1, 1, 1000000}, {60, 60, 16666}, {1000, 1000, 1000}, {5000, 1000, 1000},
    };
    for(const MaxFpsCase& c : cases) {
        AdaptativeFrameCounter counter;
        counter.setMaxFps(c.requested);
        EXPECT_EQ(counter.getMaxFps(), c.maxFps) << c.requested;
        EXPECT_EQ(counter.getTargetFrameDelay(), c.targetFrameDelay) << c.requested;
    }
}

TEST(AdaptativeFrameCounter, UnlimitedAlwaysDrawsAndNeverSleeps)
{
    at(5000000);
    AdaptativeFrameCounter counter;
    // Setting a limit first shows that the -1 after it really clears the target.
    counter.setMaxFps(60);
    counter.setMaxFps(-1);
    // The clock stands still through all three rounds, so a limiter still in force would refuse
    // the next frame.
    for(int i = 0; i < 3; ++i) {
        counter.processNextFrame();
        EXPECT_TRUE(counter.shouldProcessNextFrame());
        EXPECT_EQ(counter.getMaximumSleepMicros(), 0);
    }
}

TEST(AdaptativeFrameCounter, LimitedRateWaitsForTargetDelay)
{
    at(5000000);
    AdaptativeFrameCounter counter;
    counter.setMaxFps(60);
    counter.processNextFrame();

    // One microsecond short of the 16666 delay: no frame yet, and 1 left to sleep.
    at(5000000 + 16665);
    EXPECT_FALSE(counter.shouldProcessNextFrame());
    EXPECT_EQ(counter.getMaximumSleepMicros(), 1);

    at(5000000 + 16666);
    EXPECT_TRUE(counter.shouldProcessNextFrame());
    EXPECT_EQ(counter.getMaximumSleepMicros(), 0);

    at(5000000 + 20000);
    // A late frame gives a negative sleep, 16666 - 20000 = -3334, which a caller must not take as
    // a time to wait.
    EXPECT_EQ(counter.getMaximumSleepMicros(), -3334);
}

TEST(AdaptativeFrameCounter, MeasuresEachFullSecond)
{
    at(0);
    AdaptativeFrameCounter counter;
    counter.setMaxFps(100);
    // First second: 100 frames, 10 ms apart.
    for(int i = 1; i <= 100; ++i) {
        at(i * 10000);
        counter.processNextFrame();
        // update() returns true only on the call that completes the second, here the hundredth
        // frame at 1000000.
        EXPECT_EQ(counter.update(), i == 100) << i;
    }
    EXPECT_EQ(counter.getLastFps(), 100);
    EXPECT_EQ(counter.getMediumFrameDelay(), 10000);
    EXPECT_FLOAT_EQ(counter.getFrameDelayHit(), 100.0f);

    // Second one: 80 frames, 12.5 ms apart.
    for(int i = 1; i <= 80; ++i) {
        at(1000000 + i * 12500);
        counter.processNextFrame();
        EXPECT_EQ(counter.update(), i == 80) << i;
    }
    EXPECT_EQ(counter.getLastFps(), 80);
    EXPECT_EQ(counter.getMediumFrameDelay(), 12500);
    // The target for 100 fps is 10000 and the delay was 12500. Being off by 2500, a quarter of the
    // target, leaves 75 percent.
    EXPECT_FLOAT_EQ(counter.getFrameDelayHit(), 75.0f);

    // A second without frames.
    at(3000000);
    EXPECT_TRUE(counter.update());
    EXPECT_EQ(counter.getLastFps(), 0);
    EXPECT_EQ(counter.getMediumFrameDelay(), 0);
    // 10 ms away from a 10 ms target is no hit at all.
    EXPECT_FLOAT_EQ(counter.getFrameDelayHit(), 0.0f);
}

TEST(AdaptativeFrameCounter, FrameDelayHitGoesNegativeFarFromTarget)
{
    at(0);
    AdaptativeFrameCounter counter;
    counter.setMaxFps(1000); // target 1 ms
    at(500000);
    counter.processNextFrame();
    at(1000000);
    counter.processNextFrame();
    // Two frames within the second, each 500 ms after the last point in time, give the medium
    // delay of 500000. The result below is -49800 percent, so the value is not clamped at zero.
    ASSERT_TRUE(counter.update());
    // Medium delay 500 ms against a 1 ms target.
    EXPECT_FLOAT_EQ(counter.getFrameDelayHit(), (1000 - 499000) * 100.0f / 1000);

    counter.setMaxFps(0);
    // Without a target there is nothing to miss, so the hit is a full 100.
    EXPECT_FLOAT_EQ(counter.getFrameDelayHit(), 100.0f);
}

TEST(AdaptativeFrameCounter, ShortIntervalRateNeedsFramesAndElapsedTime)
{
    at(0);
    AdaptativeFrameCounter counter;
    at(41000);
    counter.update();
    EXPECT_EQ(counter.getShortIntervalFps(), 0.0f); // no frames yet

    for(int i = 0; i < 5; ++i)
        counter.processNextFrame();
    counter.update(); // exactly 41 ms is not past the interval
    EXPECT_EQ(counter.getShortIntervalFps(), 0.0f);

    at(50000);
    counter.update();
    // Five frames over the 50 ms since time 0 make 100 per second. The two updates at 41 ms must
    // therefore not have restarted the interval.
    EXPECT_FLOAT_EQ(counter.getShortIntervalFps(), 100.0f);
}

// A fresh renderer that starts its automatic evaluation from the given speed.
struct RendererAt {
    explicit RendererAt(int speed, int cap = 0)
    {
        renderer.setRateCap(cap);
        renderer.forceSpeed(speed);
        atMillis(1000);
        renderer.newFrame(); // takes the forced speed; this frame leaves the window before the evaluation
        // Goes back to automatic but keeps the level just taken as the starting point.
        renderer.forceSpeed(-1);
    }

    // Map frames spread over the five seconds after a refresh; the last one brings the evaluation.
    // Each call starts well after the frames of the one before have left the window.
    int speedAfter(int frames)
    {
        // The clock is set before refresh() because the five seconds are counted from there.
        atMillis(m_start);
        renderer.refresh();
        for(int i = 1; i <= frames; ++i) {
            // Integer division may shift frames in between by under a millisecond, but the last
            // one lands exactly on 5000, where the evaluation is due.
            atMillis(m_start + i * 5000 / frames);
            renderer.newFrame();
        }
        m_start += 10000;
        return renderer.getSpeed();
    }

    AdaptiveRenderer renderer;

private:
    int64_t m_start = 10000;
};

// Frame counts over five seconds: from low up to just below up the level rises, from up to down
// inclusive it stays, and above down it falls. Below low nothing changes.
struct ThresholdCase {
    int cap;
    int low;
    int up;
    int down;
};

TEST(AdaptiveRenderer, FrameCountBandsFollowTheRateCap)
{
    // The rows fit a full count of cap * 5: up is three quarters of it, down eleven twelfths, and
    // low a third but at most 50, all rounded down. A cap of 30 gives 150, so 112, 137 and 50; a
    // cap of 20 gives 100, so 75, 91 and 33. Caps of 0 and 144 behave like 60.
    const ThresholdCase cases[] = {
        {0, 50, 225, 275},  {60, 50, 225, 275}, {144, 50, 225, 275},
        {30, 50, 112, 137}, {20, 33, 75, 91},   {45, 50, 168, 206},
    };
    for(const ThresholdCase& c : cases) {
        SCOPED_TRACE(c.cap);
        // Each check uses a fresh renderer at level 2, the middle of the range, so the level is
        // free to move either way.
        EXPECT_EQ(RendererAt(2, c.cap).speedAfter(c.low - 1), 2); // too few frames to judge
        EXPECT_EQ(RendererAt(2, c.cap).speedAfter(c.low), 3);
        EXPECT_EQ(RendererAt(2, c.cap).speedAfter(c.up - 1), 3);
        EXPECT_EQ(RendererAt(2, c.cap).speedAfter(c.up), 2);
        EXPECT_EQ(RendererAt(2, c.cap).speedAfter(c.down), 2);
        EXPECT_EQ(RendererAt(2, c.cap).speedAfter(c.down + 1), 1);
    }
}

TEST(AdaptiveRenderer, SpeedStaysWithinRange)
{
    // 100 frames would raise the level and 300 would lower it, but 4 and 0 are the ends of the
    // range.
    EXPECT_EQ(RendererAt(4).speedAfter(100), 4);
    EXPECT_EQ(RendererAt(0).speedAfter(300), 0);
}

TEST(AdaptiveRenderer, FirstEvaluationWaitsUntilClockPasses4999Ms)
{
    AdaptiveRenderer renderer;
    // Frames every 50 ms, 99 of them up to 4950. The hundredth, at 5000, brings the evaluation,
    // and 100 frames lie in the band that raises the level.
    for(int ms = 50; ms <= 4999; ms += 50) {
        atMillis(ms);
        renderer.newFrame();
    }
    EXPECT_EQ(renderer.getSpeed(), 0);
    atMillis(5000);
    renderer.newFrame();
    EXPECT_EQ(renderer.getSpeed(), 1);

    // The next evaluation is another five seconds away.
    for(int ms = 5050; ms <= 9999; ms += 50) {
        atMillis(ms);
        renderer.newFrame();
    }
    EXPECT_EQ(renderer.getSpeed(), 1);
    atMillis(10000);
    renderer.newFrame();
    EXPECT_EQ(renderer.getSpeed(), 2);
}

TEST(AdaptiveRenderer, ForcedSpeedHoldsUntilReleased)
{
    RendererAt slow(0);
    slow.renderer.forceSpeed(3);
    EXPECT_EQ(slow.speedAfter(300), 3); // fast frames would lower it, but it is forced

    slow.renderer.forceSpeed(7); // out of range: automatic again
    // The level goes on from the forced 3: 300 frames are above 275, so it drops to 2, and the 100
    // frames further down raise it to 3 again.
    EXPECT_EQ(slow.speedAfter(300), 2);
    slow.renderer.forceSpeed(-1);
    EXPECT_EQ(slow.speedAfter(100), 3);
}

struct LimitRow {
    int effects;
    int creatures;
    int texts;
    int mapRenderInterval;
    int foregroundUpdateInterval;
};

TEST(AdaptiveRenderer, LimitsFollowSpeed)
{
    // The row index is the speed level, so raising MaxSpeed needs a further row here or the loop
    // reads past the end.
    const LimitRow rows[] = {
        {20, 20, 1000, 0, 0}, {12, 12, 60, 10, 20}, {8, 8, 30, 25, 40}, {5, 5, 15, 50, 50}, {2, 3, 5, 100, 60},
    };
    AdaptiveRenderer renderer;
    for(int speed = 0; speed <= AdaptiveRenderer::MaxSpeed; ++speed) {
        renderer.forceSpeed(speed);
        // A forced speed takes effect with the next frame, so the limits are read after this call.
        renderer.newFrame();
        const LimitRow& row = rows[speed];
        EXPECT_EQ(renderer.effectsLimit(), row.effects) << speed;
        EXPECT_EQ(renderer.creaturesLimit(), row.creatures) << speed;
        EXPECT_EQ(renderer.textsLimit(), row.texts) << speed;
        EXPECT_EQ(renderer.mapRenderInterval(), row.mapRenderInterval) << speed;
        EXPECT_EQ(renderer.foregroundUpdateInterval(), row.foregroundUpdateInterval) << speed;
    }
}

TEST(AdaptiveRenderer, DebugInfoCountsFramesOfTheLastFiveSeconds)
{
    AdaptiveRenderer renderer;
    renderer.setRateCap(30);
    for(int ms : {1000, 3000, 6001, 7000}) {
        atMillis(ms);
        renderer.newFrame();
    }
    // At 7000 the window reaches back to 2000, so the frame at 1000 has left it. Three frames are
    // too few to judge, and the speed stays 0.
    EXPECT_EQ(renderer.getDebugInfo(), "AR frames=3 speed=0 forced=-1 cap=30");
}

}
