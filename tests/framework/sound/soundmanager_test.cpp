/*
 * Checks the sound manager as a whole: its cache of preloaded sounds, streams whose files are
 * opened on a worker, polling, the audio switch, and opening and closing with or without a device.
 * A preloaded sound plays at once, while a streamed one waits until a poll hands over its file.
 * Polls also drop stopped sources and let channels go on, so the tests set the clock or use runFor
 * and runUntil to let polls happen. Tests at the end do without a device, one of them in a child
 * process.
 */
#include "oggfixture.h"
#include "soundtest.h"

#include <framework/sound/soundbuffer.h>
#include <framework/sound/soundchannel.h>
#include <framework/sound/soundfile.h>
#include <framework/sound/soundsource.h>
#include <framework/sound/streamsoundsource.h>
#include <framework/util/stdext/exception.h>

#include "../core/logcapture.h"

#include <AL/al.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

class SoundManagerTest : public SoundTest {
protected:
    // A short tone, in the cache under its resolved name.
    std::string preloaded(const std::string& name, double seconds = 0.3)
    {
        const std::string path = writeFile(name, oggfixture::toneFile(440, seconds));
        // Preloading skips sounds that are too long for the cache, so the check after it makes
        // sure that the test really starts from a cached one.
        g_sounds.preload(path);
        EXPECT_TRUE(g_sounds.isPreloaded(path));
        return path;
    }
    static float alGain(const SoundSourcePtr& source)
    {
        float gain = -1;
        alGetSourcef(source->getSourceId(), AL_GAIN, &gain);
        return gain;
    }
};

TEST_F(SoundManagerTest, PlayStartsFromTheCacheOrStreamsWithTheGivenGainAndFade)
{
    const std::string cached = preloaded("cached.ogg");
    writeFile("streamed.ogg", oggfixture::toneFile(440, 0.3));

    // The type is added to a bare name; a gain of 0 means full gain; no fade without a fade time.
    const SoundSourcePtr plain = g_sounds.play("/cached", 0.0f, 0.0f);
    ASSERT_TRUE(plain);
    // The class shows which way was taken: a cached sound is a plain SoundSource, while one read
    // from its file is a StreamSoundSource.
    EXPECT_EQ(std::string(plain->getClassName()), "SoundSource");
    EXPECT_EQ(plain->getGain(), 1.0f);
    EXPECT_EQ(plain->getFadeState(), SoundSource::FadeNone);
    ALint state = 0, relative = 0;
    alGetSourcei(plain->getSourceId(), AL_SOURCE_STATE, &state);
    alGetSourcei(plain->getSourceId(), AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(state, AL_PLAYING) << "at once";
    // OpenAL takes the position of such a source relative to the listener, so moving the listener
    // doesn't change the sound.
    EXPECT_EQ(relative, AL_TRUE);

    // A negative fade time counts as none: the gain of 0.4 is there from the start.
    const SoundSourcePtr faded = g_sounds.play("/cached.ogg", -1.0f, 0.4f);
    EXPECT_EQ(faded->getGain(), 0.4f);
    EXPECT_EQ(faded->getFadeState(), SoundSource::FadeNone);

    const SoundSourcePtr streamed = g_sounds.play("/streamed", 0.5f, 0.6f);
    ASSERT_TRUE(streamed);
    auto* stream = dynamic_cast<StreamSoundSource*>(streamed.get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(streamed->getFadeState(), SoundSource::FadeIn);
    // The fade begins at silence; 0.6 is the gain it rises to, not the one it starts with.
    EXPECT_EQ(streamed->getGain(), 0.0f);
    EXPECT_TRUE(stream->isWaitingForFile()) << "silent until a poll hands the file over";
    EXPECT_EQ(g_sounds.getSources().size(), 3u);
    // The worker opens the file in its own time, so the number of polls needed is not known in
    // advance.
    ASSERT_TRUE(runUntil([&] { return !stream->isWaitingForFile(); }, 2));
    EXPECT_EQ(stream->getSoundFile()->getName(), "/streamed.ogg");
    EXPECT_EQ(g_sounds.getPendingLoads(), 0u);
}

TEST_F(SoundManagerTest, PreloadCachesOnlyShortSoundsAndLetsErrorsThrough)
{
    const std::string path = preloaded("short.ogg");
    // A second preload finds the cache and does not even open the file.
    std::filesystem::remove(std::filesystem::path(g_resources.getRealDir(path)) / "short.ogg");
    // Opening the file would throw now that it is gone. The bare name also has to lead to the
    // entry stored as /short.ogg.
    EXPECT_NO_THROW(g_sounds.preload("/short"));

    // 1.1 s of 48 kHz mono is 105600 decoded bytes: streamed.
    g_sounds.preload(writeFile("long.ogg", oggfixture::toneFile(440, 1.1)));
    EXPECT_FALSE(g_sounds.isPreloaded("/long.ogg"));
    // Being too long for the cache is no error: the sound still plays, straight from its file.
    EXPECT_TRUE(dynamic_cast<StreamSoundSource*>(g_sounds.play("/long").get()));

    EXPECT_THROW(g_sounds.preload("/missing"), stdext::exception);
    writeFile("text.ogg", "not a sound at all");
    EXPECT_THROW(g_sounds.preload("/text"), stdext::exception);
}

TEST_F(SoundManagerTest, PreloadWithoutADeviceChecksTheFileAndBuffersNothingQuietly)
{
    // Closed, as when no device could be opened: no context is current.
    finishCapture();
    const std::string path = writeFile("tone.ogg", oggfixture::toneFile(440, 0.3));
    LogCapture log;
    g_sounds.preload(path);
    EXPECT_FALSE(g_sounds.isPreloaded(path));
    // Comparing with an empty list prints the unexpected lines when it fails, which a check of
    // empty() would not.
    EXPECT_EQ(log.lines(), std::vector<std::string>());
    // A missing file is reported even without a device, so mistakes in names show up on machines
    // that have no sound.
    EXPECT_THROW(g_sounds.preload("/missing"), stdext::exception);
}

TEST_F(SoundManagerTest, StreamWhoseFileFailsIsStoppedAndDroppedAtTheNextPoll)
{
    LogCapture log;
    const SoundSourcePtr source = g_sounds.play("/nothing-here");
    ASSERT_TRUE(source) << "the file is opened on the worker";
    // The source leaves the list only through a poll, after the worker has reported its failure.
    ASSERT_TRUE(runUntil([] { return g_sounds.getSources().empty(); }, 2));
    EXPECT_FALSE(source->isPlaying());
    const auto& lines = log.lines();
    // Other messages may come before or after this one, so a match in any line is enough.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("unable to open file '/nothing-here.ogg'") != std::string::npos;
    }));
}

