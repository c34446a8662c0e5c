#pragma once

#include <framework/core/asyncdispatcher.h>
#include <framework/core/clock.h>
#include <framework/core/resourcemanager.h>
#include <framework/sound/soundmanager.h>
#include <framework/util/stdext/time.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// The test program's OpenAL Soft plays into a wave file (mono, 16-bit, 48 kHz), written in real time while a
// device is open and complete once it is closed. The library reads its configuration once per process.
namespace soundtest {
constexpr int OutputRate = 48000;
std::filesystem::path outputFile();
// The samples of the last device's output; read after the device has been closed.
std::vector<int16_t> capturedSamples();

// Root mean square of samples [from, to), in full-scale units.
double rms(const std::vector<int16_t>& samples, size_t from, size_t to);
// The tone's frequency from its rising zero crossings over [from, to).
double frequency(const std::vector<int16_t>& samples, size_t from, size_t to);
// The stretches [first, end) louder than the threshold, over windows of 10 ms; quieter gaps shorter than
// minGap windows join their neighbours.
std::vector<std::pair<size_t, size_t>> soundingRuns(const std::vector<int16_t>& samples, double threshold = 0.02,
                                                    int minGap = 3);
}

// A temporary folder as the resource search path, the async worker running and g_sounds open on the wave device.
class SoundTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the search folder; returns its resolved name.
    std::string writeFile(const std::string& name, const std::string& bytes);
    // Runs frames of the loop (clock, then the manager's poll) for the given real time.
    void runFor(double seconds);
    // Runs frames until the condition holds or the time is up; returns the condition.
    bool runUntil(const std::function<bool()>& condition, double seconds);
    // Closes the device and returns what it played.
    std::vector<int16_t> finishCapture();

    // Reopens g_sounds on a loopback device (mono, 16-bit, OutputRate) that only renderUntil plays into, with fades
    // on the frame clock: what is heard then follows the test's own time, however busy the machine is.
    void playOnTestTime();
    // Frames on the test's time: each polls the manager, renders 10 ms and moves the frame clock on by as much,
    // until the condition holds or the time is up; returns the condition.
    bool renderUntil(const std::function<bool()>& condition, double seconds);
    // What the loopback device rendered.
    const std::vector<int16_t>& rendered() const { return m_rendered; }

private:
    std::filesystem::path m_dir;
    std::vector<int16_t> m_rendered;
    bool m_terminated = false;
};
