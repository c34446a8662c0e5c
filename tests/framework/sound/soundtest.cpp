/*
 * Points OpenAL Soft at a wave file for the whole test program, and gives the sound tests ways to
 * run the manager and measure what it played. Each test opens the manager on the wave device,
 * polls it in real time with runFor or runUntil, and reads the file through finishCapture once the
 * device is closed. A test that needs exact timing calls playOnTestTime first and then
 * renderUntil, which collects samples in memory instead. The measuring functions take the samples
 * of either way, with positions as sample indices.
 */
#include "soundtest.h"

#include <framework/sound/soundsource.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace {
class WaveOutputEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        const std::filesystem::path dir = soundtest::outputFile().parent_path();
        std::filesystem::create_directories(dir);
        // The unnamed stream closes at the end of the statement, so the configuration is on disk
        // before a device opens.
        std::ofstream(dir / "alsoft.conf")
            << "[general]\ndrivers = wave\nfrequency = " << soundtest::OutputRate
            << "\nchannels = mono\nsample-type = int16\n[wave]\nfile = " << soundtest::outputFile().string() << "\n";
        setenv("ALSOFT_CONF", (dir / "alsoft.conf").c_str(), 1);
        // If set, this variable would override the drivers entry written above.
        unsetenv("ALSOFT_DRIVERS");
    }
    void TearDown() override { std::filesystem::remove_all(soundtest::outputFile().parent_path()); }
};

// Registered while globals are initialised, before the tests run. GoogleTest owns and deletes the
// object; the variable exists only to make the call.
[[maybe_unused]] testing::Environment* const waveOutput = testing::AddGlobalTestEnvironment(new WaveOutputEnvironment);
}

namespace soundtest {

std::filesystem::path outputFile()
{
    // The process id keeps test programs running side by side out of each other's files.
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("korin-sound-" + std::to_string(::getpid())) / "out.wav";
    return file;
}

std::vector<int16_t> capturedSamples()
{
    // A file that cannot be opened gives no bytes, and the result is empty.
    std::ifstream in(outputFile(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // RIFF header, then chunks; the data chunk runs to the end of the file.
    size_t pos = 12;
    while(pos + 8 <= bytes.size()) {
        if(bytes.compare(pos, 4, "data") == 0) {
            // A data chunk at byte 36 of a 48,044-byte file gives (48044 - 36 - 8) / 2 = 24,000
            // samples, half a second. The chunk's own length field is not consulted.
            std::vector<int16_t> samples((bytes.size() - pos - 8) / 2);
            if(!samples.empty())
                std::memcpy(samples.data(), bytes.data() + pos + 8, samples.size() * 2);
            return samples;
        }
        uint32_t length;
        std::memcpy(&length, bytes.data() + pos + 4, 4);
        pos += 8 + length;
    }
    return {};
}

double rms(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    to = std::min(to, samples.size());
    if(from >= to)
        return 0;
    // Summed as double: a square can reach 2^30, so two of them would already overflow an int.
    double sum = 0;
    for(size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from)) / 32768.0;
}

double frequency(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    to = std::min(to, samples.size());
    // Whole periods are counted between the first and the last crossing, so cut-off periods at the
    // ends do not matter. Crossings at 100, 200 and 300 are two periods in 200 samples: 2 × 48000
    // / 200 = 480 Hz. Fewer than two crossings give 0, which also avoids dividing by zero.
    size_t first = 0, last = 0;
    int crossings = 0;
    for(size_t i = from + 1; i < to; ++i) {
        if(samples[i - 1] < 0 && samples[i] >= 0) {
            if(crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * double(OutputRate) / double(last - first);
}

std::vector<std::pair<size_t, size_t>> soundingRuns(const std::vector<int16_t>& samples, double threshold, int minGap)
{
    // 480 samples; a shorter rest at the end is not looked at.
    constexpr size_t Window = OutputRate / 100;
    std::vector<std::pair<size_t, size_t>> runs;
    for(size_t at = 0; at + Window <= samples.size(); at += Window) {
        if(rms(samples, at, at + Window) <= threshold)
            continue;
        // With minGap 3 the limit is 1440 samples: after a run ending at 4800, a loud window at
        // 5760 extends it and one at 6240 starts a new run. With minGap 1 only adjoining windows
        // join.
        if(!runs.empty() && at - runs.back().second < minGap * Window)
            runs.back().second = at + Window;
        else
            runs.emplace_back(at, at + Window);
    }
    return runs;
}

}

void SoundTest::SetUp()
{
    m_dir = std::filesystem::temp_directory_path() / ("korin-sounds-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(m_dir);
    g_resources.init("korin");
    ASSERT_TRUE(g_resources.addSearchPath(m_dir.string(), true));
    g_asyncDispatcher.init();
    g_sounds.init();
    // A terminated manager keeps audio off; each test starts as the program does.
    g_sounds.enableAudio();
    ASSERT_TRUE(g_sounds.isAudioEnabled());
}

void SoundTest::TearDown()
{
    // The fade clock is shared by all sources, so one set by a test would reach the next.
    SoundSource::setFadeClock(nullptr);
    if(!m_terminated)
        g_sounds.terminate();
    g_asyncDispatcher.terminate();
    g_resources.terminate();
    std::filesystem::remove_all(m_dir);
}

std::string SoundTest::writeFile(const std::string& name, const std::string& bytes)
{
    // Closed, and so fully written, before the name is returned for loading.
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
    return "/" + name;
}

void SoundTest::runFor(double seconds)
{
    runUntil([] { return false; }, seconds);
}

bool SoundTest::runUntil(const std::function<bool()>& condition, double seconds)
{
    const int64_t end = stdext::millis() + static_cast<int64_t>(seconds * 1000);
    while(stdext::millis() < end) {
        g_clock.update();
        g_sounds.poll();
        // Asked after the poll, so it sees what this frame changed.
        if(condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

std::vector<int16_t> SoundTest::finishCapture()
{
    // Closing comes first, as it completes the file; the flag then keeps TearDown from terminating
    // the manager again.
    g_sounds.terminate();
    m_terminated = true;
    return soundtest::capturedSamples();
}

void SoundTest::playOnTestTime()
{
    // SetUp opened the manager on the wave device, which has to go before the manager is opened
    // anew.
    g_sounds.terminate();
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    ASSERT_TRUE(device);
    // Pairs of name and value, ended by 0. Mono shorts match m_rendered, one element per sample
    // frame.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_MONO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 soundtest::OutputRate,
                                 0};
    g_sounds.init(device, attributes);
    g_sounds.enableAudio();
    ASSERT_TRUE(g_sounds.isAudioEnabled());
    SoundSource::setFadeClock([] { return g_clock.seconds(); });
    g_clock.set(10'000'000);
}

bool SoundTest::renderUntil(const std::function<bool()>& condition, double seconds)
{
    constexpr int FrameMillis = 10;
    constexpr int FrameSamples = soundtest::OutputRate / 1000 * FrameMillis;
    // Taken from the current context, so playOnTestTime must have run before.
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    for(int frames = static_cast<int>(seconds * 1000) / FrameMillis; frames > 0; --frames) {
        g_sounds.poll();
        if(condition())
            return true;
        // Growing may move the storage, so the write position is worked out afterwards.
        m_rendered.resize(m_rendered.size() + FrameSamples);
        alcRenderSamplesSOFT(device, m_rendered.data() + m_rendered.size() - FrameSamples, FrameSamples);
        // Moved after rendering, so each 10 ms is heard at the gain set by the poll at its start.
        g_clock.set(g_clock.micros() + FrameMillis * 1000);
    }
    return condition();
}
