/*
 * Paces and measures one pane's drawing against a microsecond clock. A drawn frame is reported
 * through processNextFrame, which adds to a one-second tally and a short tally; update closes
 * whichever window has run out, turns its tally into rates and starts it anew. Rates therefore
 * stay as they were until update is called, and the delay hit compares the last closed second with
 * the current target.
 */
#include <framework/core/adaptativeframecounter.h>

#include <algorithm>
#include <cstdlib>

#include <framework/core/clock.h>

namespace {

// The short-interval rate is measured over about one 24 fps frame.
constexpr int64_t ShortIntervalMicros = 41000;
constexpr int64_t OneSecondMicros = 1000000;
constexpr int MaxFpsLimit = 1000;

}

AdaptativeFrameCounter::AdaptativeFrameCounter()
    : m_lastSecondMark(g_clock.micros()), m_lastShortIntervalMark(g_clock.micros())
{
}

bool AdaptativeFrameCounter::shouldProcessNextFrame() const
{
    if(m_maxFps == 0)
        return true;
    return g_clock.micros() - m_lastFrameTime >= m_targetFrameDelay;
}

void AdaptativeFrameCounter::processNextFrame()
{
    const int64_t now = g_clock.micros();
    m_frameDelaySum += now - m_lastFrameTime;
    m_lastFrameTime = now;
    ++m_frames;
    ++m_shortIntervalFrames;
}

bool AdaptativeFrameCounter::update()
{
    const int64_t now = g_clock.micros();
    const int64_t sinceShortMark = now - m_lastShortIntervalMark;
    // With no frame drawn the window stays open, so a slow pane gets its true rate later instead
    // of 0: one frame in 100 ms gives 10.
    if(sinceShortMark > ShortIntervalMicros && m_shortIntervalFrames > 0) {
        m_shortIntervalFps = m_shortIntervalFrames / (sinceShortMark / 1000000.0f);
        m_lastShortIntervalMark = now;
        m_shortIntervalFrames = 0;
    }

    if(now - m_lastSecondMark < OneSecondMicros)
        return false;
    m_lastFps = m_frames;
    m_mediumFrameDelay = m_frames > 0 ? m_frameDelaySum / m_frames : 0;
    m_lastSecondMark = now;
    m_frames = 0;
    m_frameDelaySum = 0;
    return true;
}

void AdaptativeFrameCounter::setMaxFps(int maxFps)
{
    if(maxFps > 0) {
        m_maxFps = std::min(maxFps, MaxFpsLimit);
        // Whole microseconds, rounded down: 60 fps gives 16666.
        m_targetFrameDelay = OneSecondMicros / m_maxFps;
    } else {
        m_maxFps = 0;
        m_targetFrameDelay = 0;
    }
}

int32_t AdaptativeFrameCounter::getMaximumSleepMicros() const
{
    if(m_maxFps == 0)
        return 0;
    return static_cast<int32_t>(m_lastFrameTime + m_targetFrameDelay - g_clock.micros());
}

float AdaptativeFrameCounter::getFrameDelayHit() const
{
    if(m_targetFrameDelay <= 0)
        return 100.0f;
    // Too fast counts like too slow: for a target of 10000, means of 8000 and 12000 both give 80.
    const int64_t distance = std::llabs(m_targetFrameDelay - m_mediumFrameDelay);
    return (m_targetFrameDelay - distance) * 100.0f / m_targetFrameDelay;
}
