/*
 * Plays one sound at a time and, between sounds, feeds itself from a rotating playlist. update
 * drives this: it drops a finished source and passes the next entry to play. A direct play leaves
 * the playlist alone, which resumes once that sound has ended.
 */
#include <framework/sound/soundchannel.h>

#include <framework/sound/soundmanager.h>
#include <framework/sound/soundsource.h>

#include <algorithm>

SoundChannel::SoundChannel(int id) : m_id(id), m_random(std::random_device{}()) {}

SoundSourcePtr SoundChannel::play(const std::string& file, float fadeTime, float gain)
{
    if(!g_sounds.isAudioEnabled() || !m_enabled)
        return nullptr;
    // A gain of 0 stands for "not given" and means full volume.
    if(gain == 0.0f)
        gain = 1.0f;
    if(m_currentSource)
        m_currentSource->stop();
    // The product is taken as it is: a channel turned down to 0 stays silent.
    m_currentSource = g_sounds.playAtGain(file, fadeTime, gain * m_gain);
    return m_currentSource;
}

void SoundChannel::stop(float fadeTime)
{
    // Emptied first, or update would start the next entry once the sound is gone.
    m_queue.clear();
    if(!m_currentSource)
        return;
    // A fading source stays current, so the channel counts as busy until update finds it no longer
    // playing.
    if(fadeTime > 0.0f)
        m_currentSource->setFading(SoundSource::FadeOut, fadeTime);
    else {
        m_currentSource->stop();
        m_currentSource.reset();
    }
}

void SoundChannel::enqueue(const std::string& file, float fadeTime, float gain)
{
    if(gain == 0.0f)
        gain = 1.0f;
    m_queue.push_back(QueueEntry{g_sounds.resolveSoundFile(file), fadeTime, gain});
    std::shuffle(m_queue.begin(), m_queue.end(), m_random);
}

void SoundChannel::update()
{
    if(m_currentSource && !m_currentSource->isPlaying())
        m_currentSource.reset();
    if(m_currentSource || m_queue.empty() || !g_sounds.isAudioEnabled() || !m_enabled)
        return;
    // Entries are never used up: the playlist repeats in the order the last shuffle left.
    const QueueEntry entry = m_queue.front();
    // The entry moves to the back: A, B, C becomes B, C, A while A plays.
    m_queue.pop_front();
    m_queue.push_back(entry);
    play(entry.filename, entry.fadeTime, entry.gain);
}

void SoundChannel::setEnabled(bool enabled)
{
    if(enabled == m_enabled)
        return;
    if(enabled) {
        // Must be set before update, which does nothing on a disabled channel.
        m_enabled = true;
        update();
        return;
    }
    m_enabled = false;
    if(m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
}

void SoundChannel::setGain(float gain)
{
    if(m_currentSource)
        m_currentSource->setGain(gain);
    m_gain = gain;
}

bool SoundChannel::isPlaying()
{
    return m_currentSource && m_currentSource->isPlaying();
}
