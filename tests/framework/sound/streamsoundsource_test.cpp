/*
 * Checks how a streaming source fills its queue of fragments, by reading OpenAL's state and queue
 * length beside the source's own answers. The sources are made directly and not through g_sounds,
 * so nothing refills or stops them until a test calls update. Playback itself runs in real time on
 * the wave device, which is why tests sleep to let fragments be heard.
 */
#include "oggfixture.h"
#include "soundtest.h"

#include <framework/sound/soundfile.h>
#include <framework/sound/streamsoundsource.h>

#include "../core/logcapture.h"

#include <AL/al.h>

#include <thread>

namespace {
using namespace std::chrono_literals;

class StreamSoundSourceTest : public SoundTest {
protected:
    SoundFilePtr monoFile(const std::string& name, int frames)
    {
        return SoundFile::loadSoundFile(
            writeFile(name, oggfixture::encode(oggfixture::tone(440, frames, 1, 48000), 1, 48000)));
    }
    static ALint state(const StreamSoundSourcePtr& source) { return value(source, AL_SOURCE_STATE); }
    static ALint queued(const StreamSoundSourcePtr& source) { return value(source, AL_BUFFERS_QUEUED); }
    static ALint value(const StreamSoundSourcePtr& source, ALenum what)
    {
        // Neither a state nor a queue length is -1, so a failed query cannot pass for one.
        ALint result = -1;
        alGetSourcei(source->getSourceId(), what, &result);
        return result;
    }
};

TEST_F(StreamSoundSourceTest, FileArrivingAfterPlayQueuesFragmentsAndStarts)
{
    struct Case {
        const char* what;
        int frames;
        ALint queued;
    };
    // A fragment is 102400 bytes, 51200 mono frames.
    for(const Case& c : {Case{"shorter than a fragment", 20000, 1}, Case{"exactly one fragment", 51200, 1},
                         Case{"longer than the ring", 5 * 51200, 4}}) {
        const StreamSoundSourcePtr source(new StreamSoundSource);
        // Played before it has a file, the source counts as playing while OpenAL has nothing to
        // start; setSoundFile then has to queue and start by itself.
        source->play();
        EXPECT_TRUE(source->isPlaying()) << c.what;
        EXPECT_TRUE(source->isWaitingForFile()) << c.what;
        EXPECT_EQ(state(source), AL_INITIAL) << c.what;
        EXPECT_EQ(queued(source), 0) << c.what;

        source->setSoundFile(monoFile("tone.ogg", c.frames));
        EXPECT_FALSE(source->isWaitingForFile()) << c.what;
        EXPECT_EQ(state(source), AL_PLAYING) << c.what;
        EXPECT_EQ(queued(source), c.queued) << c.what;
    }
}

TEST_F(StreamSoundSourceTest, StoppedWhileItsFileLoadsItStaysStopped)
{
    const StreamSoundSourcePtr source(new StreamSoundSource);
    source->play();
    // The stop must also cancel the start that waits for the file, or setSoundFile would set it
    // off.
    source->stop();
    EXPECT_FALSE(source->isPlaying());
    source->setSoundFile(monoFile("tone.ogg", 48000));
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(state(source), AL_INITIAL);
    EXPECT_EQ(queued(source), 0);
    // Asked again, it plays.
    source->play();
    EXPECT_EQ(state(source), AL_PLAYING);
}

TEST_F(StreamSoundSourceTest, PlayedOutStreamStopsAndPlaysAgainFromTheStart)
{
    const StreamSoundSourcePtr source(new StreamSoundSource);
    // 2400 frames at 48 kHz are 50 ms, so the sleep of 150 ms outlasts them.
    source->setSoundFile(monoFile("tone.ogg", 2400));
    source->play();
    std::this_thread::sleep_for(150ms);
    // The source learns of its end here and gives its played fragment back.
    source->update();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(queued(source), 0);

    source->play();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(state(source), AL_PLAYING);
    EXPECT_EQ(queued(source), 1) << "the whole file again";
}

TEST_F(StreamSoundSourceTest, StarvedStreamLogsOnceAndPlaysOn)
{
    const StreamSoundSourcePtr source(new StreamSoundSource);
    // Twelve fragments last 12.8 s, or 1.6 s at eight times the speed. Four are gone after the
    // wait, so the file still has eight to refill from.
    source->setSoundFile(monoFile("long.ogg", 12 * 51200));
    // Eight times faster, the four queued fragments (about 4.3 s) run dry in about half a second.
    source->setPitch(8.0f);
    source->play();
    ASSERT_EQ(queued(source), 4);
    std::this_thread::sleep_for(800ms);
    // OpenAL stops a source whose queue has run out, so its state and isPlaying differ until the
    // next update.
    ASSERT_EQ(state(source), AL_STOPPED);
    EXPECT_TRUE(source->isPlaying()) << "an underrun is no stop";

    // Set up before the update that finds the underrun, so that its line is caught.
    LogCapture log;
    source->update();
    EXPECT_EQ(state(source), AL_PLAYING);
    EXPECT_EQ(queued(source), 4) << "fresh fragments, none of the heard ones";
    // Refilled in time from now on.
    for(int i = 0; i < 10; ++i) {
        // At this speed a fragment lasts about 133 ms, so the ten rounds, at least 200 ms, use up
        // more than one while each update comes well in time. A second underrun would add a line
        // to the log.
        std::this_thread::sleep_for(20ms);
        source->update();
    }
    EXPECT_EQ(state(source), AL_PLAYING);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("audio buffer underrun"), std::string::npos);
}

}
