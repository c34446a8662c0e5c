#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// What an item is made of, which decides how it looks corrupted.
enum MaterialClass : std::uint8_t {
    MaterialNone = 0,
    MaterialWall = 1,
    MaterialWater = 2,
    MaterialShore = 3,
    MaterialGround = 4,
    MaterialDecor = 5,
};

// The corruption look of an item frame: a stateless filter over RGBA pixels (bytes red, green, blue, alpha)
// that rewrites one frame in place. Walls get dark spots with drips, ground dark pools, water and shores a teal
// shimmer, decor a stain, a corner web, holes or a mosaic. The result depends only on the parameters and the
// frame's identity (thing id and pattern indices), so a frame baked twice comes out byte for byte the same:
// all real arithmetic is double precision in a fixed order, hashing is wrap-around 32-bit.
// No shared state: any thread, any number of frames at once.
namespace MaterialCorruption {

struct Params {
    std::uint8_t materialClass = MaterialNone;
    // 1..4; 0 is no effect, more acts as 4.
    std::uint8_t level = 0;
    // 0..2 ordinary looks, 3 tint only (ground: cool shift only), 4..15 composite looks of walls and ground.
    std::uint8_t variant = 0;
    // Shared by the whole map.
    std::uint32_t seed = 0;
    // Strength of a cold desaturating tint laid under every look; 0 for none.
    std::uint8_t tint = 0;
};

// Filters the w × h frame whose top-left pixel is (x, y) of an image with stride bytes a row. Only opaque
// pixels (alpha not 0) are read; mostly only their colour changes. Returns the number of pixel writes.
int applyFrame(std::uint8_t* pixels, int stride, int x, int y, int w, int h, const Params& params, int patternX,
               int patternY, int patternZ, std::uint32_t thingId);

// Per mille of the frame's opaque pixels that look like water (bluish and not too bright); waterCount, when
// given, receives their number (0 first, whatever happens).
int waterSharePermille(const std::uint8_t* pixels, int stride, int x, int y, int w, int h, int* waterCount);

// --- Building blocks shared by the looks ---

// A point of a frame, relative to its top-left pixel.
struct Center {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

inline constexpr std::uint32_t KX = 0x1F123BB5;
inline constexpr std::uint32_t KY = 0x5F356495;
inline constexpr std::uint32_t KZ = 0x168E1203;
inline constexpr std::uint32_t KG = 0x9E3779B9;

// The 32-bit finaliser every seeded roll goes through.
constexpr std::uint32_t hash(std::uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}
// A roll in [0, 1] from 24 bits of the hash.
inline double unit(std::uint32_t v)
{
    return static_cast<double>(hash(v) & 0xFFFFFFu) / 16777215.0;
}
// Smoothed value noise over an integer lattice, in [0, 1].
double noise(double x, double y, std::uint32_t seed);
// The noise of one seed read along a row: keeps the lattice cell it read last, as neighbouring pixels mostly
// share it. Gives exactly noise(x, y, seed).
class NoiseField {
public:
    explicit NoiseField(std::uint32_t seed) : m_seed(seed) {}
    double at(double x, double y)
    {
        const int ix = static_cast<int>(std::floor(x));
        const int iy = static_cast<int>(std::floor(y));
        if(!m_known || ix != m_ix || iy != m_iy)
            enter(ix, iy);
        const double tx = x - ix, ty = y - iy;
        const double sx = (tx * tx) * (3.0 - 2.0 * tx);
        const double sy = (ty * ty) * (3.0 - 2.0 * ty);
        const double bottom = (m_c10 - m_c00) * sx + m_c00;
        const double top = (m_c11 - m_c01) * sx + m_c01;
        return (top - bottom) * sy + bottom;
    }

private:
    // Reads the corners of the lattice cell (ix, iy).
    void enter(int ix, int iy);

    std::uint32_t m_seed;
    bool m_known = false;
    int m_ix = 0;
    int m_iy = 0;
    double m_c00 = 0, m_c10 = 0, m_c01 = 0, m_c11 = 0;
};
// Hermite step between two edges, 0 below e0 and 1 above e1.
inline double smooth(double e0, double e1, double v)
{
    // Outside the edges the step is flat; skipping the division there gives the same values.
    if(e0 < e1) {
        if(v <= e0)
            return 0.0;
        if(v >= e1)
            return 1.0;
    }
    double t = (v - e0) / (e1 - e0);
    t = std::min(t, 1.0);
    t = std::max(t, 0.0);
    return t * t * (3.0 - 2.0 * t);
}
// Appends count seeded picks among the opaque pixels at least margin (shrunk for small frames) away from the
// edges, or among all opaque pixels when none is that far in; nothing when the frame has no opaque pixel.
void pickCenters(const std::uint8_t* pixels, int stride, int x, int y, int w, int h, std::uint32_t seed, int count,
                 int margin, std::vector<Center>& out);

} // namespace MaterialCorruption
