// What the manager and the channels play, as heard in the wave writer's output.
#include "oggfixture.h"
#include "soundtest.h"

#include <framework/sound/soundbuffer.h>
#include <framework/sound/soundchannel.h>
#include <framework/sound/soundfile.h>
#include <framework/sound/soundsource.h>

#include <algorithm>
#include <cmath>

namespace {
using soundtest::frequency;
using soundtest::OutputRate;
using soundtest::rms;
using soundtest::soundingRuns;

using SoundOutputTest = SoundTest;

constexpr size_t Ms = OutputRate / 1000;

TEST_F(SoundOutputTest, PreloadedAndStreamedTonesPlayAtTheirFrequencies)
{
    writeFile("low.ogg", oggfixture::toneFile(440, 0.4));
    writeFile("high.ogg", oggfixture::toneFile(660, 0.4, 2, 44100));
    g_sounds.preload("/low");
    ASSERT_TRUE(g_sounds.isPreloaded("/low.ogg"));

    ASSERT_TRUE(g_sounds.play("/low"));
    ASSERT_TRUE(runUntil([] { return g_sounds.getSources().empty(); }, 3));
    runFor(0.3);
    ASSERT_TRUE(g_sounds.play("/high.ogg"));
    ASSERT_TRUE(runUntil([] { return g_sounds.getSources().empty(); }, 3));

    const std::vector<int16_t> out = finishCapture();
    const auto runs = soundingRuns(out);
    ASSERT_EQ(runs.size(), 2u);
    for(size_t i = 0; i < 2; ++i) {
        const auto [begin, end] = runs[i];
        EXPECT_NEAR(double(end - begin) / OutputRate, 0.4, 0.03) << i;
        EXPECT_NEAR(frequency(out, begin + 20 * Ms, end - 20 * Ms), i == 0 ? 440 : 660, 3) << i;
    }
}

// The level at each point of the fade is what the fade's time makes it, so this runs on the test's time: on the
// wall clock a busy machine lets the mixer fall behind and catch up at whatever gain the last poll set.
TEST_F(SoundOutputTest, FadeInRaisesTheLevelAlongItsTime)
{
    playOnTestTime();
    // 1.5 s at 32 kHz mono fits the preload cache, so the sound starts with the play call.
    writeFile("tone.ogg", oggfixture::toneFile(440, 1.5, 1, 32000));
    g_sounds.preload("/tone");
    ASSERT_TRUE(g_sounds.play("/tone", 1.0f));
    ASSERT_TRUE(renderUntil([] { return g_sounds.getSources().empty(); }, 4));

    const std::vector<int16_t>& out = rendered();
    const auto runs = soundingRuns(out, 0.005);
    ASSERT_FALSE(runs.empty());
    // The tone ends at full level; it began 1.5 s before.
    const size_t start = runs.back().second - 1500 * Ms;
    const double full = rms(out, start + 1150 * Ms, start + 1450 * Ms);
    const double early = rms(out, start + 50 * Ms, start + 150 * Ms);
    const double middle = rms(out, start + 450 * Ms, start + 550 * Ms);
    EXPECT_GT(full, 0.2);
    EXPECT_LT(early, 0.25 * full);
    EXPECT_NEAR(middle / full, 0.5, 0.15);
    EXPECT_NEAR(rms(out, start + 1050 * Ms, start + 1150 * Ms) / full, 1.0, 0.05) << "done after its second";
}

TEST_F(SoundOutputTest, LongFileStreamsWithoutGaps)
{
    // About five and a half fragments: the ring of four is refilled while it plays.
    writeFile("long.ogg", oggfixture::toneFile(440, 3.0, 2));
    const SoundSourcePtr source = g_sounds.play("/long");
    ASSERT_TRUE(source);
    ASSERT_TRUE(runUntil([] { return g_sounds.getSources().empty(); }, 6));

    const std::vector<int16_t> out = finishCapture();
    const auto runs = soundingRuns(out, 0.02, 1);
    ASSERT_EQ(runs.size(), 1u) << "a gap of 10 ms or more";
    const auto [begin, end] = runs[0];
    EXPECT_NEAR(double(end - begin) / OutputRate, 3.0, 0.03);
    for(size_t at = begin + 20 * Ms; at + 100 * Ms < end; at += 250 * Ms)
        EXPECT_NEAR(frequency(out, at, at + 100 * Ms), 440, 5) << at;
}

TEST_F(SoundOutputTest, ChannelPlaysItsShuffledPlaylistOverAndOver)
{
    const double tones[] = {300, 600, 900};
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    // From the cache each entry starts at the first poll after the last one ended.
    for(double tone : tones) {
        const std::string name = writeFile(std::to_string(int(tone)) + ".ogg", oggfixture::toneFile(tone, 0.2));
        g_sounds.preload(name);
        channel->enqueue(name);
    }
    runFor(2.4);

    const std::vector<int16_t> out = finishCapture();
    // Each 20 ms window is told by its pitch; entries follow each other closely, so pitch, not silence,
    // separates them.
    struct Segment {
        int tone;
        size_t begin, end;
    };
    std::vector<Segment> segments;
    for(size_t at = 0; at + 20 * Ms <= out.size(); at += 20 * Ms) {
        if(rms(out, at, at + 20 * Ms) < 0.1)
            continue;
        const int tone = int(std::lround(frequency(out, at, at + 20 * Ms) / 300)) * 300;
        if(tone < 300 || tone > 900)
            continue;
        if(!segments.empty() && segments.back().tone == tone && at - segments.back().end < 100 * Ms)
            segments.back().end = at + 20 * Ms;
        else
            segments.push_back({tone, at, at + 20 * Ms});
    }
    // A window across two sounds may pass for a third pitch.
    std::erase_if(segments, [](const Segment& segment) { return segment.end - segment.begin <= 20 * Ms; });
    // The device closed during the last sound.
    if(!segments.empty() && segments.back().end + 40 * Ms >= out.size())
        segments.pop_back();
    ASSERT_GE(segments.size(), 6u);
    std::vector<int> heard;
    for(const Segment& segment : segments) {
        EXPECT_NEAR(double(segment.end - segment.begin) / OutputRate, 0.2, 0.045) << "one at a time";
        heard.push_back(segment.tone);
    }
    std::vector<int> round(heard.begin(), heard.begin() + 3);
    std::sort(round.begin(), round.end());
    EXPECT_EQ(round, (std::vector<int>{300, 600, 900}));
    for(size_t i = 3; i < heard.size(); ++i)
        EXPECT_EQ(heard[i], heard[i - 3]) << "the same order each round";
}

}
