#include <client/effects/materialcorruption.h>
#include <client/effects/materialcorruptionframe.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace MaterialCorruption {

namespace {

constexpr double TwoPi = 6.283185307179586;
// Beyond these distances (in spot radii) a spot's noisy edge is flat whatever its noise: its step is exactly 0
// there, so the noise need not be read.
constexpr double SpotReach = 1.2;
constexpr double PoolReach = 1.25;

bool isWaterColour(int r, int g, int b)
{
    return b > 1.12 * r + 5 && g > 1.04 * r && b > 0.86 * g && std::max(g, b) - r > 15;
}

// The colder, greyer colour of walls, ground and composite looks before they darken.
struct CoolShift {
    double r, g, b;
    CoolShift(const std::uint8_t* p, double lum, double intensity)
    {
        const double kc = intensity * 0.12;
        r = (0.73 * lum - p[0]) * kc + p[0];
        g = (0.88 * lum - p[1]) * kc + p[1];
        b = (0.97 * lum - p[2]) * kc + p[2];
    }
};

void darkenCold(Frame& frame, std::uint8_t* p, double intensity, double e)
{
    const double lum = Frame::luminance(p);
    const CoolShift cool(p, lum, intensity);
    frame.darkBlend(p, lum, cool.r, cool.g, cool.b, e);
}

void tint(Frame& frame, std::uint8_t tintByte)
{
    const double t = tintByte / 255.0;
    const double kt = 0.55 * t;
    const double dk = 1.0 - 0.3 * t;
    for(int i = 0; i < frame.h; ++i) {
        for(int j = 0; j < frame.w; ++j) {
            std::uint8_t* p = frame.at(j, i);
            if(!Frame::opaque(p))
                continue;
            const double lum = Frame::luminance(p);
            frame.write(p, ((0.86 * lum - p[0]) * kt + p[0]) * dk, ((0.96 * lum - p[1]) * kt + p[1]) * dk,
                        ((1.04 * lum - p[2]) * kt + p[2]) * dk);
        }
    }
}

// A drip running down from a spot: its column, its length below the spot and, per row, whether it shows.
struct Drip {
    double x = 0;
    double length = 0;
    int k = 0;
    bool active = false;
    double sway = 0;
    double fade = 0;

