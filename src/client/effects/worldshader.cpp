/*
 * Keeps the world shader's settings behind one mutex and works out, for a given time, how strongly
 * it shows. Setters change the stored state, and frame copies everything a draw needs in one
 * locked step, so a drawn frame sees no half-changed mix. Nothing ticks here: a fade is stored as
 * two values, a start time and a duration, and the intensity is computed whenever it is asked for.
 * A shader cleared with a fade keeps its program until frame finds the fade finished and drops the
 * state.
 */
#include <client/effects/worldshader.h>

#include <framework/graphics/paintershaderprogram.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

constexpr std::size_t ColorSlots = 4;

// A level from Lua or a payload within its range; NaN, which every comparison lets through, takes the
// neutral value instead.
float level(float value, float high, float neutral)
{
    return std::isnan(value) ? neutral : std::clamp(value, 0.0f, high);
}

float unit(float value)
{
    return level(value, 1.0f, 0.0f);
}

// Value of a hexadecimal digit in either case, so 'c' and 'C' both give 12. The -1 for any other
// character makes entryColor reject the whole entry.
int hexDigit(char c)
{
    if(c >= '0' && c <= '9')
        return c - '0';
    if(c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if(c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// RRGGBB at the front of an entry, opaque; (0, 0, 0, 0) for anything else.
Color entryColor(std::string entry)
{
    const std::size_t first = entry.find_first_not_of(" \t");
    if(first == std::string::npos)
        return Color::alpha;
    // A last non-blank must exist because a first one was found. The entry " #FF8000 " becomes
    // "#FF8000" here and FF8000 after the next step, which gives red 1, green 128/255, blue 0.
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    if(entry.front() == '#')
        entry.erase(0, 1);
    if(entry.size() < 6)
        return Color::alpha;
    std::array<int, 3> channels{};
    for(std::size_t i = 0; i < 3; ++i) {
        const int high = hexDigit(entry[2 * i]), low = hexDigit(entry[2 * i + 1]);
        if(high < 0 || low < 0)
            return Color::alpha;
        channels[i] = high * 16 + low;
    }
    return Color(channels[0] / 255.0f, channels[1] / 255.0f, channels[2] / 255.0f, 1.0f);
}

} // namespace

// Linear between the two values and held at the ends outside the fade. Going from 0.2 to 1.0 over
// 1000 ms, 250 ms in gives 0.2 + 0.8 * 0.25 = 0.4. A duration of 0 returns the target at once,
// which also keeps the division below away from zero. Callers hold the mutex.
float WorldShader::State::intensityAt(std::int64_t now) const
{
    if(fadeDurationMs <= 0)
        return targetIntensity;
    const float t = static_cast<float>(now - fadeStartMs) / static_cast<float>(fadeDurationMs);
    if(t <= 0.0f)
        return startIntensity;
    if(t >= 1.0f)
        return targetIntensity;
    return startIntensity + (targetIntensity - startIntensity) * t;
}

WorldShader& WorldShader::operator=(WorldShader&& other) noexcept
{
    // Self-assignment leaves first because locking one std::mutex twice is undefined. scoped_lock
    // then takes both mutexes without deadlocking when two threads assign in opposite directions.
    if(this == &other)
        return *this;
    std::scoped_lock lock(m_mutex, other.m_mutex);
    m_state = std::move(other.m_state);
    // A move only copies the plain numbers, so the source is reset explicitly.
    other.m_state = State();
    return *this;
}

std::array<Color, 4> WorldShader::parseColorList(const std::string& list)
{
    std::array<Color, 4> colors{Color::alpha, Color::alpha, Color::alpha, Color::alpha};
    std::size_t start = 0;
    for(std::size_t slot = 0; slot < ColorSlots; ++slot) {
        // Text after the fourth comma is never read. After a trailing comma start equals the
        // list's length, which substr accepts and turns into an empty entry.
        const std::size_t comma = list.find(',', start);
        colors[slot] = entryColor(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if(comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return colors;
}

void WorldShader::set(const std::string& name, const PainterShaderProgramPtr& program, float intensity, float fog,
                      const std::string& colorList, int fadeMs, std::int64_t now)
{
    const std::array<Color, 4> colors = parseColorList(colorList);
    std::lock_guard lock(m_mutex);
    // Has to run before the fade fields below are overwritten, as it samples the old fade. One
    // interrupted at 0.4 makes the new one begin at 0.4 instead of jumping.
    m_state.startIntensity = m_state.intensityAt(now);
    m_state.name = name;
    m_state.program = program;
    m_state.targetIntensity = unit(intensity);
    m_state.fog = unit(fog);
    m_state.colors = colors;
    m_state.fadeStartMs = now;
    m_state.fadeDurationMs = std::clamp(fadeMs, 0, MaxFadeMs);
}

bool WorldShader::clear(int fadeMs, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    // A name without a program still counts as set, since resolve can supply the program later.
    // With neither, the reset still drops extras and a pulse stored beforehand.
    if(!m_state.program && m_state.name.empty()) {
        m_state = State();
        return false;
    }
    const float showing = m_state.intensityAt(now);
    if(fadeMs > 0 && showing > 0.0f) {
        m_state.startIntensity = showing;
        m_state.targetIntensity = 0.0f;
        m_state.fadeStartMs = now;
        m_state.fadeDurationMs = std::min(fadeMs, MaxFadeMs);
    } else {
        m_state = State();
    }
    return true;
}

void WorldShader::reset()
{
    std::lock_guard lock(m_mutex);
    m_state = State();
}

void WorldShader::setExtras(float glitch, float storm, float extra, float flowSpeed)
{
    std::lock_guard lock(m_mutex);
    m_state.glitch = unit(glitch);
    m_state.storm = unit(storm);
    m_state.extra = unit(extra);
    m_state.flowSpeed = level(flowSpeed, MaxFlowSpeed, 1.0f);
}

void WorldShader::pulse(std::int32_t value, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    m_state.pulseStartMs = now;
    m_state.pulseValue = value;
}

void WorldShader::resolve(const PainterShaderProgramPtr& program, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    m_state.program = program;
    // Restarting the clock keeps the time spent waiting for the program out of the fade, which
    // begins at startIntensity.
    m_state.fadeStartMs = now;
}

bool WorldShader::frame(WorldShaderFrame& frame, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    if(!m_state.program)
        return false;
    const float intensity = m_state.intensityAt(now);
    if(intensity <= 0.0f) {
        // A fade-out that has ended; a fade-in at its very first instant shows nothing yet.
        if(m_state.targetIntensity <= 0.0f)
            m_state = State();
        return false;
    }
    frame.program = m_state.program;
    frame.intensity = intensity;
    frame.fog = m_state.fog;
    frame.glitch = m_state.glitch;
    frame.storm = m_state.storm;
    frame.extra = m_state.extra;
    frame.flowSpeed = m_state.flowSpeed;
    // A start time of 0 stands for no pulse; 1500 ms after one the age is 1.5.
    frame.pulseAge = m_state.pulseStartMs != 0 ? static_cast<float>(now - m_state.pulseStartMs) / 1000.0f : -1.0f;
    frame.pulseValue = m_state.pulseValue;
    frame.colors = m_state.colors;
    return true;
}

bool WorldShader::isVisible(std::int64_t now) const
{
    std::lock_guard lock(m_mutex);
    // Unlike frame, this is already true at the first instant of a fade-in from 0.
    return m_state.program && (m_state.targetIntensity > 0.0f || m_state.intensityAt(now) > 0.0f);
}

std::string WorldShader::getName() const
{
    std::lock_guard lock(m_mutex);
    return m_state.name;
}

float WorldShader::getIntensity(std::int64_t now) const
{
    std::lock_guard lock(m_mutex);
    return m_state.intensityAt(now);
}

float WorldShader::getFog() const
{
    std::lock_guard lock(m_mutex);
    return m_state.fog;
}

float WorldShader::getGlitch() const
{
    std::lock_guard lock(m_mutex);
    return m_state.program ? m_state.glitch : 0.0f;
}

float WorldShader::getStorm() const
{
    std::lock_guard lock(m_mutex);
    return m_state.program ? m_state.storm : 0.0f;
}

float WorldShader::getExtra() const
{
    std::lock_guard lock(m_mutex);
    return m_state.extra;
}

float WorldShader::getFlowSpeed() const
{
    std::lock_guard lock(m_mutex);
    return m_state.flowSpeed;
}

std::array<Color, 4> WorldShader::getColors() const
{
    std::lock_guard lock(m_mutex);
    return m_state.colors;
}
