/*
 * Ages a decor frame by laying up to four looks over it, each switched on by its own seeded roll
 * that grows likelier with intensity. One scan finds the bounds of the opaque pixels, and a frame
 * with too few of them is left alone. The looks then run in a fixed order on the same pixels:
 * stain, corner web, holes, mosaic. Each one sees what the earlier ones left, so reordering them
 * changes the result. All randomness comes from the seed mixed with constants, which keeps
 * repeated bakes identical.
 */
#include <client/effects/materialcorruptionframe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace MaterialCorruption {

namespace {

// A right angle less 0.14 radians at either end (1.5708 - 0.28), so the outer spokes of a web keep
// off the box edges.
constexpr double QuarterTurnSpan = 1.2907963267948965;

// Inclusive bounds of the opaque pixels, relative to the frame and measured before any look is
// applied.
struct Box {
    int minX, maxX, minY, maxY;
};

void stain(Frame& frame, std::uint32_t s, double intensity)
{
    std::vector<Center> centers;
    pickCenters(frame.pixels, frame.stride, frame.x, frame.y, frame.w, frame.h, s + 11, 1, 1, centers);
    if(centers.empty())
        return;
    const Center c = centers.front();
    const double rad = 3.5 * intensity + 2.5;
    // The cut at 1.25 below lies about 1.36 * rad away vertically, where distance is weighted
    // least, so 1.6 * rad covers the whole stain.
    const int reach = static_cast<int>(std::ceil(rad * 1.6)) + 1;
    const double cap = 0.35 * intensity + 0.35;
    NoiseField edge(s + 17), depth(s + 101);
    for(int i = std::max(c.y - reach, 0); i <= std::min(c.y + reach, frame.h - 1); ++i) {
        for(int j = std::max(c.x - reach, 0); j <= std::min(c.x + reach, frame.w - 1); ++j) {
            std::uint8_t* p = frame.at(j, i);
            if(!Frame::opaque(p))
                continue;
            const double dx = j - c.x, dy = i - c.y;
            // Weighting dy by 0.85 stretches the stain slightly downwards and upwards.
            const double dist = std::sqrt((dy * dy) * 0.85 + dx * dx) / rad;
            // Past its noisy edge the stain's mask is exactly 0.
            if(dist > 1.25)
                continue;
            // Noise in [0, 1] puts the edge between 0.76 and 1.11, and the fade ends 0.1 later, at
            // 1.21 at most. Raising these numbers means raising the 1.25 cut too.
            const double thr = 0.35 * edge.at(j / 3.0, i / 3.0) + 0.76;
            const double mask = 1.0 - smooth(thr - 0.1, thr + 0.1, dist);
            double e = ((0.2 * depth.at(j * 0.25, i * 0.25) + 0.8) * mask) * cap;
            e = std::max(std::min(e, cap), 0.0);
            if(e > 0.01)
                frame.darkBlend(p, Frame::luminance(p), p[0], p[1], p[2], e);
        }
    }
}

// A light strand point: brightens an opaque pixel, or spins a thread across a transparent one.
void paintWeb(Frame& frame, const Box& box, int px, int py, double strength)
{
    // The web stays inside the item's original bounds, so it can fill gaps but not widen the
    // silhouette.
    if(px < box.minX || px > box.maxX || py < box.minY || py > box.maxY)
        return;
    std::uint8_t* p = frame.at(px, py);
    if(Frame::opaque(p)) {
        const double k = strength * 0.36;
        frame.write(p, (206 - p[0]) * k + p[0], (206 - p[1]) * k + p[1], (216 - p[2]) * k + p[2]);
        return;
    }
    p[0] = 206;
    p[1] = 206;
    p[2] = 216;
    // Strength 1 gives alpha 115. The pixel counts as opaque from here on, so later strands and
    // looks treat it as part of the item.
    p[3] = static_cast<std::uint8_t>(quantise(strength * 60 + 55));
    ++frame.writes;
}

void cornerWeb(Frame& frame, const Box& box, std::uint32_t s, double intensity, bool fromLeft)
{
    const int bw = box.maxX - box.minX + 1, bh = box.maxY - box.minY + 1;
    // The web spans at most 85% of the box's shorter side, and 8 to 15 pixels at most for
    // intensity 0 to 1.
    const double length = std::min(0.85 * (box.maxX - box.minX > box.maxY - box.minY ? bh : bw), 7 * intensity + 8);
    const double r0 = std::max(0.3 * length, 2.5);
    const double strength = 0.4 * intensity + 0.6;
    const int x0 = fromLeft ? box.minX : box.maxX;
    // Angles open downwards from the top edge; the sign mirrors the web for the right corner.
    const double dir = fromLeft ? 1 : -1;

    for(int k = 0; k < 4; ++k) {
        const std::uint32_t hk = s ^ (static_cast<std::uint32_t>(k) * KX);
        const double len = (unit(hk ^ 0xD5B61B91u) * 0.2 + 0.8) * length;
        if(len < r0)
            continue;
        // Spokes sit evenly at 0.14, 0.57, 1.0 and 1.43 radians, each jittered by up to 0.05.
        const double theta = (unit(hk ^ 0x58E0893Du) - 0.5) * 0.1 + ((k / 3.0) * QuarterTurnSpan + 0.14);
        for(double r = r0; r <= len; r += 1.0) {
            // Low noise leaves gaps, so the strands look torn.
            if(noise(r * 0.9, k * 7.0, s + 23) < 0.16)
                continue;
            const int px = static_cast<int>(std::floor((std::cos(theta) * dir) * r + x0 + 0.5));
            const int py = static_cast<int>(std::floor(std::sin(theta) * r + box.minY + 0.5));
            paintWeb(frame, box, px, py, strength);
        }
    }
    static constexpr double ThreadRadii[] = {0.45, 0.72, 0.98};
    for(int a = 0; a < 3; ++a) {
        const double rad = ThreadRadii[a] * length;
        // An angle of 1 / rad moves about one pixel along the arc, which keeps the thread unbroken
        // at every radius.
        const double step = 1.0 / std::max(rad, 1.0);
        for(double theta = 0.1; theta <= 1.4707963267948965; theta += step) {
            if(noise(theta * 9.0, a * 5.0 + 50.0, s + 29) < 0.18)
                continue;
            // Counts spokes: whole values fall on the unjittered spokes, 0.5 halfway between two.
            // The sine is 0 at a spoke and 1 midway, pulling the thread towards the corner by 6%,
            // 10% or 14% from the inner to the outer ring.
            const double v = (theta - 0.14) / QuarterTurnSpan * 3.0;
            const double sag = std::sin((v - std::floor(v)) * 3.141592653589793);
            const double rr = (1.0 - (sag * 0.1) * (0.4 * a + 0.6)) * rad;
            const int px = static_cast<int>(std::floor((std::cos(theta) * dir) * rr + x0 + 0.5));
            const int py = static_cast<int>(std::floor((box.minY + rr * std::sin(theta)) + 0.5));
            paintWeb(frame, box, px, py, 0.85 * strength);
        }
    }
}

void holes(Frame& frame, std::uint32_t s, double intensity, int count)
{
    std::vector<Center> centers;
    // All centres are picked before the first hole is cut, so one hole cannot influence where the
    // next lands.
    pickCenters(frame.pixels, frame.stride, frame.x, frame.y, frame.w, frame.h, s + 31, count, 2, centers);
    for(std::size_t b = 0; b < centers.size(); ++b) {
        const Center c = centers[b];
        const std::uint32_t hb = static_cast<std::uint32_t>(b);
        const double rad = (unit(s ^ (hb * KY) ^ 0xD97FA1F3u) * 1.5 + 1.0) + 0.6 * intensity;
        NoiseField rim(s + 41 * hb);
        // The noisy radius reaches 1.15 * rad and the rim adds 1.2. With rad 3.1 that is 4.77,
        // within the reach of 6.
        const int reach = static_cast<int>(std::ceil(rad)) + 2;
        for(int i = std::max(c.y - reach, 0); i <= std::min(c.y + reach, frame.h - 1); ++i) {
            for(int j = std::max(c.x - reach, 0); j <= std::min(c.x + reach, frame.w - 1); ++j) {
                std::uint8_t* p = frame.at(j, i);
                if(!Frame::opaque(p))
                    continue;
                const double dx = j - c.x, dy = i - c.y;
                const double rr = (0.3 * rim.at(j * 0.5, i * 0.5) + 0.85) * rad;
                const double d = std::sqrt(dx * dx + dy * dy);
                if(d < rr) {
                    // Only alpha is cleared; overlapping holes and the mosaic then skip this
                    // pixel.
                    p[3] = 0;
                    ++frame.writes;
                } else if(d < rr + 1.2) {
                    frame.write(p, p[0] * 0.55, p[1] * 0.55, p[2] * 0.58);
                }
            }
        }
    }
}

void mosaic(Frame& frame, const Box& box, std::uint32_t s, double intensity)
{
    std::vector<Center> centers;
    pickCenters(frame.pixels, frame.stride, frame.x, frame.y, frame.w, frame.h, s + 47, 1, 3, centers);
    if(centers.empty())
        return;
    const Center c = centers.front();
    const int n = static_cast<int>(6 * intensity + 6);
    const int half = n / 2;
    // Clamping at the top or left slides the patch inwards at full size, while the bottom and
    // right cut it short. With n = 9 and c.y = 10, rows 6 to 14 are covered.
    const int ra = std::max(c.y - half, box.minY), rb = std::min(n + ra - 1, box.maxY);
    const int ca = std::max(c.x - half, box.minX), cb = std::min(n + ca - 1, box.maxX);
    if(ra > rb || ca > cb)
        return;
    const int shift = static_cast<int>(10 * intensity + 6);
    for(int top = ra, cr = 0; top <= rb; top += 3, ++cr) {
        for(int left = ca, cc = 0; left <= cb; left += 3, ++cc) {
            const int bottom = std::min(top + 2, rb), right = std::min(left + 2, cb);
            int sum[3] = {0, 0, 0}, count = 0;
            for(int i = top; i <= bottom; ++i)
                for(int j = left; j <= right; ++j)
                    if(const std::uint8_t* p = frame.at(j, i); Frame::opaque(p)) {
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                        ++count;
                    }
            if(count == 0)
                continue;
            // Neighbouring cells alternate like a checkerboard: even ones lose red and gain blue,
            // odd ones the reverse. Green keeps its average.
            const int delta = (cc + cr) % 2 == 0 ? -shift : shift;
            const int r = quantise(sum[0] / count + delta), g = quantise(sum[1] / count),
                      b = quantise(sum[2] / count - delta);
            // Writing only opaque pixels keeps holes and the item's outline intact.
            for(int i = top; i <= bottom; ++i)
                for(int j = left; j <= right; ++j)
                    if(std::uint8_t* p = frame.at(j, i); Frame::opaque(p))
                        frame.write(p, r, g, b);
        }
    }
}

} // namespace

