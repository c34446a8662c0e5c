/*
 * Wraps one OpenAL source: the setters pass their values to OpenAL, and the gain is also kept here
 * because fades are computed from it. setFading notes a start time, a length and a full gain, and
 * update then derives the current gain from the time elapsed. When a fade-out has run its time,
 * update stops the source, and the sound manager's poll drops a source that no longer plays.
 */
#include <framework/sound/soundsource.h>

#include <framework/sound/soundbuffer.h>
#include <framework/util/stdext/time.h>

#include <AL/al.h>

namespace {
constexpr float DefaultReferenceDistance = 128.0f;
SoundSource::FadeClock g_fadeClock = nullptr;
}

SoundSource::SoundSource()
{
    // If OpenAL cannot create a source the id stays 0, which the destructor takes as nothing to
    // stop or delete.
    alGenSources(1, &m_sourceId);
    if(m_sourceId != 0)
        alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, DefaultReferenceDistance);
}

SoundSource::SoundSource(unsigned int sourceId) : m_sourceId(sourceId) {}

SoundSource::~SoundSource()
{
    if(m_sourceId != 0) {
        SoundSource::stop();
        alDeleteSources(1, &m_sourceId);
    }
}

float SoundSource::now()
{
    if(g_fadeClock)
        return g_fadeClock();
    return static_cast<float>(stdext::millis()) / 1000.0f;
}

void SoundSource::setFadeClock(FadeClock clock)
{
    g_fadeClock = clock;
}

void SoundSource::play()
{
    alSourcePlay(m_sourceId);
}

void SoundSource::stop()
{
    alSourceStop(m_sourceId);
    if(m_buffer) {
        // OpenAL refuses to delete a buffer still attached to a source, so it is detached before
        // the reference goes. Playing again needs setBuffer first.
        alSourcei(m_sourceId, AL_BUFFER, 0);
        m_buffer.reset();
    }
}

bool SoundSource::isBuffering()
{
    ALint state = AL_PLAYING;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    return state != AL_STOPPED;
}

void SoundSource::setLooping(bool looping)
{
    alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

void SoundSource::setRelative(bool relative)
{
    alSourcei(m_sourceId, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
}

void SoundSource::setReferenceDistance(float distance)
{
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, distance);
}

void SoundSource::setGain(float gain)
{
    alSourcef(m_sourceId, AL_GAIN, gain);
    m_gain = gain;
}

void SoundSource::setPitch(float pitch)
{
    alSourcef(m_sourceId, AL_PITCH, pitch);
}

void SoundSource::setPosition(const TPoint<int>& pos)
{
    alSource3f(m_sourceId, AL_POSITION, static_cast<float>(pos.x), static_cast<float>(pos.y), 0.0f);
}

void SoundSource::setVelocity(const TPoint<int>& velocity)
{
    alSource3f(m_sourceId, AL_VELOCITY, static_cast<float>(velocity.x), static_cast<float>(velocity.y), 0.0f);
}

void SoundSource::setFading(FadeState state, float fadeTime)
{
    const float time = now();
    if(m_fadeState != FadeNone) {
        // The share of the old fade already run. A 10 s fade-in turned after 4 s gives 0.4; a 5 s
        // fade-out then counts as begun 3 s ago and has 2 s left.
        const float elapsed = (time - m_fadeStartTime) / m_fadeTime;
        if(m_fadeState == FadeIn)
            m_fadeStartTime = time - (1.0f - elapsed) * fadeTime;
        else
            m_fadeStartTime = time - elapsed * fadeTime;
    } else
        m_fadeStartTime = time;

    m_fadeState = state;
    m_fadeTime = fadeTime;
    // Taken before setGain(0.0f) below overwrites m_gain, since a fade-in climbs to this level.
    m_fadeGain = m_gain;
    if(state == FadeIn)
        setGain(0.0f);
}

void SoundSource::update()
{
    // With a full gain of 0.8 and a fade of 2 s, 0.5 s in gives 0.2 for a fade-in and 0.6 for a
    // fade-out.
    const float elapsed = now() - m_fadeStartTime;
    if(m_fadeState == FadeIn) {
        if(elapsed >= m_fadeTime) {
            setGain(m_fadeGain);
            m_fadeState = FadeNone;
        } else
            setGain(elapsed / m_fadeTime * m_fadeGain);
    } else if(m_fadeState == FadeOut) {
        if(elapsed >= m_fadeTime) {
            setGain(m_fadeGain);
            stop();
            m_fadeState = FadeNone;
        } else
            setGain((m_fadeTime - elapsed) / m_fadeTime * m_fadeGain);
    }
}

void SoundSource::setBuffer(const SoundBufferPtr& buffer)
{
    // OpenAL accepts a new buffer only on a source that is neither playing nor paused.
    alSourcei(m_sourceId, AL_BUFFER, static_cast<ALint>(buffer->getBufferId()));
    m_buffer = buffer;
}
