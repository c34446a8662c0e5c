/*
 * Checks state, gain and fades by asking the sources and OpenAL for their values, without reading
 * the sound that comes out. A fade test first puts fades on g_clock, then starts a fade, moves the
 * clock and calls update before it looks at the level. The test calls update itself because these
 * sources are made directly and not through g_sounds. Looping sources share one tone buffer, and
 * the base teardown resets the fade clock after each test.
 */
#include "oggfixture.h"
#include "soundtest.h"

#include <framework/core/clock.h>
#include <framework/sound/combinedsoundsource.h>
#include <framework/sound/soundbuffer.h>
#include <framework/sound/soundfile.h>
#include <framework/sound/soundsource.h>

#include <AL/al.h>

namespace {

class SoundSourceTest : public SoundTest {
protected:
    // A source that plays a short tone over and over until stopped.
    SoundSourcePtr loopingSource()
    {
        // Loaded on first use and then shared by the sources of one test; each test has its own
        // fixture object and so its own buffer.
        if(!m_tone) {
            m_tone = SoundBufferPtr(new SoundBuffer);
            EXPECT_TRUE(
                m_tone->fillBuffer(SoundFile::loadSoundFile(writeFile("loop.ogg", oggfixture::toneFile(440, 0.1)))));
        }
        // The tone lasts 0.1 s of real time. Without looping it could run out before a test asks
        // isPlaying, and a stop by the fade could not be told from a natural end.
        const SoundSourcePtr source(new SoundSource);
        source->setBuffer(m_tone);
        source->setLooping(true);
        return source;
    }

    // Fades follow g_clock, which only the test moves.
    static void followTestClock()
    {
        // Call this before setFading, so that a fade's start and its later readings come from the
        // same clock.
        SoundSource::setFadeClock([] { return g_clock.seconds(); });
        g_clock.set(10'000'000);
    }
    // The clock counts microseconds: 500 ms adds 500,000.
    static void advance(int millis) { g_clock.set(g_clock.micros() + millis * 1000); }

private:
    SoundBufferPtr m_tone;
};

float alGain(const SoundSourcePtr& source)
{
    // No gain is negative, so a query that writes nothing cannot match an expected level.
    float gain = -1;
    alGetSourcef(source->getSourceId(), AL_GAIN, &gain);
    return gain;
}

TEST_F(SoundSourceTest, NewSourceAndItsBufferLifecycle)
{
    const SoundSourcePtr source(new SoundSource);
    ASSERT_NE(source->getSourceId(), 0u);
    float distance = 0;
    alGetSourcef(source->getSourceId(), AL_REFERENCE_DISTANCE, &distance);
    EXPECT_EQ(distance, 128.0f);
    EXPECT_EQ(source->getGain(), 1.0f);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
    // Never played: the initial state counts as playing.
    EXPECT_TRUE(source->isPlaying());

    const SoundBufferPtr buffer(new SoundBuffer);
    ASSERT_TRUE(buffer->fillBuffer(SoundFile::loadSoundFile(writeFile("a.ogg", oggfixture::toneFile(440, 0.05)))));
    source->setBuffer(buffer);
    // One reference is the local one, the other the source's.
    EXPECT_EQ(buffer->ref_count(), 2u);
    source->play();
    EXPECT_TRUE(source->isPlaying());
    source->stop();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(buffer->ref_count(), 1u) << "stop releases the buffer";
    // Starts at -1 so that the 0 below, OpenAL's name for no buffer, must have come from the
    // query.
    ALint attached = -1;
    alGetSourcei(source->getSourceId(), AL_BUFFER, &attached);
    EXPECT_EQ(attached, 0);
}

TEST_F(SoundSourceTest, FadesAreStraightLinesInTime)
{
    // Fades of a second, looked at halfway and after their end, on a clock the test moves.
    followTestClock();
    const SoundSourcePtr in(new SoundSource);
    in->setGain(0.5f);
    in->setFading(SoundSource::FadeIn, 1.0f);
    // The fade takes hold at once, in the object and in OpenAL, before any update.
    EXPECT_EQ(in->getGain(), 0.0f);
    EXPECT_EQ(alGain(in), 0.0f);

    const SoundSourcePtr out = loopingSource();
    out->setGain(0.8f);
    out->play();
    out->setFading(SoundSource::FadeOut, 1.0f);

    // Halfway, each level is half its source's own gain: 0.5 × 0.5 = 0.25 and 0.5 × 0.8 = 0.4.
    advance(500);
    in->update();
    out->update();
    EXPECT_NEAR(in->getGain(), 0.25f, 0.01f);
    EXPECT_NEAR(alGain(out), 0.4f, 0.01f);
    EXPECT_TRUE(out->isPlaying());

    // 1150 ms in all, past the fade's second: the gain must stop at 0.5 and not follow the line on
    // to 0.575.
    advance(650);
    in->update();
    out->update();
    EXPECT_EQ(in->getGain(), 0.5f);
    EXPECT_EQ(in->getFadeState(), SoundSource::FadeNone);
    // A finished fade-out restores the gain and stops the source.
    EXPECT_EQ(alGain(out), 0.8f);
    EXPECT_EQ(out->getFadeState(), SoundSource::FadeNone);
    EXPECT_FALSE(out->isPlaying());
}

TEST_F(SoundSourceTest, TurningAFadeContinuesFromTheMatchingPoint)
{
    followTestClock();
    const SoundSourcePtr source(new SoundSource);
    source->setGain(1.0f);
    source->setFading(SoundSource::FadeIn, 2.0f);
    advance(500);
    source->update();
    const float raised = source->getGain();
    EXPECT_NEAR(raised, 0.25f, 0.01f);

    // A quarter into the fade-in, the fade-out starts three quarters through its course, from the raised gain.
    source->setFading(SoundSource::FadeOut, 2.0f);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.25f * raised, 0.03f);
    // A quarter of the two seconds, 500 ms, was left, and 700 ms passes it. The gain restored is
    // the 0.25 at which the fade turned, not the 1.0 set at first.
    advance(700);
    source->update();
    EXPECT_EQ(source->getGain(), raised);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
}

TEST_F(SoundSourceTest, CombinedSourceForwardsToEachOfItsSources)
{
    const CombinedSoundSourcePtr combined(new CombinedSoundSource);
    // Empty, it does not count as playing, unlike a new SoundSource.
    EXPECT_EQ(combined->getSourceId(), 0u);
    EXPECT_FALSE(combined->isBuffering());
    EXPECT_FALSE(combined->isPlaying());

    const SoundSourcePtr first = loopingSource(), second = loopingSource();
    combined->addSource(first);
    combined->addSource(second);
    combined->setGain(0.3f);
    EXPECT_EQ(alGain(first), 0.3f);
    EXPECT_EQ(alGain(second), 0.3f);
    combined->play();
    // Stopped directly, not through the combination, which must notice that one of its two is
    // still going.
    first->stop();
    EXPECT_TRUE(combined->isPlaying()) << "the second still plays";
    combined->stop();
    EXPECT_FALSE(combined->isPlaying());
}

}
