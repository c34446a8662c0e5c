#pragma once

#include <cstdint>
#include <string>

// A creature's recolouring or an item's material look, immutable once made and shared by reference; creatures
// replace theirs atomically. A material class other than 0 marks a material state; otherwise a look type of 0
// marks a filter state (a colour ramp over part or all of the creature), any other a palette state for that look.
struct CreatureRecolorState {
    std::uint16_t lookType = 0;
    std::string pairs;
    std::string filter;
    std::uint8_t strength = 0;
    bool outline = false;
    std::uint8_t coverage = 100;
    std::uint32_t seed = 0;
    // Keys the textures baked with this state; never reused.
    std::uint64_t serial = 0;
    // Material states: class 1..5, level 1..4, variant 0..15 and the tint of the item corruption look.
    std::uint8_t materialClass = 0;
    std::uint8_t level = 0;
    std::uint8_t variant = 0;
    std::uint8_t tint = 0;

    bool isFilter() const { return lookType == 0; }

    // Gives one frame rectangle of an RGBA image being baked the material look, with the class the material
    // runtime settles for the appearance; true when a pixel changed.
    bool applyMaterialFrame(std::uint8_t* pixels, int stride, int x, int y, int w, int h, int patternX, int patternY,
                            int patternZ, std::uint32_t thingId) const;
};
