#pragma once

#include <client/appearance/frameanimation.h>

#include <framework/util/stdext/shared_object.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Animator;
using AnimatorPtr = stdext::shared_object_ptr<Animator>;

// Which phase an animated appearance shows now. One animator belongs to one appearance and so is shared by
// every thing that shows it: all of them show the same phase in a frame. Two modes: native (a FrameAnimation
// of the appearance data, evaluated from the frame clock) and classic (per-phase durations from a custom
// animation line, advanced by each getPhase and realigned with the clock after a pause).
// Logic thread only; time is g_clock's, so every draw of one frame sees the same phase.
class Animator : public stdext::shared_object {
public:
    // Classic set-up from a custom animation line "thingId; d0; d1; ...": phase i lasts the leading integer of
    // field i + 1, 100 ms when the field is missing, 0 when it does not begin with a number.
    void unserialize(const std::string& text, int animationPhases);
    // Native set-up; time starts now.
    void setNativeAnimation(const FrameAnimation& animation);

    int getPhase();
    // A classic phase's duration in ms; 100 for a phase without one.
    int getPhaseDuration(int phase) const;
    // Puts the classic state where the clock says it is in the cycle. A cycle of total duration 0 shows
    // phase 0.
    void calculateSynchronous();

    int getAnimationPhases() const { return m_animationPhases; }
    bool isNative() const { return !m_nativeAnimation.durations.empty(); }
    bool isFinished() const { return m_finished; }

private:
    FrameAnimation m_nativeAnimation;
    std::uint64_t m_startTime = 0;
    int m_animationPhases = 0;
    int m_startPhase = 0;
    // (minimum, maximum) ms of each classic phase.
    std::vector<std::pair<int, int>> m_phaseDurations;
    int m_phaseTimeLeft = 0;
    std::int64_t m_lastUpdate = 0;
    bool m_finished = false;
    int m_phase = 0;
};
