#pragma once

#include <client/effects/creaturerecolor.h>

#include <cstdint>
#include <string>

// One recolour look, made only by g_creatureRecolor and never changed once handed out; shared as a pointer to
// const, so every creature with the same recolour shares one state, one serial and one set of baked textures.
// The kind follows from the fields: a material class marks a material look for items, else a look type a
// palette for that outfit, else a luminance ramp (masked by the coverage noise when partial).
struct CreatureRecolorState {
    std::uint16_t looktype = 0;
    // Keys the state's baked textures; never reused during a run.
    std::uint64_t serial = 0;
    // Palette states: the pair text with A–F lowered, and the colours it changes.
    std::string pairs;
    CreatureRecolor::ColorMap palette;
    // The palette again, laid out for the lookups of a bake.
    CreatureRecolor::ColorTable paletteTable;
    // Ramp states: the five ramp colours as 30 lower-case hex digits, and the ramp itself.
    std::string filter;
    CreatureRecolor::LuminanceRamp ramp;
    // The outfit draws through the "outfit_corrupted" program while the state applies.
    bool outline = false;
    bool partial = false;
    // Percent of pixels a partial ramp covers; 100 for every other kind.
    std::uint8_t coverage = 100;
    std::uint32_t seed = 0;
    // Material states: class 1..5, strength step 1..4, look variant 0..15 and cold tint 0..255.
    std::uint8_t materialClass = 0;
    std::uint8_t level = 0;
    std::uint8_t variant = 0;
    std::uint8_t tint = 0;

    bool isMaterial() const { return materialClass != 0; }
    bool isPalette() const { return materialClass == 0 && looktype != 0; }
    bool isRamp() const { return materialClass == 0 && looktype == 0; }

    // Gives one frame rectangle of an RGBA image being baked the material look, with the class the material
    // runtime settles for the appearance; true when a pixel changed.
    bool applyMaterialFrame(std::uint8_t* pixels, int stride, int x, int y, int w, int h, int patternX, int patternY,
                            int patternZ, std::uint32_t thingId) const;
};
