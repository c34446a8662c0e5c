/*
 * Turns time into a phase number in one of two ways. A native animation passes a time to
 * FrameAnimation::phase and keeps no running position here. A classic one remembers its phase, the
 * time left in it and the time of the last call, and getPhase steps these forward. Whether native
 * durations exist picks the mode, so unserialize clears them to switch back to classic.
 */
#include <client/appearance/animator.h>

#include <framework/core/clock.h>
#include <framework/util/stdext/math.h>
#include <framework/util/stdext/string.h>

#include <cstdlib>

void Animator::unserialize(const std::string& text, int animationPhases)
{
    m_nativeAnimation.durations.clear();
    m_phaseDurations.clear();
    const std::vector<std::string> fields = stdext::explodeString(text, ";", true);
    m_startPhase = 0;
    m_animationPhases = animationPhases > 0 ? animationPhases : 1;
    for(int i = 0; i < m_animationPhases; ++i) {
        const std::size_t field = static_cast<std::size_t>(i) + 1;
        const int duration = field < fields.size() ? std::atoi(fields[field].c_str()) : 100;
        m_phaseDurations.emplace_back(duration, duration);
    }
    m_phase = m_startPhase;
}

void Animator::setNativeAnimation(const FrameAnimation& animation)
{
    m_nativeAnimation = animation;
    m_animationPhases = static_cast<int>(animation.durations.size());
    m_startPhase = static_cast<int>(animation.startPhase);
    m_startTime = static_cast<std::uint64_t>(g_clock.millis());
}

int Animator::getPhaseDuration(int phase) const
{
    if(phase < 0 || phase >= static_cast<int>(m_phaseDurations.size()))
        return 100;
    const auto [minimum, maximum] = m_phaseDurations[static_cast<std::size_t>(phase)];
    return minimum == maximum ? minimum : stdext::random_range(minimum, maximum);
}

void Animator::calculateSynchronous()
{
    const std::int64_t now = g_clock.millis();
    m_lastUpdate = now;
    std::int64_t total = 0;
    for(int i = 0; i < m_animationPhases; ++i)
        total += getPhaseDuration(i);
    // Keeps the modulo below from dividing by zero.
    if(total <= 0) {
        m_phase = 0;
        m_phaseTimeLeft = 0;
        return;
    }
    // With durations 100 and 200 at time 750, t is 150: phase 1 covers 100 to 299, so it is chosen
    // with 150 ms left.
    const std::int64_t t = now % total;
    std::int64_t start = 0;
    for(int i = 0; i < m_animationPhases; ++i) {
        const int duration = getPhaseDuration(i);
        if(start <= t && t < start + duration) {
            m_phase = i;
            m_phaseTimeLeft = static_cast<int>(start + duration - t);
            return;
        }
        start += duration;
    }
}

int Animator::getPhase()
{
    const std::int64_t now = g_clock.millis();
    if(isNative()) {
        // Endless animations read the clock itself, so equal timings stay in step; async or
        // counted ones measure from their set-up, which gives the loop count a beginning.
        const bool ownTime = m_nativeAnimation.async || m_nativeAnimation.loopCount > 0;
        const std::uint64_t clock = static_cast<std::uint64_t>(now);
        return static_cast<int>(m_nativeAnimation.phase(ownTime ? clock - m_startTime : clock));
    }

    if(now == m_lastUpdate || m_finished)
        return m_phase;
    const auto elapsed = static_cast<std::int32_t>(now - m_lastUpdate);
    if(elapsed < m_phaseTimeLeft) {
        m_phaseTimeLeft -= elapsed;
    } else {
        const int next = m_phase + 1 < m_animationPhases ? m_phase + 1 : 0;
        // A single phase wraps onto itself; from then on the early return above skips all timing.
        if(next == m_phase) {
            m_finished = true;
        } else {
            // The overrun is taken from the next phase: 30 ms left, 50 elapsed and a next duration
            // of 100 leave 80. A negative result means the pause outlasted that phase too, so the
            // position is recomputed from the clock.
            const int left = getPhaseDuration(next) - (elapsed - m_phaseTimeLeft);
            if(left < 0) {
                calculateSynchronous();
            } else {
                m_phase = next;
                m_phaseTimeLeft = left;
            }
        }
    }
    m_lastUpdate = now;
    return m_phase;
}
