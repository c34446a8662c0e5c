#pragma once

#include <client/effects/materialcorruption.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MaterialCorruption {

// Colour byte of a filtered value: rounded half up, then clamped to 0..255. The floor of v + 0.5 clamped to
// 0..255 is the truncation of v + 0.5 clamped to [0, 255]: floor and truncation agree on values that are not
// negative, and everything that floors outside 0..255 lands on the bound it is clamped to either way.
inline int quantise(double v)
{
#if defined(__SSE2__)
    const __m128d d = _mm_max_sd(_mm_set_sd(v + 0.5), _mm_setzero_pd());
    return _mm_cvttsd_si32(_mm_min_sd(d, _mm_set_sd(255.0)));
#else
    const double d = v + 0.5;
    return d < 0.0 ? 0 : d < 255.0 ? static_cast<int>(d) : 255;
#endif
}

// One frame of the image being filtered, with the write count of every step. Coordinates are frame-relative.
struct Frame {
    std::uint8_t* pixels;
    int stride;
    int x;
    int y;
    int w;
    int h;
    int writes = 0;

    std::uint8_t* at(int j, int i) const { return pixels + (y + i) * stride + (x + j) * 4; }
    // The first pixel of row i; its pixel j is 4 j bytes on.
    std::uint8_t* row(int i) const { return pixels + (y + i) * stride + x * 4; }
    static bool opaque(const std::uint8_t* p) { return p[3] != 0; }
    static double luminance(const std::uint8_t* p) { return (0.2126 * p[0] + 0.7152 * p[1]) + 0.0722 * p[2]; }

    // Stores the quantised colour, counting a write only when a byte changes.
    void write(std::uint8_t* p, double r, double g, double b) { store(p, quantise(r), quantise(g), quantise(b)); }
    // Stores a colour already quantised, counting a write only when a byte changes.
    void store(std::uint8_t* p, int nr, int ng, int nb)
    {
        if(nr == p[0] && ng == p[1] && nb == p[2])
            return;
        p[0] = static_cast<std::uint8_t>(nr);
        p[1] = static_cast<std::uint8_t>(ng);
        p[2] = static_cast<std::uint8_t>(nb);
        ++writes;
    }

    // Toward a near-black teal by e, from the colour (r, g, b) whose luminance is lum.
    void darkBlend(std::uint8_t* p, double lum, double r, double g, double b, double e)
    {
        write(p, ((0.035 * lum + 4.0) - r) * e + r, ((0.05 * lum + 8.0) - g) * e + g,
              ((0.07 * lum + 14.0) - b) * e + b);
    }
};

// The decor looks: stain, corner web, holes and mosaic, chosen by rolls of the frame seed.
void applyDecor(Frame& frame, std::uint32_t frameSeed, double intensity);

} // namespace MaterialCorruption
