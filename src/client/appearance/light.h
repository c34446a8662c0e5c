#pragma once

#include <cstdint>

// The light an appearance gives off. The colour is an index into the outfit palette.
struct Light {
    std::uint8_t intensity = 0;
    std::uint8_t color = 0;
};
