#pragma once

#include <atomic>
#include <cstdint>

// Limits and measures the frame rate of one drawing pane. Times are microseconds of g_clock.
// Used by the thread that runs the frame loop; the maximum and the last rate are atomic, as the logic
// thread sets and reads them while a render worker runs the logic.
class AdaptativeFrameCounter {
public:
    AdaptativeFrameCounter();

    bool shouldProcessNextFrame() const;
    // Records that a frame was drawn now.
    void processNextFrame();
    // True once per second, when a new one-second measurement is ready.
    bool update();
    // 0 or less means unlimited; the rest is clamped to 1000.
    void setMaxFps(int maxFps);

    // How long the loop may sleep before this pane's next frame is due; negative when overdue.
    int32_t getMaximumSleepMicros() const;
    // How closely the last second's mean frame interval met the target, in percent.
    float getFrameDelayHit() const;

    int getLastFps() const { return m_lastFps; }
    int getMaxFps() const { return m_maxFps; }
    float getShortIntervalFps() const { return m_shortIntervalFps; }
    int64_t getMediumFrameDelay() const { return m_mediumFrameDelay; }
    int64_t getTargetFrameDelay() const { return m_targetFrameDelay; }

private:
    int32_t m_frames = 0;
    int32_t m_shortIntervalFrames = 0;
    float m_shortIntervalFps = 0;
    int64_t m_frameDelaySum = 0;
    int64_t m_mediumFrameDelay = 0;
    int64_t m_lastFrameTime = 0;
    std::atomic<int32_t> m_lastFps = 0;
    std::atomic<int32_t> m_maxFps = 0;
    std::atomic<int64_t> m_targetFrameDelay = 0;
    int64_t m_lastSecondMark;
    int64_t m_lastShortIntervalMark;
};