void applyDecor(Frame& frame, std::uint32_t s, double intensity)
{
    // Starts inverted, so the first opaque pixel sets all four bounds.
    Box box{frame.w, -1, frame.h, -1};
    int opaque = 0;
    for(int i = 0; i < frame.h; ++i)
        for(int j = 0; j < frame.w; ++j)
            if(Frame::opaque(frame.at(j, i))) {
                box.minX = std::min(box.minX, j);
                box.maxX = std::max(box.maxX, j);
                box.minY = std::min(box.minY, i);
                box.maxY = std::max(box.maxY, i);
                ++opaque;
            }
    if(opaque <= 15)
        return;
    const int bw = box.maxX - box.minX + 1, bh = box.maxY - box.minY + 1;
    double roll[7];
    for(int k = 1; k <= 6; ++k)
        roll[k] = unit(s ^ (static_cast<std::uint32_t>(k) * KX));
    // At intensity 0.5 the chances are 77.5% for the stain, 42.5% for the web, 50% for holes and
    // 22.5% for the mosaic; small boxes rule out web and mosaic.
    const bool stainWanted = 0.45 * intensity + 0.55 > roll[1];
    const bool web = 0.35 * intensity + 0.25 > roll[2] && bw > 9 && bh > 9;
    const bool punch = 0.4 * intensity + 0.3 > roll[3];
    const bool cells = 0.25 * intensity + 0.1 > roll[4] && bw > 7 && bh > 7;
    const int holeCount = 1 + (intensity > roll[6] ? 1 : 0) + (intensity > 0.7 ? 1 : 0);

    // The stain is also the fallback, so a frame that passed the size check always gets at least
    // one look.
    if(stainWanted || !(web || punch || cells))
        stain(frame, s, intensity);
    if(web)
        cornerWeb(frame, box, s, intensity, roll[5] < 0.5);
    if(punch)
        holes(frame, s, intensity, holeCount);
    if(cells)
        mosaic(frame, box, s, intensity);
}

} // namespace MaterialCorruption
