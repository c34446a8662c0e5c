// The sound manager's poll with 32 sources playing at once, all fading: 16 from the preload cache (looping) and
// 16 streamed. BM_SoundPollWorking advances the frame clock by the poll interval, so every poll does its work;
// BM_SoundPollPerFrame advances it by one frame at 60 fps, so the work comes every sixth frame, as in the
// program. The anchor, BM_HandWrittenPollWorking, makes the OpenAL calls such a poll cannot avoid on the same
// 32 sources (state, gain, processed buffers, context) and nothing else. Sound goes to OpenAL Soft's null
// backend.
#include "framework/sound/oggfixture.h"

#include <framework/core/asyncdispatcher.h>
#include <framework/core/clock.h>
#include <framework/core/resourcemanager.h>
#include <framework/sound/soundmanager.h>
#include <framework/sound/soundsource.h>
#include <framework/sound/streamsoundsource.h>
#include <framework/util/stdext/time.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr int Sources = 32;

class SoundScene {
public:
    SoundScene()
    {
        m_dir = std::filesystem::temp_directory_path() / ("korin-bench-sound-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "alsoft.conf") << "[general]\ndrivers = null\n";
        setenv("ALSOFT_CONF", (m_dir / "alsoft.conf").c_str(), 1);
        std::ofstream(m_dir / "short.ogg", std::ios::binary) << oggfixture::toneFile(440, 0.5);
        std::ofstream(m_dir / "long.ogg", std::ios::binary) << oggfixture::toneFile(330, 60, 2);

        g_resources.init("korin");
        g_resources.addSearchPath(m_dir.string(), true);
        g_asyncDispatcher.init();
        g_sounds.init();
        g_sounds.preload("/short");
        for(int i = 0; i < Sources; ++i) {
            const SoundSourcePtr source = g_sounds.play(i % 2 ? "/long" : "/short", 0.0f, 0.8f);
            if(i % 2 == 0)
                source->setLooping(true);
            m_sources.push_back(source);
        }
        // Every stream has its file and its queue.
        while(g_sounds.getPendingLoads() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            advance(SoundManager::PollInterval * 1000);
        }
        // Fades far longer than the run keep every update computing a gain.
        for(size_t i = 0; i < m_sources.size(); ++i)
            m_sources[i]->setFading(i % 4 < 2 ? SoundSource::FadeIn : SoundSource::FadeOut, 1000.0f);
    }
    ~SoundScene()
    {
        m_sources.clear();
        g_sounds.terminate();
        g_asyncDispatcher.terminate();
        g_resources.terminate();
        std::filesystem::remove_all(m_dir);
    }

    void advance(int64_t micros)
    {
        m_now += micros;
        g_clock.set(m_now);
        g_sounds.poll();
    }
    const std::vector<SoundSourcePtr>& sources() const { return m_sources; }

private:
    std::filesystem::path m_dir;
    std::vector<SoundSourcePtr> m_sources;
    int64_t m_now = 1'000'000'000;
};

SoundScene& scene()
{
    static SoundScene scene;
    return scene;
}

void BM_SoundPollWorking(benchmark::State& state)
{
    SoundScene& sounds = scene();
    for(auto _ : state)
        sounds.advance(SoundManager::PollInterval * 1000);
    state.counters["playing"] = double(g_sounds.getSources().size());
}
BENCHMARK(BM_SoundPollWorking)->Unit(benchmark::kMicrosecond);

void BM_SoundPollPerFrame(benchmark::State& state)
{
    SoundScene& sounds = scene();
    for(auto _ : state)
        sounds.advance(16'667);
    state.counters["playing"] = double(g_sounds.getSources().size());
}
BENCHMARK(BM_SoundPollPerFrame)->Unit(benchmark::kMicrosecond);

void BM_HandWrittenPollWorking(benchmark::State& state)
{
    SoundScene& sounds = scene();
    ALCcontext* context = alcGetCurrentContext();
    float gain = 0.5f;
    for(auto _ : state) {
        alcMakeContextCurrent(context);
        for(size_t i = 0; i < sounds.sources().size(); ++i) {
            const ALuint id = sounds.sources()[i]->getSourceId();
            alSourcef(id, AL_GAIN, gain);
            ALint value = 0;
            if(i % 2) {
                alGetSourcei(id, AL_BUFFERS_PROCESSED, &value);
                alGetSourcei(id, AL_SOURCE_STATE, &value);
            } else
                alGetSourcei(id, AL_SOURCE_STATE, &value);
            benchmark::DoNotOptimize(value);
        }
        alcProcessContext(context);
        gain = gain > 0.9f ? 0.1f : gain + 0.001f;
    }
}
BENCHMARK(BM_HandWrittenPollWorking)->Unit(benchmark::kMicrosecond);

}
