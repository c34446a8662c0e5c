/*
 * Lets several sound sources be handled as one by passing each call on to the members of
 * m_sources. Commands reach them in the order of addSource, while the two queries are true as soon
 * as one member says so. Settings are not remembered here, so a source added after setGain or
 * setPosition does not receive those values.
 */
#include <framework/sound/combinedsoundsource.h>

#include <algorithm>

// 0 is not the name of any OpenAL source; the audible ones belong to the members.
CombinedSoundSource::CombinedSoundSource() : SoundSource(0) {}

void CombinedSoundSource::play()
{
    for(const SoundSourcePtr& source : m_sources)
        source->play();
}

void CombinedSoundSource::stop()
{
    for(const SoundSourcePtr& source : m_sources)
        source->stop();
}

bool CombinedSoundSource::isBuffering()
{
    return std::any_of(m_sources.begin(), m_sources.end(),
                       [](const SoundSourcePtr& source) { return source->isBuffering(); });
}

// The group counts as playing until its last member has ended; with no members it is false at
// once.
bool CombinedSoundSource::isPlaying()
{
    return std::any_of(m_sources.begin(), m_sources.end(),
                       [](const SoundSourcePtr& source) { return source->isPlaying(); });
}

void CombinedSoundSource::setLooping(bool looping)
{
    for(const SoundSourcePtr& source : m_sources)
        source->setLooping(looping);
}

void CombinedSoundSource::setRelative(bool relative)
{
    for(const SoundSourcePtr& source : m_sources)
        source->setRelative(relative);
}

void CombinedSoundSource::setReferenceDistance(float distance)
{
    for(const SoundSourcePtr& source : m_sources)
        source->setReferenceDistance(distance);
}

void CombinedSoundSource::setGain(float gain)
{
    for(const SoundSourcePtr& source : m_sources)
        source->setGain(gain);
}

void CombinedSoundSource::setPitch(float pitch)
{
    for(const SoundSourcePtr& source : m_sources)
        source->setPitch(pitch);
}

void CombinedSoundSource::setPosition(const TPoint<int>& pos)
{
    for(const SoundSourcePtr& source : m_sources)
        source->setPosition(pos);
}

void CombinedSoundSource::setVelocity(const TPoint<int>& velocity)
{
    for(const SoundSourcePtr& source : m_sources)
        source->setVelocity(velocity);
}

void CombinedSoundSource::setFading(FadeState state, float fadeTime)
{
    for(const SoundSourcePtr& source : m_sources)
        source->setFading(state, fadeTime);
}

void CombinedSoundSource::update()
{
    for(const SoundSourcePtr& source : m_sources)
        source->update();
}
