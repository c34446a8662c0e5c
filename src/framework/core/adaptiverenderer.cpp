#include <framework/core/adaptiverenderer.h>

#include <framework/core/clock.h>
#include <framework/util/stdext/format.h>

AdaptiveRenderer g_adaptiveRenderer;

namespace {

// Frames are counted over a five-second window, and the speed is judged at most once per window.
constexpr int64_t WindowMillis = 5000;

}

void AdaptiveRenderer::newFrame()
{
    const int64_t now = g_clock.millis();
    m_frameTimes.push_back(now);
    while(m_frameTimes.front() + WindowMillis < now)
        m_frameTimes.pop_front();

    const int forced = m_forcedSpeed;
    if(forced >= 0 && forced <= MaxSpeed) {
        m_speed = forced;
        return;
    }

    if(m_lastEvaluation + WindowMillis - 1 >= now)
        return;
    m_lastEvaluation = now;

    // Map frames per window: below `up` (45 fps uncapped, 75 % of a cap) the detail drops, above `down`
    // (55 fps uncapped, about 92 % of a cap) it rises. Under `low` the map is probably not shown at all.
    const int frames = static_cast<int>(m_frameTimes.size());
    const int cap = m_rateCap;
    int low = 50, up = 225, down = 275;
    if(cap >= 1 && cap <= 59) {
        low = cap * 5 >= 150 ? 50 : cap * 5 / 3;
        up = cap * 15 / 4;
        down = cap * 55 / 12;
    }

    if(frames < low)
        return;
    if(frames < up) {
        if(m_speed <= MaxSpeed - 1)
            ++m_speed;
    } else if(frames > down) {
        if(m_speed > 0)
            --m_speed;
    }
}

void AdaptiveRenderer::refresh()
{
    m_lastEvaluation = g_clock.millis();
}

int AdaptiveRenderer::effectsLimit() const
{
    static constexpr int limits[] = {20, 12, 8, 5, 2};
    return limits[m_speed];
}

int AdaptiveRenderer::creaturesLimit() const
{
    static constexpr int limits[] = {20, 12, 8, 5, 3};
    return limits[m_speed];
}

int AdaptiveRenderer::textsLimit() const
{
    static constexpr int limits[] = {1000, 60, 30, 15, 5};
    return limits[m_speed];
}

int AdaptiveRenderer::mapRenderInterval() const
{
    static constexpr int limits[] = {0, 10, 25, 50, 100};
    return limits[m_speed];
}

int AdaptiveRenderer::foregroundUpdateInterval() const
{
    static constexpr int limits[] = {0, 20, 40, 50, 60};
    return limits[m_speed];
}

std::string AdaptiveRenderer::getDebugInfo() const
{
    return stdext::format("AR frames=%d speed=%d forced=%d cap=%d", static_cast<int>(m_frameTimes.size()),
                          m_speed.load(), m_forcedSpeed.load(), m_rateCap.load());
}