    void setRow(double dy, double start, double swayRate, double swayWidth)
    {
        active = dy > start && length > dy;
        if(active) {
            sway = std::sin(dy * swayRate + k) * swayWidth;
            fade = 1.0 - smooth(length - 2.0, length, dy);
        }
    }
    double cover(double column, double width) const
    {
        return (1.0 - smooth(width - 0.25, width + 0.4, std::abs(column - x - sway))) * fade;
    }
};

void waterPass(Frame& frame, bool shore, double intensity)
{
    const double a = 0.48 * intensity + 0.5;
    for(int i = 0; i < frame.h; ++i) {
        const double phase = std::sin((i * TwoPi) * 0.03125) * 0.6;
        for(int j = 0; j < frame.w; ++j) {
            std::uint8_t* p = frame.at(j, i);
            if(!Frame::opaque(p) || (shore && !isWaterColour(p[0], p[1], p[2])))
                continue;
            const double lum = Frame::luminance(p);
            const double base = std::max(std::min((lum - 40.0) / 85.0, 1.0), 0.0);
            const double weight = base == 0.0 ? 0.0 : base == 1.0 ? 1.0 : std::pow(base, 2.2);
            const double s = std::sin((j * 0.03125 + i * 0.03125) * TwoPi + phase) * 0.5 + 0.5;
            frame.write(p, (((0.028 * lum + 3.0) + (18 * s + 12) * weight) - p[0]) * a + p[0],
                        (((0.065 * lum + 7.0) + (43 - 25 * s) * weight) - p[1]) * a + p[1],
                        (((0.1 * lum + 12.0) + (24 * s + 39) * weight) - p[2]) * a + p[2]);
        }
    }
}

void wallPass(Frame& frame, std::uint32_t s, double intensity)
{
    std::vector<Center> centers;
    pickCenters(frame.pixels, frame.stride, frame.x, frame.y, frame.w, frame.h, s, 2, 0, centers);
    const double reach = 10.0 * intensity + 4.0;
    const double dripWidth = 0.8 * intensity + 0.7;
    const double secondWeight = smooth(0.45, 0.95, intensity);
    std::array<std::array<Drip, 3>, 2> drips;
    std::vector<NoiseField> spots;
    for(std::size_t c = 0; c < centers.size(); ++c)
        spots.emplace_back(s + 17 * static_cast<std::uint32_t>(c));
    for(std::size_t c = 0; c < centers.size(); ++c) {
        for(int k = 0; k < 3; ++k) {
            const std::uint32_t hk = (static_cast<std::uint32_t>(c) * KY) ^ (static_cast<std::uint32_t>(k) * KX);
            Drip& drip = drips[c][k];
            drip.k = k;
            drip.x = (unit((s + 57) ^ hk) - 0.5) * reach + centers[c].x;
            drip.length = (9 * unit((s + 71) ^ hk) + 4) * intensity + (reach + 3);
        }
    }
    for(int i = 0; i < frame.h; ++i) {
        for(std::size_t c = 0; c < centers.size(); ++c)
            for(Drip& drip : drips[c])
                drip.setRow(i - centers[c].y, 0.1 * reach, 0.5, 0.7);
        for(int j = 0; j < frame.w; ++j) {
            std::uint8_t* p = frame.at(j, i);
            if(!Frame::opaque(p))
                continue;
            double acc = 0;
            for(std::size_t c = 0; c < centers.size(); ++c) {
                const double dx = j - centers[c].x, dy = i - centers[c].y;
                const double dist = std::sqrt((dy * dy) * 0.82 + dx * dx) / reach;
                double spot = 0.0;
                if(dist <= SpotReach) {
                    const double thr = 0.35 * spots[c].at(j / 3.0, i / 3.0) + 0.76;
                    spot = 1.0 - smooth(thr - 0.08, thr + 0.08, dist);
                }
                for(const Drip& drip : drips[c])
                    if(drip.active)
                        spot = std::max(drip.cover(j, dripWidth), spot);
                acc = std::max(spot * (c == 0 ? 1.0 : secondWeight), acc);
            }
            darkenCold(frame, p, intensity, std::max(std::min(acc * 0.96, 0.96), 0.0));
        }
    }
}

void groundPass(Frame& frame, std::uint32_t s, std::uint8_t variant, double intensity)
{
    double rp = 6.5 * intensity + 3.0;
    if(variant == 0)
        rp *= 0.6;
    else if(variant == 2)
        rp *= 1.2;
    std::vector<Center> centers;
    if(variant != 3)
        pickCenters(frame.pixels, frame.stride, frame.x, frame.y, frame.w, frame.h, s, variant == 1 ? 2 : 1,
                    static_cast<int>(std::ceil(rp * 1.15)) + 1, centers);
    const double laterWeight = smooth(0.3, 0.9, intensity);
    std::vector<NoiseField> pools;
    for(std::size_t c = 0; c < centers.size(); ++c)
        pools.emplace_back(s + 23 * static_cast<std::uint32_t>(c));
    NoiseField depth(s + 101);
    for(int i = 0; i < frame.h; ++i) {
        for(int j = 0; j < frame.w; ++j) {
            std::uint8_t* p = frame.at(j, i);
            if(!Frame::opaque(p))
                continue;
            double e = 0;
            if(!centers.empty()) {
                double acc = 0;
                for(std::size_t c = 0; c < centers.size(); ++c) {
                    const double dx = j - centers[c].x, dy = i - centers[c].y;
                    const double dist = std::sqrt((dx * dx) * 0.9 + dy * dy) / rp;
                    if(dist > PoolReach)
                        continue;
                    const double thr = 0.7 + 0.42 * pools[c].at(j / 2.5, i / 2.5);
                    const double m = (1.0 - smooth(thr - 0.1, thr + 0.1, dist)) * (c == 0 ? 1.0 : laterWeight);
                    acc = std::max(m, acc);
                }
                // Away from every pool the depth noise is multiplied by 0.
                if(acc > 0.0)
                    e = (0.22 * depth.at(j * 0.25, i * 0.25) + 0.78) * acc;
                const int edge = std::min(std::min(j, frame.w - 1 - j), std::min(i, frame.h - 1 - i));
                e = std::max(std::min((smooth(0, 3, edge) * e) * 0.92, 0.92), 0.0);
            }
            darkenCold(frame, p, intensity, e);
        }
    }
}

// One 64 × 64 pattern over a 2 × 2 block of tiles; the variant's low bits place this frame in the block.
void compositePass(Frame& frame, std::uint32_t seed, std::uint8_t variant, bool wall, double intensity)
{
    const std::uint32_t s4 = seed + static_cast<std::uint32_t>((variant >> 2) - 1) * 0x85EBCA6Bu;
    const std::uint32_t h4 = s4 + 0x27D4EB2Fu;
    const int blobs = intensity >= 0.5 ? 3 : 2;
    struct Blob {
        int x, y;
        double radius;
        std::array<Drip, 2> drips;
        NoiseField edge{0};
    };
    std::array<Blob, 3> blob;
    NoiseField shade(s4 + 0x27D4EB94u);
    for(int m = 0; m < blobs; ++m) {
        const std::uint32_t b = h4 ^ (static_cast<std::uint32_t>(m) * KX);
        blob[m].x = static_cast<int>(unit(b ^ 0x1DA02DBFu) * 44.0) + 10;
        blob[m].y = static_cast<int>(unit(b ^ 0xDC0AF6E9u) * 44.0) + 10;
        blob[m].radius = (unit(b ^ 0x9A75C013u) * 0.4 + 0.8) * (9.0 * intensity + 7.0);
        blob[m].edge = NoiseField(h4 + 29 * static_cast<std::uint32_t>(m));
        for(int k = 0; k < 2; ++k) {
            const std::uint32_t hk = (static_cast<std::uint32_t>(m) * KY) ^ (static_cast<std::uint32_t>(k) * KX);
            Drip& drip = blob[m].drips[k];
            drip.k = k;
            drip.x = (unit((s4 + 0x27D4EB68u) ^ hk) - 0.5) * blob[m].radius + blob[m].x;
            drip.length = (10 * unit((s4 + 0x27D4EB76u) ^ hk) + 5) * intensity + (4.0 + blob[m].radius);
        }
    }
    const int x0 = (variant & 1) * 32 + 32 - frame.w;
    const int y0 = ((variant >> 1) & 1) * 32 + 32 - frame.h;
    const double dripWidth = 0.9 * intensity + 0.8;
    for(int i = 0; i < frame.h; ++i) {
        const int by = y0 + i;
        if(wall)
            for(int m = 0; m < blobs; ++m)
                for(Drip& drip : blob[m].drips)
                    drip.setRow(by - blob[m].y, 0.1 * blob[m].radius, 0.45, 0.8);
        for(int j = 0; j < frame.w; ++j) {
            std::uint8_t* p = frame.at(j, i);
            if(!Frame::opaque(p))
                continue;
            const int bx = x0 + j;
            double mask = 0;
            for(int m = 0; m < blobs; ++m) {
                const double dx = bx - blob[m].x, dy = by - blob[m].y;
                const double dist = std::sqrt((dx * dx) * 0.95 + dy * dy) / blob[m].radius;
                double s = 0.0;
                if(dist <= PoolReach) {
                    const double thr = 0.38 * blob[m].edge.at(bx * 0.25, by * 0.25) + 0.72;
                    s = 1.0 - smooth(thr - 0.1, thr + 0.1, dist);
                }
                if(wall)
                    for(const Drip& drip : blob[m].drips)
                        if(drip.active)
                            s = std::max(drip.cover(bx, dripWidth), s);
                mask = std::max(s, mask);
            }
            double e = mask > 0.0 ? (0.2 * shade.at(bx / 5.0, by / 5.0) + 0.8) * mask : 0.0;
            if(!wall)
                e = e * smooth(0, 6, std::min(std::min(bx, 63 - bx), std::min(by, 63 - by)));
            darkenCold(frame, p, intensity, std::max(std::min(e * 0.94, 0.94), 0.0));
        }
    }
}

} // namespace

