#pragma once

#include <cstdint>
#include <string>

// A creature's recolouring, immutable once made and shared by reference; creatures replace theirs atomically.
// A look type of 0 marks a filter state (a colour ramp over part or all of the creature); any other look type a
// palette state made for that look.
struct CreatureRecolorState {
    std::uint16_t lookType = 0;
    std::string pairs;
    std::string filter;
    std::uint8_t strength = 0;
    bool outline = false;
    std::uint8_t coverage = 100;
    std::uint32_t seed = 0;

    bool isFilter() const { return lookType == 0; }
};
