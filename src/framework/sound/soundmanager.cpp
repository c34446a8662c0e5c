#include <framework/sound/soundmanager.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/sound/soundbuffer.h>
#include <framework/sound/soundchannel.h>
#include <framework/sound/soundfile.h>
#include <framework/sound/streamsoundsource.h>
#include <framework/util/stdext/format.h>

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>

SoundManager g_sounds;

namespace {

// The ALSA library's error reporter, as its header declares it.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// OpenAL Soft and the ALSA library it loads print their own diagnostics on the terminal, nine lines on a machine
// without sound, where the one error logged below says it all. ALSOFT_LOGLEVEL set in the environment keeps them
// all, for looking into a sound set-up. Both are configured once per process, before the first device opens.
void quietSoundLibraries()
{
    if(std::getenv("ALSOFT_LOGLEVEL"))
        return;
    setenv("ALSOFT_LOGLEVEL", "0", 1);
    // OpenAL Soft loads the library itself; held open here, it keeps the silent reporter for OpenAL's use.
    if(void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        using SetHandler = int (*)(AlsaErrorHandler);
        if(auto setHandler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            setHandler(&ignoreAlsaError);
    }
}

}

void SoundManager::init()
{
    quietSoundLibraries();
    ALCdevice* device = alcOpenDevice(nullptr);
    if(!device) {
        g_logger.error("unable to open audio device");
        return;
    }
    init(device, nullptr);
}

void SoundManager::init(ALCdevice* device, const int* contextAttributes)
{
    // A manager opened again polls at its first chance, whatever time its last poll was made at.
    m_lastUpdate = 0;
    m_device = device;
    m_context = alcCreateContext(m_device, contextAttributes);
    if(!m_context) {
        g_logger.error(
            stdext::format("unable to create audio context: %s", alcGetString(m_device, alcGetError(m_device))));
        return;
    }
    if(alcMakeContextCurrent(m_context) != ALC_TRUE)
        g_logger.error(
            stdext::format("unable to make context current: %s", alcGetString(m_device, alcGetError(m_device))));
}

void SoundManager::terminate()
{
    ensureContext();
    for(auto& [source, file] : m_streamFiles)
        file.wait();
    m_streamFiles.clear();
    m_sources.clear();
    m_buffers.clear();
    m_channels.clear();
    m_audioEnabled = false;

    alcMakeContextCurrent(nullptr);
    if(m_context) {
        alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if(m_device) {
        alcCloseDevice(m_device);
        m_device = nullptr;
    }
}

void SoundManager::poll()
{
    const int64_t now = g_clock.millis();
    if(now - m_lastUpdate < PollInterval)
        return;
    m_lastUpdate = now;
    ensureContext();

    for(auto it = m_streamFiles.begin(); it != m_streamFiles.end();) {
        if(it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        SoundFilePtr file;
        try {
            file = it->second.get();
        } catch(const std::exception&) {
            // A load dropped unstarted at shutdown delivers nothing.
        }
        if(file)
            it->first->setSoundFile(file);
        else
            it->first->stop();
        it = m_streamFiles.erase(it);
    }

    std::erase_if(m_sources, [](const SoundSourcePtr& source) {
        source->update();
        return !source->isPlaying();
    });

    for(auto& [id, channel] : m_channels)
        channel->update();

    if(m_context)
        alcProcessContext(m_context);
}

void SoundManager::preload(std::string name)
{
    name = resolveSoundFile(name);
    if(m_buffers.contains(name))
        return;
    ensureContext();
    const SoundFilePtr file = SoundFile::loadSoundFile(name);
    if(!file)
        return;
    // Longer sounds, and those whose length the stream cannot tell, are streamed when played.
    if(file->getSize() < 0 || file->getSize() > MaxPreloadSize)
        return;
    // Without a device there is nothing to hold the samples; the file was still checked.
    if(!m_context)
        return;
    SoundBufferPtr buffer(new SoundBuffer);
    if(buffer->fillBuffer(file))
        m_buffers[name] = buffer;
}

SoundSourcePtr SoundManager::play(std::string name, float fadeTime, float gain)
{
    return playAtGain(name, fadeTime, gain == 0.0f ? 1.0f : gain);
}

SoundSourcePtr SoundManager::playAtGain(const std::string& name, float fadeTime, float gain)
{
    // Without a device a source would only issue calls that reach no context.
    if(!m_audioEnabled || !m_device || !m_context)
        return nullptr;
    ensureContext();

    const std::string path = resolveSoundFile(name);
    const SoundSourcePtr source = createSoundSource(path);
    if(!source) {
        g_logger.error(stdext::format("unable to play '%s'", path));
        return nullptr;
    }
    source->setRelative(true);
    source->setGain(gain);
    if(fadeTime > 0.0f)
        source->setFading(SoundSource::FadeIn, fadeTime);
    source->play();
    m_sources.push_back(source);
    return source;
}

SoundChannelPtr SoundManager::getChannel(int id)
{
    ensureContext();
    SoundChannelPtr& channel = m_channels[id];
    if(!channel)
        channel = SoundChannelPtr(new SoundChannel(id));
    return channel;
}

void SoundManager::stopAll()
{
    ensureContext();
    for(const SoundSourcePtr& source : m_sources)
        source->stop();
    for(auto& [id, channel] : m_channels)
        channel->stop(0.0f);
}

void SoundManager::setAudioEnabled(bool enabled)
{
    if(enabled == m_audioEnabled)
        return;
    m_audioEnabled = enabled;
    if(enabled)
        return;
    ensureContext();
    for(const SoundSourcePtr& source : m_sources)
        source->stop();
}

std::string SoundManager::resolveSoundFile(const std::string& name) const
{
    return g_resources.resolvePath(g_resources.guessFilePath(name, "ogg"));
}

SoundSourcePtr SoundManager::createSoundSource(const std::string& name)
{
    try {
        const auto cached = m_buffers.find(name);
        if(cached != m_buffers.end()) {
            SoundSourcePtr source(new SoundSource);
            source->setBuffer(cached->second);
            return source;
        }
        StreamSoundSourcePtr source(new StreamSoundSource);
        m_streamFiles[source] = g_asyncDispatcher.schedule([name]() -> SoundFilePtr {
            try {
                return SoundFile::loadSoundFile(name);
            } catch(const std::exception& e) {
                g_logger.error(e.what());
                return nullptr;
            }
        });
        return source;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("failed to load sound source: '%s'", e.what()));
        return nullptr;
    }
}

void SoundManager::ensureContext()
{
    if(m_context)
        alcMakeContextCurrent(m_context);
}