double smooth(double e0, double e1, double v)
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

double NoiseField::at(double x, double y)
{
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    if(!m_known || ix != m_ix || iy != m_iy) {
        const auto corner = [this](int i, int j) {
            return unit((static_cast<std::uint32_t>(i) * KX) ^ (static_cast<std::uint32_t>(j) * KY) ^ m_seed);
        };
        m_c00 = corner(ix, iy);
        m_c10 = corner(ix + 1, iy);
        m_c01 = corner(ix, iy + 1);
        m_c11 = corner(ix + 1, iy + 1);
        m_ix = ix;
        m_iy = iy;
        m_known = true;
    }
    const double tx = x - ix, ty = y - iy;
    const double sx = (tx * tx) * (3.0 - 2.0 * tx);
    const double sy = (ty * ty) * (3.0 - 2.0 * ty);
    const double bottom = (m_c10 - m_c00) * sx + m_c00;
    const double top = (m_c11 - m_c01) * sx + m_c01;
    return (top - bottom) * sy + bottom;
}

double noise(double x, double y, std::uint32_t seed)
{
    return NoiseField(seed).at(x, y);
}

void pickCenters(const std::uint8_t* pixels, int stride, int x, int y, int w, int h, std::uint32_t seed, int count,
                 int margin, std::vector<Center>& out)
{
    const int m = std::min(std::max(0, (std::min(w, h) - 1) / 2 - 1), margin);
    const auto opaque = [&](int j, int i) { return pixels[(y + i) * stride + (x + j) * 4 + 3] != 0; };
    // The n-th (0-based) opaque pixel in row order within the margin m.
    const auto visit = [&](int inset, long wanted, Center* found) {
        long seen = 0;
        for(int i = inset; i < h - inset; ++i)
            for(int j = inset; j < w - inset; ++j)
                if(opaque(j, i)) {
                    if(seen == wanted && found) {
                        *found = Center{j, i};
                        return seen + 1;
                    }
                    ++seen;
                }
        return seen;
    };
    int inset = m;
    long n = visit(inset, -1, nullptr);
    if(n == 0) {
        inset = 0;
        n = visit(inset, -1, nullptr);
        if(n == 0)
            return;
    }
    for(int k = 0; k < count; ++k) {
        const double u = unit(seed ^ (static_cast<std::uint32_t>(k) * KX) ^ 0x528BADE5u);
        Center center;
        visit(inset, static_cast<long>(u * static_cast<double>(n - 1)), &center);
        out.push_back(center);
    }
}

