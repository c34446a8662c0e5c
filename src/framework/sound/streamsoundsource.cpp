/*
 * Streams a sound file through a few OpenAL buffers that circulate between m_freeBuffers and the
 * source's queue. play fills the free buffers and starts the source, or only marks it as waiting
 * when no file is there yet, and setSoundFile then resumes the start. Each update takes back the
 * buffers already heard and refills them until the file ends; once the queue has drained after
 * that, the source stops itself. A buffer must be unqueued before it can be filled again.
 */
#include <framework/sound/streamsoundsource.h>

#include <framework/core/logger.h>
#include <framework/sound/alerror.h>
#include <framework/sound/soundbuffer.h>
#include <framework/sound/soundfile.h>
#include <framework/util/stdext/format.h>

#include <AL/al.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
// One decode buffer serves every stream: all streaming runs on the logic thread.
std::vector<char>& decodeBuffer()
{
    // Twice a fragment, because a down-mixed stereo read needs two bytes for each one kept. The
    // contents last only until the next fill, which is enough since alBufferData copies them.
    static std::vector<char> bufferData(2 * StreamSoundSource::StreamFragmentSize);
    return bufferData;
}
}

StreamSoundSource::StreamSoundSource()
{
    for(SoundBufferPtr& buffer : m_buffers) {
        buffer = SoundBufferPtr(new SoundBuffer);
        m_freeBuffers.push_back(buffer->getBufferId());
    }
}

StreamSoundSource::~StreamSoundSource()
{
    m_playing = false;
    if(!m_waitingFile) {
        SoundSource::stop();
        // The queue is emptied here because the buffers are destroyed before the base class
        // deletes the source, and OpenAL does not delete a buffer that is still queued.
        unqueueBuffers();
    }
}

void StreamSoundSource::setSoundFile(const SoundFilePtr& soundFile)
{
    m_soundFile = soundFile;
    if(!m_waitingFile)
        return;
    // Cleared before play, because fillBufferAndQueue refuses to work while the source is waiting.
    m_waitingFile = false;
    // A source stopped while its file was loading stays stopped.
    if(m_playing)
        play();
}

void StreamSoundSource::play()
{
    // Set even without a file, so that isPlaying holds and the manager's poll keeps the source
    // while its file loads.
    m_playing = true;
    if(!m_soundFile) {
        m_waitingFile = true;
        return;
    }
    if(m_eof) {
        m_soundFile->reset();
        m_eof = false;
    }
    // Filled before the start, since OpenAL stops a source at once when its queue is empty.
    queueBuffers();
    SoundSource::play();
}

void StreamSoundSource::stop()
{
    m_playing = false;
    if(m_waitingFile)
        return;
    // Stopping marks the whole queue as processed, and OpenAL unqueues only processed buffers, so
    // this comes first.
    SoundSource::stop();
    unqueueBuffers();
}

void StreamSoundSource::queueBuffers()
{
    while(!m_freeBuffers.empty()) {
        // A queued buffer leaves m_freeBuffers, so the front is then the next one. A file of
        // 250000 bytes fills two whole buffers and one of 45200, which ends the loop with the
        // fourth still free.
        if(!fillBufferAndQueue(m_freeBuffers.front()))
            break;
    }
}

void StreamSoundSource::unqueueBuffers()
{
    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for(ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
        if(buffer != 0 && std::find(m_freeBuffers.begin(), m_freeBuffers.end(), buffer) == m_freeBuffers.end())
            m_freeBuffers.push_back(buffer);
    }
}

bool StreamSoundSource::fillBufferAndQueue(unsigned int buffer)
{
    if(m_waitingFile || !m_soundFile)
        return false;

    int format = m_soundFile->getSampleFormat();
    const int wanted = m_downMix != DownMixNone ? 2 * StreamFragmentSize : StreamFragmentSize;
    std::vector<char>& data = decodeBuffer();
    int bytes = m_soundFile->read(data.data(), wanted);
    // A short read marks the end. A file of exactly two fragments shows it only on a third read,
    // which returns nothing and queues nothing.
    if(bytes < wanted)
        m_eof = true;
    if(bytes <= 0)
        return false;

    if(m_downMix != DownMixNone && format == AL_FORMAT_STEREO16) {
        // A stereo frame is two 16-bit samples, 4 bytes. Samples are packed in place, going upward
        // so that no unread frame is overwritten: with DownMixSecond, frame 3 moves from bytes
        // 14-15 to 6-7.
        const int frames = bytes / 4;
        const int offset = m_downMix == DownMixFirst ? 0 : 1;
        for(int i = 0; i < frames; ++i)
            std::memcpy(data.data() + 2 * i, data.data() + 2 * (2 * i + offset), 2);
        bytes = frames * 2;
        format = AL_FORMAT_MONO16;
    }

    alBufferData(buffer, format, data.data(), bytes, m_soundFile->getRate());
    ALenum error = alGetError();
    if(error != AL_NO_ERROR)
        g_logger.error(
            stdext::format("unable to refill audio buffer for '%s': %s", m_soundFile->getName(), alErrorText(error)));

    alSourceQueueBuffers(m_sourceId, 1, &buffer);
    error = alGetError();
    if(error != AL_NO_ERROR)
        g_logger.error(
            stdext::format("unable to queue audio buffer for '%s': %s", m_soundFile->getName(), alErrorText(error)));
    else
        std::erase(m_freeBuffers, buffer);

    return bytes >= StreamFragmentSize && !m_eof;
}

void StreamSoundSource::update()
{
    if(m_waitingFile)
        return;
    // A fade-out that ends here calls this class's stop, so m_playing is looked at again
    // afterwards.
    SoundSource::update();
    if(!m_playing)
        return;

    // OpenAL stops a source only once it has played its whole queue.
    if(!isBuffering()) {
        if(m_eof) {
            stop();
            return;
        }
        // Every queued buffer has been heard: drop them and start again from fresh fragments.
        g_logger.logFunc(Fw::LogError, "audio buffer underrun", "virtual void StreamSoundSource::update()");
        unqueueBuffers();
        play();
        return;
    }

    ALint processed = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_PROCESSED, &processed);
    for(ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
        if(buffer == 0)
            break;
        if(std::find(m_freeBuffers.begin(), m_freeBuffers.end(), buffer) == m_freeBuffers.end())
            m_freeBuffers.push_back(buffer);
        // The buffer was listed as free first, so it stays available if nothing could be queued.
        // Processed buffers left in the queue by this break are collected by a later update or by
        // stop.
        if(!fillBufferAndQueue(buffer))
            break;
    }
}
