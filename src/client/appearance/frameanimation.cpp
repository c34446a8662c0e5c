/*
 * Maps elapsed time to a phase by walking positions of a repeating cycle that begins at the start
 * phase.
 */
#include <client/appearance/frameanimation.h>

#include <algorithm>

std::uint32_t FrameAnimation::phase(std::uint64_t elapsedMs) const
{
    const std::uint64_t count = durations.size();
    if(count <= 1)
        return 0;
    // Four phases in ping-pong give 2 * 4 - 2 = 6 positions, showing 0, 1, 2, 3, 2, 1.
    const std::uint64_t cycle = loopCount == -1 ? 2 * count - 2 : count;
    const auto phaseAt = [&](std::uint64_t position) {
        const std::uint64_t j = position % cycle;
        return static_cast<std::uint32_t>(j < count ? j : cycle - j);
    };
    const auto durationAt = [&](std::uint64_t position) {
        // The minimum of 1 keeps cycleTime above zero for the divisions below.
        return std::max<std::uint64_t>(durations[phaseAt(position)], 1);
    };

    const std::uint64_t start = std::min<std::uint64_t>(startPhase, count - 1);
    std::uint64_t cycleTime = 0;
    for(std::uint64_t j = start; j < start + cycle; ++j)
        cycleTime += durationAt(j);

    if(loopCount > 0 && elapsedMs / cycleTime >= static_cast<std::uint64_t>(loopCount))
        return phaseAt(start + cycle - 1);

    std::uint64_t rest = elapsedMs % cycleTime;
    // Ends within one cycle, because rest is smaller than the sum of its durations.
    for(std::uint64_t j = start;; ++j) {
        const std::uint64_t duration = durationAt(j);
        if(rest < duration)
            return phaseAt(j);
        rest -= duration;
    }
}
