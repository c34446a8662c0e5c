#pragma once

#include <framework/sound/declarations.h>

#include <cstdint>
#include <future>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct ALCdevice_struct ALCdevice;
typedef struct ALCcontext_struct ALCcontext;

// The program's one sound service: the OpenAL device and context, the sources that play, a cache of short
// sounds decoded ahead, the streamed sounds whose files are still being opened on the async worker, and the
// playlist channels. Everything runs on the logic thread; a poll drives sources and channels.
class SoundManager {
public:
    static constexpr int64_t PollInterval = 100;
    static constexpr int64_t MaxPreloadSize = 100000;

    // Opens the default device and its context; without them the program runs silent (logged).
    void init();
    // Plays into the given device instead, its context made with these attributes (pairs ending in 0). A test
    // renders a loopback device itself, so what is heard follows no wall clock. The manager closes the device.
    void init(ALCdevice* device, const int* contextAttributes);
    // Waits for the files still loading, releases every source, buffer and channel, closes the device.
    void terminate();
    // The periodic work, done at most once per interval of the frame clock.
    void poll();

    // Decodes a short sound into the cache; longer ones are left to be streamed.
    void preload(std::string name);
    // Starts a sound, fading in over fadeTime seconds when above 0; a gain of 0 means 1. Null when audio is
    // off, there is no device, or the sound cannot be played.
    SoundSourcePtr play(std::string name, float fadeTime = 0.0f, float gain = 0.0f);
    // play with the gain taken as it is, for callers whose 0 means silence.
    SoundSourcePtr playAtGain(const std::string& name, float fadeTime, float gain);
    SoundChannelPtr getChannel(int id);
    void stopAll();

    void enableAudio() { setAudioEnabled(true); }
    void disableAudio() { setAudioEnabled(false); }
    void setAudioEnabled(bool enabled);
    bool isAudioEnabled() const { return m_device && m_context && m_audioEnabled; }

    std::string resolveSoundFile(const std::string& name) const;
    // Builds, without starting it, a source for a resolved name: from the cache, else streamed.
    SoundSourcePtr createSoundSource(const std::string& name);
    void ensureContext();

    const std::vector<SoundSourcePtr>& getSources() const { return m_sources; }
    bool isPreloaded(const std::string& name) const { return m_buffers.contains(resolveSoundFile(name)); }
    std::size_t getPendingLoads() const { return m_streamFiles.size(); }

private:
    struct ByAddress {
        bool operator()(const StreamSoundSourcePtr& a, const StreamSoundSourcePtr& b) const
        {
            return a.get() < b.get();
        }
    };

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    std::map<StreamSoundSourcePtr, std::shared_future<SoundFilePtr>, ByAddress> m_streamFiles;
    std::unordered_map<std::string, SoundBufferPtr> m_buffers;
    std::vector<SoundSourcePtr> m_sources;
    bool m_audioEnabled = true;
    std::unordered_map<int, SoundChannelPtr> m_channels;
    int64_t m_lastUpdate = 0;
};

extern SoundManager g_sounds;
