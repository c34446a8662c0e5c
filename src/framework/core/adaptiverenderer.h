#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

// Lowers the map's level of detail while map frames come too slowly and raises it again when they
// come fast. newFrame is called by one thread at a time (the one that draws the map); the speed,
// forced speed and rate cap are atomics because Lua and the frame loop touch them from the logic thread.
class AdaptiveRenderer {
public:
    // Records one map frame and re-evaluates the speed, at most once per five seconds.
    void newFrame();
    // Postpones the next evaluation to at least five seconds from now.
    void refresh();

    int effectsLimit() const;
    int creaturesLimit() const;
    int textsLimit() const;
    int mapRenderInterval() const;
    int foregroundUpdateInterval() const;

    // Only 0..4 take effect; any other value returns to automatic.
    void forceSpeed(int speed) { m_forcedSpeed = speed; }
    int getSpeed() const { return m_speed; }
    // The background pane's maximum rate, 0 = unlimited; narrows the thresholds below 60.
    void setRateCap(int cap) { m_rateCap = cap; }
    int getRateCap() const { return m_rateCap; }

    std::string getDebugInfo() const;

    static constexpr int MaxSpeed = 4;

private:
    std::deque<int64_t> m_frameTimes;
    int64_t m_lastEvaluation = 0;
    std::atomic<int32_t> m_speed = 0;
    std::atomic<int32_t> m_forcedSpeed = -1;
    std::atomic<int32_t> m_rateCap = 0;
};

extern AdaptiveRenderer g_adaptiveRenderer;
