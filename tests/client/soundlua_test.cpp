#include "korinprocess.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {
using namespace std::chrono_literals;

// A work directory with the script, two tones made by sox and oggenc, and OpenAL Soft's configuration: the
// wave writer into out.wav (mono, 16-bit, 48 kHz), or a wave writer without a file, which opens no device.
void prepare(const TempDir& work, bool device)
{
    std::filesystem::copy_file(std::filesystem::path(KORIN_CLIENT_TEST_DIR) / "soundlua_test.lua",
                               work.file("init.lua"));
    work.write("dev.mode", "korin developer");
    work.write("device.txt", device ? "yes" : "no");
    const std::string dir = work.path();
    const std::string make = "cd '" + dir + "' && sox -n -r 48000 -b 16 -c 1 tone.wav synth 0.3 sine 440 vol 0.5 && " +
                             "oggenc -Q -o tone.ogg tone.wav && sox -n -r 48000 -b 16 -c 2 long.wav synth 0.8 " +
                             "sine 660 vol 0.5 && oggenc -Q -o long.ogg long.wav";
    ASSERT_EQ(std::system(make.c_str()), 0);
    work.write("alsoft.conf", "[general]\ndrivers = wave\nfrequency = 48000\nchannels = mono\n"
                              "sample-type = int16\n[wave]\n" +
                                  std::string(device ? "file = " + work.file("out.wav") + "\n" : ""));
}

std::vector<std::string> expectedNames()
{
    return {"g_sounds disableAudio enableAudio getChannel isAudioEnabled play preload setAudioEnabled stopAll",
            "SoundSource ",
            "CombinedSoundSource ",
            "StreamSoundSource ",
            "SoundChannel disable enable enqueue getGain getId isEnabled isPlaying play setEnabled setGain stop",
            "bases true true"};
}

// The 16-bit samples of the wave file's data chunk.
std::vector<int16_t> waveSamples(const std::string& bytes)
{
    for(size_t pos = 12; pos + 8 <= bytes.size();) {
        uint32_t length;
        std::memcpy(&length, bytes.data() + pos + 4, 4);
        if(bytes.compare(pos, 4, "data") == 0) {
            std::vector<int16_t> samples((bytes.size() - pos - 8) / 2);
            std::memcpy(samples.data(), bytes.data() + pos + 8, samples.size() * 2);
            return samples;
        }
        pos += 8 + length;
    }
    return {};
}

// Rising zero crossings per second over the loud part of the samples.
double loudFrequency(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    int crossings = 0;
    for(size_t i = from + 1; i < to && i < samples.size(); ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    return crossings * 48000.0 / double(to - from);
}

// Runs the client on the prepared work folder with OpenAL Soft's wave writer (or a configuration without any
// device) and returns what it printed, or nothing when it did not end by itself; it must succeed.
std::optional<std::string> runClient(TempDir& work, bool withDevice)
{
    prepare(work, withDevice);
    KorinProcess client(work.path(), std::vector<std::string>{},
                        {"ALSOFT_CONF=" + work.file("alsoft.conf"), "ALSOFT_DRIVERS=wave"});
    const std::optional<int> status = client.waitForExit(60s);
    const std::string out = work.read("out.txt");
    if(!status) {
        ADD_FAILURE() << "the client did not end\n" << out;
        return std::nullopt;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
    return out;
}

TEST(SoundLuaTest, ScriptPlaysThroughTheDeviceAndEveryNameIsBound)
{
    TempDir work;
    const std::optional<std::string> run = runClient(work, true);
    ASSERT_TRUE(run);
    const std::string& out = *run;
    EXPECT_EQ(out.find("audio device"), std::string::npos) << out;

    std::vector<std::string> expected = expectedNames();
    expected.insert(expected.end(), {"enabled true", "channel SoundChannel 2 1 true false true", "switched 0.5 false",
                                     "play SoundSource true", "channel play SoundSource true", "disabled false nil",
                                     "streamed StreamSoundSource true"});
    EXPECT_EQ(lines(work.read("report.txt")), expected) << out;

    // Loud stretches of 440 Hz (the cached tone) and of 660 Hz (the streamed one) were played.
    const std::vector<int16_t> samples = waveSamples(work.read("out.wav"));
    bool heard440 = false, heard660 = false;
    for(size_t at = 0; at + 4800 <= samples.size(); at += 2400) {
        double sum = 0;
        for(size_t i = at; i < at + 4800; ++i)
            sum += double(samples[i]) * samples[i];
        if(std::sqrt(sum / 4800) < 3000)
            continue;
        const double frequency = loudFrequency(samples, at, at + 4800);
        heard440 |= std::abs(frequency - 440) < 15;
        heard660 |= std::abs(frequency - 660) < 15;
    }
    EXPECT_TRUE(heard440);
    EXPECT_TRUE(heard660);
}

TEST(SoundLuaTest, WithoutADeviceTheProgramRunsSilentAtItsPace)
{
    TempDir work;
    const std::optional<std::string> run = runClient(work, false);
    ASSERT_TRUE(run);
    const std::string& out = *run;
    EXPECT_NE(out.find("ERROR: unable to open audio device"), std::string::npos) << out;

    std::vector<std::string> expected = expectedNames();
    expected.insert(expected.end(), {"enabled false", "channel SoundChannel 2 1 true false true", "switched 0.5 false",
                                     "play nil nil", "fps true"});
    EXPECT_EQ(lines(work.read("report.txt")), expected) << out;
}

}
