#pragma once

#include <framework/util/color.h>

#include <array>

// The parameters an effect shader reads: params 0-3 and 4-7 arrive as two float4 vectors, the colours as
// four more. Cleared means all zeros, colours included.
struct EffectFx {
    std::array<float, 8> params{};
    std::array<Color, 4> colors{Color::alpha, Color::alpha, Color::alpha, Color::alpha};

    bool operator==(const EffectFx& other) const = default;
};
