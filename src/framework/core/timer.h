#pragma once

#include <cstdint>

// A stopwatch in milliseconds of the frame clock; two reads within one frame give the same value.
class Timer {
public:
    Timer() { restart(); }

    void restart();
    void stop() { m_stopped = true; }
    bool running() const { return !m_stopped; }

    int64_t startTicks() const { return m_startTicks; }
    int64_t ticksElapsed() const;

private:
    int64_t m_startTicks = 0;
    bool m_stopped = false;
};
