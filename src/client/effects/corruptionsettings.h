#pragma once

#include <cstdint>

// How strongly a map's items are corrupted, by material, with the seed and extra looks. Published records
// are never modified: a change stores a new one. walls, water, ground, decor and tint are the channels; a
// record whose channels are all 0 is never stored.
struct MaterialCorruptionSettings {
    std::uint8_t walls = 0;
    std::uint8_t water = 0;
    std::uint8_t ground = 0;
    std::int32_t seed = 0;
    std::uint8_t density = 0;
    std::uint8_t composite = 0;
    std::uint8_t decor = 0;
    std::uint8_t tint = 0;

    bool hasChannels() const { return walls != 0 || water != 0 || ground != 0 || decor != 0 || tint != 0; }
};

// The map view's lights during a corruption session: on when lightsOn, at least ambientLevel percent of
// ambient light and a glitch of glitch / 255, all only while active.
struct LightOverride {
    std::uint8_t active = 0;
    std::uint8_t lightsOn = 0;
    std::uint8_t ambientLevel = 0;
    std::uint8_t glitch = 0;
};
