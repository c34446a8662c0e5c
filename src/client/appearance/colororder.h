#pragma once

#include <cstdint>

// Rewrites RGBA pixels by a colour order: 1..24 reorder all four channels, 25..45 copy colour channels over
// each other, 46..52 set the alpha of visible pixels, 53..58 clear or fill one colour channel of visible
// pixels. 0 and anything above 58 leave the pixels as they are.
namespace ColorOrder {
void apply(std::uint8_t* pixels, int pixelCount, int colorOrder);
}
