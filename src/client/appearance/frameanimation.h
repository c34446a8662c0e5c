#pragma once

#include <cstdint>
#include <vector>

// The timing of one frame group of a native appearance: one duration per phase and the rule that maps an
// elapsed time to a phase. A duration of 0 counts as 1 ms wherever durations are summed or compared.
struct FrameAnimation {
    // The phase shown after elapsedMs milliseconds; 0 for fewer than two phases.
    std::uint32_t phase(std::uint64_t elapsedMs) const;

    std::vector<std::uint32_t> durations;
    // -1 ping-pong (the end phases are not repeated), 0 endless, n > 0: after n whole cycles the cycle's last
    // phase stays.
    std::int32_t loopCount = 0;
    // Where each cycle begins; a value past the last phase means the last phase.
    std::uint32_t startPhase = 0;
    // Time counts from the animation's own start instead of the clock, so users need not agree on the phase.
    bool async = false;
};
