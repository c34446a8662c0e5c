/*
 * Checks how a sound channel plays one sound at a time, keeps a playlist and reacts to gain
 * changes, switching off and stopping. The fixture preloads three short tones and takes one
 * channel from g_sounds, which the tests then drive directly. Gains are read back from OpenAL, so
 * the checks cover what reaches the library and not just the channel's own state.
 */
#include "oggfixture.h"
#include "soundtest.h"

#include <framework/sound/soundbuffer.h>
#include <framework/sound/soundchannel.h>
#include <framework/sound/soundfile.h>
#include <framework/sound/soundsource.h>

#include <AL/al.h>

namespace {

class SoundChannelTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        for(const char* name : {"a.ogg", "b.ogg", "c.ogg"}) {
            writeFile(name, oggfixture::toneFile(440, 0.3));
            g_sounds.preload(std::string("/") + name);
        }
        channel = g_sounds.getChannel(3);
    }
    static float alGain(const SoundSourcePtr& source)
    {
        // No gain is negative: if the query fails, -1 remains and can't be mistaken for silence.
        float gain = -1;
        alGetSourcef(source->getSourceId(), AL_GAIN, &gain);
        return gain;
    }

    SoundChannelPtr channel;
};

TEST_F(SoundChannelTest, PlayAppliesTheChannelGainAndReplacesTheCurrentSound)
{
    channel->setGain(0.8f);
    const SoundSourcePtr first = channel->play("/a", 0.0f, 0.5f);
    ASSERT_TRUE(first);
    // The entry's 0.5 times the channel's 0.8.
    EXPECT_FLOAT_EQ(alGain(first), 0.4f);
    const SoundSourcePtr second = channel->play("/b", 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(alGain(second), 0.8f) << "an entry gain of 0 is full gain";
    EXPECT_FALSE(first->isPlaying());
    EXPECT_EQ(channel->getCurrentSource(), second);

    channel->setGain(0.5f);
    // The new gain has to reach the sound that is already playing; its entry gain counts as 1, so
    // 0.5 arrives unscaled.
    EXPECT_EQ(alGain(second), 0.5f);

    // Turned down to nothing, the channel plays silently.
    channel->setGain(0.0f);
    const SoundSourcePtr silent = channel->play("/c");
    ASSERT_TRUE(silent);
    // Zero means full gain for an entry only. As the channel's gain it has to stay 0.
    EXPECT_EQ(alGain(silent), 0.0f);
}

TEST_F(SoundChannelTest, DisabledChannelRefusesWithoutTouchingItsSoundAndResumesItsQueue)
{
    const SoundSourcePtr current = channel->play("/a");
    channel->enqueue("/b", 0.0f, 0.0f);
    // The entry waits behind the playing sound and is stored in its final form, with the gain of 0
    // turned into 1 and the file type added.
    EXPECT_EQ(channel->getQueue().front().gain, 1.0f);
    EXPECT_EQ(channel->getQueue().front().filename, "/b.ogg");

    g_sounds.disableAudio();
    EXPECT_FALSE(channel->play("/c"));
    g_sounds.enableAudio();
    EXPECT_FALSE(current->isPlaying()) << "switching audio off stopped it";

    // A new sound, since the manager's switch ended the first one: from here on the channel's own
    // switch is tested.
    const SoundSourcePtr again = channel->play("/a");
    channel->disable();
    EXPECT_FALSE(again->isPlaying());
    EXPECT_FALSE(channel->play("/c"));
    EXPECT_FALSE(channel->isPlaying());
    channel->enable();
    // Nothing polls between enable and this check, so enable itself has to start the queued sound.
    EXPECT_TRUE(channel->isPlaying()) << "the next entry starts at once";
    EXPECT_EQ(channel->getQueue().size(), 1u) << "entries are kept";
}

TEST_F(SoundChannelTest, StopEmptiesTheQueueAtOnceOrAfterAFade)
{
    channel->enqueue("/a");
    channel->enqueue("/b");
    const SoundSourcePtr first = channel->play("/c");
    channel->stop(0.0f);
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_FALSE(first->isPlaying());
    EXPECT_FALSE(channel->getCurrentSource());

    const SoundSourcePtr second = channel->play("/c");
    // The tone lasts 0.3 s. Looping rules out that it simply ends, so only the fade can stop it.
    second->setLooping(true);
    channel->enqueue("/a");
    channel->stop(0.2f);
    // The playlist goes at once although the sound is still fading, so nothing can follow it.
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(second->getFadeState(), SoundSource::FadeOut);
    EXPECT_TRUE(channel->isPlaying());
    ASSERT_TRUE(runUntil([&] { return !channel->isPlaying(); }, 1));
    EXPECT_FALSE(second->isPlaying());
}

TEST_F(SoundChannelTest, EnqueueReshufflesTheWholePlaylist)
{
    // Twenty entries keep their order after a shuffle with a chance of one in 20!.
    std::vector<std::string> order;
    // No files of these names are written; enqueue has to take the names all the same.
    for(int i = 0; i < 20; ++i) {
        const std::string name = "/n" + std::to_string(i) + ".ogg";
        channel->enqueue(name);
        order.push_back(name);
    }
    std::vector<std::string> queued;
    for(const SoundChannel::QueueEntry& entry : channel->getQueue())
        queued.push_back(entry.filename);
    // The order differs, yet both lists are equal once sorted: entries are shuffled, with none
    // lost or doubled.
    EXPECT_NE(queued, order);
    std::sort(queued.begin(), queued.end());
    std::sort(order.begin(), order.end());
    EXPECT_EQ(queued, order);
}

}
