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

// The red, green and blue of a pixel as doubles, for the colour arithmetic every opaque pixel goes through.
// Each operation rounds each channel exactly as the same operation on the channel alone: with SSE2 red and
// green share one register and blue takes the low lane of another, whose high lane is never read.
struct Channels {
#if defined(__SSE2__)
    __m128d rg;
    __m128d b;

    static Channels of(double r, double g, double b)
    {
        return {_mm_set_pd(g, r), _mm_set_sd(b)};
    }
    static Channels all(double v)
    {
        return {_mm_set1_pd(v), _mm_set1_pd(v)};
    }
    static Channels pixel(const std::uint8_t* p)
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i v = _mm_cvtsi32_si128(static_cast<int>(word(p)));
        v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
        return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_srli_si128(v, 8))};
    }
    friend Channels operator+(Channels a, Channels b)
    {
        return {_mm_add_pd(a.rg, b.rg), _mm_add_pd(a.b, b.b)};
    }
    friend Channels operator-(Channels a, Channels b)
    {
        return {_mm_sub_pd(a.rg, b.rg), _mm_sub_pd(a.b, b.b)};
    }
    friend Channels operator*(Channels a, Channels b)
    {
        return {_mm_mul_pd(a.rg, b.rg), _mm_mul_pd(a.b, b.b)};
    }
    friend Channels operator*(Channels a, double k)
    {
        return a * all(k);
    }
    // (0.2126 r + 0.7152 g) + 0.0722 b.
    double luminance() const
    {
        const __m128d t = _mm_mul_pd(rg, _mm_set_pd(0.7152, 0.2126));
        return _mm_cvtsd_f64(_mm_add_sd(t, _mm_unpackhi_pd(t, t))) + 0.0722 * _mm_cvtsd_f64(b);
    }
    // The quantised bytes as red | green << 8 | blue << 16.
    std::uint32_t bytes() const
    {
        const __m128d zero = _mm_setzero_pd(), half = _mm_set1_pd(0.5), top = _mm_set1_pd(255.0);
        const __m128i low = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_add_pd(rg, half), zero), top));
        const __m128i high = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_add_pd(b, half), zero), top));
        __m128i v = _mm_unpacklo_epi64(low, high);
        v = _mm_packs_epi32(v, v);
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v))) & 0xFFFFFFu;
    }
#else
    double r, g, b;

    static Channels of(double r, double g, double b)
    {
        return {r, g, b};
    }
    static Channels all(double v)
    {
        return {v, v, v};
    }
    static Channels pixel(const std::uint8_t* p)
    {
        return {double(p[0]), double(p[1]), double(p[2])};
    }
    friend Channels operator+(Channels a, Channels b)
    {
        return {a.r + b.r, a.g + b.g, a.b + b.b};
    }
    friend Channels operator-(Channels a, Channels b)
    {
        return {a.r - b.r, a.g - b.g, a.b - b.b};
    }
    friend Channels operator*(Channels a, Channels b)
    {
        return {a.r * b.r, a.g * b.g, a.b * b.b};
    }
    friend Channels operator*(Channels a, double k)
    {
        return a * all(k);
    }
    double luminance() const
    {
        return (0.2126 * r + 0.7152 * g) + 0.0722 * b;
    }
    std::uint32_t bytes() const
    {
        return static_cast<std::uint32_t>(quantise(r)) | static_cast<std::uint32_t>(quantise(g)) << 8 |
               static_cast<std::uint32_t>(quantise(b)) << 16;
    }
#endif

    // The pixel's four bytes as one word, red in its low byte.
    static std::uint32_t word(const std::uint8_t* p)
    {
        return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
               static_cast<std::uint32_t>(p[3]) << 24;
    }
};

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

    // Stores the quantised channels, counting a write only when a byte changes.
    void write(std::uint8_t* p, const Channels& c) { store(p, c.bytes()); }
    // Stores red | green << 8 | blue << 16, counting a write only when a byte changes.
    void store(std::uint8_t* p, std::uint32_t rgb)
    {
        if(rgb == (Channels::word(p) & 0xFFFFFFu))
            return;
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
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
