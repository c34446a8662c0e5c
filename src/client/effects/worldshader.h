#pragma once

#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texture.h>
#include <framework/util/color.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

// What the map view needs of the world shader for one frame.
struct WorldShaderFrame {
    PainterShaderProgramPtr program;
    float intensity = 0;
    float fog = 0;
    float glitch = 0;
    float storm = 0;
    float extra = 0;
    float flowSpeed = 1;
    // Seconds since the last pulse; -1 when there has been none.
    float pulseAge = -1;
    std::int32_t pulseValue = 0;
    std::array<Color, 4> colors{Color::white, Color::white, Color::white, Color::white};
};

// A map's world shader: a program found by name, laid over the whole map at an intensity that fades
// linearly between two values, with fog, extras, four colours and the last pulse. Times are frame-clock
// milliseconds handed in by the caller. Every member takes the object's mutex for a few steps; the map
// raises its Lua signals after they return.
class WorldShader {
public:
    static constexpr int MaxFadeMs = 60000;
    static constexpr float MaxFlowSpeed = 2.0f;

    WorldShader() = default;
    WorldShader(const WorldShader&) = delete;
    // Takes the other's state; each object keeps its own mutex.
    WorldShader& operator=(WorldShader&& other) noexcept;

    // A new target: the fade starts from the intensity showing now. Extras and the pulse stay.
    void set(const std::string& name, const PainterShaderProgramPtr& program, float intensity, float fog,
             const std::string& colorList, int fadeMs, std::int64_t now);
    // True when something was set: then it fades out over fadeMs (when it shows above 0) or goes at once.
    bool clear(int fadeMs, std::int64_t now);
    void reset();
    void setExtras(float glitch, float storm, float extra, float flowSpeed);
    void pulse(std::int32_t value, std::int64_t now);
    // The program found for the name once the corruption programs are there; the fade restarts now.
    void resolve(const PainterShaderProgramPtr& program, std::int64_t now);
    // False while nothing shows; a fade-out that has ended resets the state here.
    bool frame(WorldShaderFrame& frame, std::int64_t now);
    // A program is set and shows or fades in.
    bool isVisible(std::int64_t now) const;

    std::string getName() const;
    float getIntensity(std::int64_t now) const;
    float getFog() const;
    // 0 while no program is set.
    float getGlitch() const;
    float getStorm() const;
    float getExtra() const;
    float getFlowSpeed() const;
    std::array<Color, 4> getColors() const;

    // Up to four comma-separated entries of RRGGBB (a leading '#' and surrounding blanks allowed, more
    // characters ignored), each filling its own slot opaque; an empty or unreadable entry leaves its slot
    // (0, 0, 0, 0).
    static std::array<Color, 4> parseColorList(const std::string& list);

private:
    struct State {
        std::string name;
        PainterShaderProgramPtr program;
        float targetIntensity = 0;
        float startIntensity = 0;
        float fog = 0;
        float glitch = 0;
        float storm = 0;
        float extra = 0;
        float flowSpeed = 1;
        std::int64_t pulseStartMs = 0;
        std::int32_t pulseValue = 0;
        std::array<Color, 4> colors{Color::white, Color::white, Color::white, Color::white};
        std::int64_t fadeStartMs = 0;
        std::int32_t fadeDurationMs = 0;

        float intensityAt(std::int64_t now) const;
    };

    mutable std::mutex m_mutex;
    State m_state;
};
