#pragma once

#include <atomic>
#include <cstdint>

// The frame clock: a copy of the monotonic time taken once per frame, so that everything running within one
// frame sees the same instant and reading the time costs no system call. Written by the thread that runs the
// frame loop's logic, read from any thread. The three values are stored one after the other, not as a unit.
class Clock {
public:
    // Reads the monotonic time since process start.
    void update();
    // Stores the given instant exactly as update would; lets tests drive time without sleeping.
    void set(int64_t micros);
    // Waits as a frame loop paces itself: sleeps, or, while the clock is held, moves it on by that long at once.
    void sleep(int64_t micros);
    // Held, update leaves the clock alone and only set and sleep move it: a test runs a frame loop on time of its
    // own, which no load on the machine slows down.
    void hold(bool held) { m_held.store(held); }

    int64_t micros() const { return m_currentMicros.load(); }
    int64_t millis() const { return m_currentMillis.load(); }
    float seconds() const { return m_currentSeconds.load(); }

private:
    std::atomic<int64_t> m_currentMicros{0};
    std::atomic<int64_t> m_currentMillis{0};
    std::atomic<float> m_currentSeconds{0.0f};
    std::atomic<bool> m_held{false};
};

extern Clock g_clock;