int waterSharePermille(const std::uint8_t* pixels, int stride, int x, int y, int w, int h, int* waterCount)
{
    if(waterCount)
        *waterCount = 0;
    if(w <= 0 || h <= 0 || !pixels)
        return 0;
    std::int64_t total = 0, water = 0;
    for(int i = 0; i < h; ++i) {
        const std::uint8_t* row = pixels + (y + i) * stride + x * 4;
        for(int j = 0; j < w; ++j) {
            const std::uint8_t* p = row + j * 4;
            if(p[3] == 0)
                continue;
            ++total;
            if(isWaterColour(p[0], p[1], p[2]) && Frame::luminance(p) < 185)
                ++water;
        }
    }
    if(waterCount)
        *waterCount = static_cast<int>(water);
    return total == 0 ? 0 : static_cast<int>(water * 1000 / total);
}

int applyFrame(std::uint8_t* pixels, int stride, int x, int y, int w, int h, const Params& params, int patternX,
               int patternY, int patternZ, std::uint32_t thingId)
{
    if(w <= 0 || h <= 0 || !pixels || params.materialClass == MaterialNone || params.level == 0)
        return 0;
    const float steps = std::min(params.level * 0.25f, 1.0f);
    const double intensity = std::max(static_cast<double>(steps), 0.0);
    Frame frame{pixels, stride, x, y, w, h};
    if(params.tint > 0)
        tint(frame, params.tint);

    const std::uint8_t cls = params.materialClass;
    const std::uint8_t variant = params.variant;
    const std::uint32_t s = thingId * 31u + static_cast<std::uint32_t>(patternZ) * KZ +
                            static_cast<std::uint32_t>(patternY) * KY + static_cast<std::uint32_t>(patternX) * KX +
                            params.seed + variant * KG;
    if(variant == 3 && cls != MaterialGround)
        return frame.writes;
    switch(cls) {
    case MaterialWall:
        if(variant >= 4)
            compositePass(frame, params.seed, variant, true, intensity);
        else
            wallPass(frame, s, intensity);
        break;
    case MaterialGround:
        if(variant >= 4)
            compositePass(frame, params.seed, variant, false, intensity);
        else
            groundPass(frame, s, variant, intensity);
        break;
    case MaterialWater:
    case MaterialShore:
        waterPass(frame, cls == MaterialShore, intensity);
        break;
    case MaterialDecor:
        applyDecor(frame, s, intensity);
        break;
    default:
        break;
    }
    return frame.writes;
}

} // namespace MaterialCorruption
