#pragma once

#include <framework/sound/soundsource.h>

#include <array>
#include <vector>

// Plays a sound that is not held whole: the file is decoded in fragments into a ring of OpenAL buffers queued
// on the source, and each buffer is refilled once OpenAL has played it. The source may be started before its
// file has been opened; it then starts when the file arrives, unless it was stopped meanwhile.
class StreamSoundSource : public SoundSource {
public:
    enum DownMix { DownMixNone, DownMixFirst, DownMixSecond };

    static constexpr int StreamBuffers = 4;
    static constexpr int StreamFragmentSize = 102400;

    StreamSoundSource();
    ~StreamSoundSource() override;

    void play() override;
    void stop() override;
    bool isPlaying() override { return m_playing; }
    void update() override;

    void setSoundFile(const SoundFilePtr& soundFile);
    // Keeps one channel of a stereo stream for later fills.
    void downMix(DownMix mode) { m_downMix = mode; }

    const SoundFilePtr& getSoundFile() const { return m_soundFile; }
    bool isWaitingForFile() const { return m_waitingFile; }

private:
    void queueBuffers();
    void unqueueBuffers();
    // Decodes the next fragment into the buffer and queues it; true when a whole fragment was queued and the
    // file goes on.
    bool fillBufferAndQueue(unsigned int buffer);

    SoundFilePtr m_soundFile;
    std::array<SoundBufferPtr, StreamBuffers> m_buffers;
    // Buffers OpenAL does not hold in the queue: only these may be refilled.
    std::vector<unsigned int> m_freeBuffers;
    DownMix m_downMix = DownMixNone;
    bool m_playing = false;
    bool m_eof = false;
    bool m_waitingFile = false;
};