TEST_F(SoundManagerTest, PollDoesItsWorkAtMostEveryHundredMilliseconds)
{
    const std::string path = preloaded("tone.ogg");
    // Past any poll of earlier tests; real time catches up with it within a fifth of a second.
    g_clock.update();
    const int64_t start = g_clock.micros() + 150'000;
    g_clock.set(start);
    // 150 ms ahead of the present is more than the interval of 100 ms, so this poll is sure to do
    // its work. The times below are measured from it.
    g_sounds.poll();
    const SoundSourcePtr source = g_sounds.play(path);
    // A stopped source stays in the list until a poll does its work, so the size of the list shows
    // whether one did.
    source->stop();

    // After 99 ms a poll has to return without doing anything; after exactly 100 ms it is due
    // again.
    g_clock.set(start + 99'000);
    g_sounds.poll();
    EXPECT_EQ(g_sounds.getSources().size(), 1u);
    g_clock.set(start + 100'000);
    g_sounds.poll();
    EXPECT_TRUE(g_sounds.getSources().empty());
}

TEST_F(SoundManagerTest, ReopenedManagerPollsAtItsFirstChance)
{
    // The last poll was made on a clock far ahead of the one the manager is opened again on.
    g_clock.set(1'000'000'000);
    // This poll does its work at 1000 s, and the manager is then opened again at 1 s. If the old
    // time were kept, the next poll would be due about 999 s later and the stopped source would
    // stay in the list.
    g_sounds.poll();
    g_sounds.terminate();
    g_sounds.init();
    g_sounds.enableAudio();
    g_clock.set(1'000'000);

    const SoundSourcePtr source = g_sounds.play(preloaded("tone.ogg"));
    ASSERT_TRUE(source);
    source->stop();
    // The first poll since the manager was opened again has to work without waiting for an
    // interval.
    g_sounds.poll();
    EXPECT_TRUE(g_sounds.getSources().empty());
}

TEST_F(SoundManagerTest, AudioSwitchAndStopAll)
{
    const std::string path = preloaded("tone.ogg");
    const SoundChannelPtr channel = g_sounds.getChannel(7);
    // A channel is kept under its number: asking again gives the same object, and another number
    // gives another one.
    EXPECT_EQ(g_sounds.getChannel(7), channel);
    EXPECT_NE(g_sounds.getChannel(8), channel);
    EXPECT_EQ(channel->getId(), 7);
    EXPECT_EQ(channel->getGain(), 1.0f);
    EXPECT_TRUE(channel->isEnabled());
    EXPECT_FALSE(channel->isPlaying());

    const SoundSourcePtr first = g_sounds.play(path);
    {
        LogCapture log;
        // Switching off stops what is playing, while the entry queued below is accepted and kept
        // for later.
        g_sounds.disableAudio();
        EXPECT_FALSE(first->isPlaying());
        EXPECT_FALSE(g_sounds.isAudioEnabled());
        EXPECT_FALSE(g_sounds.play(path));
        channel->enqueue(path);
        // A quarter of a second covers at least two polls that do their work, so a channel that
        // was allowed to start would have done so.
        runFor(0.25);
        EXPECT_FALSE(channel->isPlaying()) << "channels wait while audio is off";
        // A refusal while audio is off is expected and must not fill the log. The capture ends
        // with this block, so later messages don't count.
        EXPECT_TRUE(log.lines().empty());
    }
    g_sounds.enableAudio();
    EXPECT_FALSE(first->isPlaying()) << "stopped sounds stay stopped";
    runFor(0.25);
    EXPECT_TRUE(channel->isPlaying()) << "the queue goes on";

    // A sound outside any channel, so that stopAll has both kinds to end.
    g_sounds.play(path);
    g_sounds.stopAll();
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_FALSE(channel->isPlaying());
    // Stopped sources are dropped by polls, and a queue entry left behind would start again in
    // this time.
    runFor(0.25);
    EXPECT_TRUE(g_sounds.getSources().empty());
    EXPECT_FALSE(channel->isPlaying()) << "nothing left to start";
}

TEST_F(SoundManagerTest, TerminateWaitsForLoadsAndReleasesEverything)
{
    writeFile("streamed.ogg", oggfixture::toneFile(440, 0.5));
    const std::string path = preloaded("cached.ogg");
    // No poll runs after these calls, so their loads are still pending when the manager is closed.
    for(int i = 0; i < 5; ++i)
        g_sounds.play("/streamed");
    g_sounds.getChannel(1)->enqueue(path);
    EXPECT_GT(g_sounds.getPendingLoads(), 0u);

    // Closes the manager while loads are under way. It has to wait for them, since a worker that
    // finished later would hand its file to a manager that has already let go of everything.
    finishCapture();
    EXPECT_EQ(g_sounds.getPendingLoads(), 0u);
    EXPECT_TRUE(g_sounds.getSources().empty());
    EXPECT_FALSE(g_sounds.isPreloaded(path));
    EXPECT_FALSE(g_sounds.isAudioEnabled());
}

// ALSA's default device names a card that exists nowhere: opening it fails, and each library has its say.
TEST(SoundManagerWithoutDeviceDeathTest, AFailedOpenIsOneLogLineUnlessTheLibraryIsAskedToTalk)
{
    // This style runs the test program anew for the child. A plain fork would copy only the
    // calling thread, and locks held by other threads would stay locked in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path dir = soundtest::outputFile().parent_path();
    std::filesystem::create_directories(dir);
    // Naming a single driver keeps OpenAL Soft from falling back to another one that might open.
    std::ofstream(dir / "nocard.conf") << "[general]\ndrivers = alsa\n";
    std::ofstream(dir / "asound.conf") << "pcm.!default { type hw card \"nosuchcard\" }\n";
    struct Case {
        const char* logLevel; // nullptr: not set
        const char* output;
    };
    // The first pattern spans the whole output, so a single extra line from a library fails it.
    // The second wants the messages of ALSA and OpenAL Soft before the manager's own.
    const Case cases[] = {
        {nullptr, "^ERROR: unable to open audio device\n$"},
        {"1", "ALSA lib .*AL lib: \\(EE\\) .*ERROR: unable to open audio device\n$"},
    };
    // The statement runs in the child, so its environment and redirected output don't reach other
    // tests. The variables are set before init, since the libraries read them on opening. _Exit
    // skips static destructors and exit handlers, and its code is 1 if audio came up after all.
    for(const Case& c : cases)
        EXPECT_EXIT(
            {
                setenv("ALSOFT_CONF", (dir / "nocard.conf").c_str(), 1);
                setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
                if(c.logLevel)
                    setenv("ALSOFT_LOGLEVEL", c.logLevel, 1);
                else
                    unsetenv("ALSOFT_LOGLEVEL");
                // The logger writes to standard output; the matcher reads standard error.
                std::fflush(stdout);
                dup2(2, 1);
                g_sounds.init();
                std::fflush(stdout);
                std::_Exit(g_sounds.isAudioEnabled() ? 1 : 0);
            },
            testing::ExitedWithCode(0), c.output)
            << (c.logLevel ? c.logLevel : "unset");
}

TEST(SoundManagerWithoutDeviceTest, PlayRefusesAndNothingIsScheduled)
{
    // A manager that has no device, as after a failed init.
    SoundManager sounds;
    EXPECT_FALSE(sounds.isAudioEnabled());
    // Refused before a source or a load is created, as the empty lists below confirm.
    EXPECT_FALSE(sounds.play("/any"));
    EXPECT_EQ(sounds.getPendingLoads(), 0u);
    EXPECT_TRUE(sounds.getSources().empty());
    // Both calls have to cope with a manager on which init was never called.
    sounds.poll();
    sounds.terminate();
}

}
