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
// Within these distances a spot is full whatever its noise: they lie below the lowest lower edge of its step
// (the edge's threshold with a noise of 0, less the half width of the step).
constexpr double SpotCore = 0.67;
constexpr double PoolCore = 0.59;
constexpr double BlobCore = 0.61;

// A distance is the square root of a sum of squares q, divided by a scale, compared with fixed radii. With q
// beyond squareAbove the rounded distance is certainly above the radius, with q within squareBelow certainly
// below it: the margin is many orders of magnitude wider than the rounding of the root and the division, so the
// two are only taken for sums near a radius.
constexpr double RadiusMargin = 1e-9;
double squareAbove(double radius, double scale)
{
    const double r = radius * scale;
    return (r * r) * (1.0 + RadiusMargin);
}
double squareBelow(double radius, double scale)
{
    const double r = radius * scale;
    return (r * r) * (1.0 - RadiusMargin);
}

// Noise coordinates along a row or a column: the same values the filters compute per pixel, taken once.
std::vector<double> coordinates(int count, double (*at)(int))
{
    std::vector<double> values(static_cast<std::size_t>(std::max(count, 0)));
    for(int k = 0; k < count; ++k)
        values[static_cast<std::size_t>(k)] = at(k);
    return values;
}

// The columns first..last of a row (empty when last < first).
struct Span {
    int first = 0;
    int last = -1;
};
// The columns of a w-pixel row around column cx that can hold a sum rowTerm + (dx · dx) · scale up to limit:
// every column outside lies at least a column beyond where the sum reaches the limit, so its sum is more than
// the scale above the limit, far beyond any rounding.
Span discSpan(int cx, double rowTerm, double scale, double limit, int w)
{
    if(rowTerm > limit)
        return {};
    const int half = static_cast<int>(std::sqrt((limit - rowTerm) / scale)) + 2;
    return {std::max(cx - half, 0), std::min(cx + half, w - 1)};
}

bool isWaterColour(int r, int g, int b)
{
    return b > 1.12 * r + 5 && g > 1.04 * r && b > 0.86 * g && std::max(g, b) - r > 15;
}

#if defined(__SSE2__)
// Two neighbouring pixels, a register per channel. Every operation rounds each lane exactly as the same operation
// of Channels on that pixel alone, so a pair gives the bytes of its two pixels taken one by one.
struct PixelPair {
    __m128d r;
    __m128d g;
    __m128d b;

    static PixelPair of(double r, double g, double b) { return {_mm_set1_pd(r), _mm_set1_pd(g), _mm_set1_pd(b)}; }
    // The pixels at p and p + 4.
    static PixelPair load(const std::uint8_t* p)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        const __m128i first = _mm_unpacklo_epi16(v, zero), second = _mm_unpackhi_epi16(v, zero);
        const __m128i rg = _mm_unpacklo_epi32(first, second), ba = _mm_unpackhi_epi32(first, second);
        return {_mm_cvtepi32_pd(rg), _mm_cvtepi32_pd(_mm_srli_si128(rg, 8)), _mm_cvtepi32_pd(ba)};
    }
    friend PixelPair operator+(const PixelPair& x, const PixelPair& y)
    {
        return {_mm_add_pd(x.r, y.r), _mm_add_pd(x.g, y.g), _mm_add_pd(x.b, y.b)};
    }
    friend PixelPair operator-(const PixelPair& x, const PixelPair& y)
    {
        return {_mm_sub_pd(x.r, y.r), _mm_sub_pd(x.g, y.g), _mm_sub_pd(x.b, y.b)};
    }
    // Each pixel's channels times that pixel's lane of k.
    friend PixelPair operator*(const PixelPair& x, __m128d k)
    {
        return {_mm_mul_pd(x.r, k), _mm_mul_pd(x.g, k), _mm_mul_pd(x.b, k)};
    }
    // (0.2126 r + 0.7152 g) + 0.0722 b of each pixel.
    __m128d luminance() const
    {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(r, _mm_set1_pd(0.2126)), _mm_mul_pd(g, _mm_set1_pd(0.7152))),
                          _mm_mul_pd(b, _mm_set1_pd(0.0722)));
    }
    // The quantised bytes of each pixel as red | green << 8 | blue << 16, the first pixel's in the low lane.
    __m128i bytes() const
    {
        const __m128d zero = _mm_setzero_pd(), half = _mm_set1_pd(0.5), top = _mm_set1_pd(255.0);
        const auto channel = [&](__m128d v) {
            return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_add_pd(v, half), zero), top));
        };
        return _mm_or_si128(_mm_or_si128(channel(r), _mm_slli_epi32(channel(g), 8)), _mm_slli_epi32(channel(b), 16));
    }
    static std::uint32_t first(__m128i words) { return static_cast<std::uint32_t>(_mm_cvtsi128_si32(words)); }
    static std::uint32_t second(__m128i words)
    {
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(words, 4)));
    }
};

#endif

// Walls, ground and composite looks first turn a colour colder and greyer, then darken it towards a near-black
// teal by e.
class ColdDarkening {
public:
    explicit ColdDarkening(double intensity) : m_cold(intensity * 0.12) {}

    void apply(Frame& frame, std::uint8_t* p, double e) const
    {
        const Channels colour = Channels::pixel(p);
        const double lum = colour.luminance();
        const Channels cool = (m_coldTone * lum - colour) * m_cold + colour;
        // Blending by 0 keeps each channel as it is: (t - c) · 0 + c is c.
        if(e == 0.0)
            frame.write(p, cool);
        else
            frame.write(p, ((m_darkTone * lum + m_darkBase) - cool) * e + cool);
    }

    // Darkens every opaque pixel of a w-pixel row by its e(j), asked for in column order and only for opaque
    // pixels.
    template <typename Darkness> void applyRow(Frame& frame, std::uint8_t* row, int w, Darkness e) const
    {
        int j = 0;
#if defined(__SSE2__)
        // Two pixels at a time. Blending by 0 keeps the cold colour here as well: (t - c) · 0 + c is c.
        const PixelPair coldTone = PixelPair::of(0.73, 0.88, 0.97), darkTone = PixelPair::of(0.035, 0.05, 0.07);
        const PixelPair darkBase = PixelPair::of(4.0, 8.0, 14.0);
        const __m128d cold = _mm_set1_pd(m_cold);
        for(; j + 1 < w; j += 2) {
            std::uint8_t* p = row + 4 * j;
            const bool first = Frame::opaque(p), second = Frame::opaque(p + 4);
            if(!first && !second)
                continue;
            const double e0 = first ? e(j) : 0.0;
            const double e1 = second ? e(j + 1) : 0.0;
            const PixelPair colour = PixelPair::load(p);
            const __m128d lum = colour.luminance();
            const PixelPair cool = (coldTone * lum - colour) * cold + colour;
            const __m128i words = (((darkTone * lum + darkBase) - cool) * _mm_set_pd(e1, e0) + cool).bytes();
            if(first)
                frame.store(p, PixelPair::first(words));
            if(second)
                frame.store(p + 4, PixelPair::second(words));
        }
#endif
        for(; j < w; ++j) {
            std::uint8_t* p = row + 4 * j;
            if(Frame::opaque(p))
                apply(frame, p, e(j));
        }
    }

private:
    double m_cold;
    Channels m_coldTone = Channels::of(0.73, 0.88, 0.97);
    Channels m_darkTone = Channels::of(0.035, 0.05, 0.07);
    Channels m_darkBase = Channels::of(4.0, 8.0, 14.0);
};

void tint(Frame& frame, std::uint8_t tintByte)
{
    const Channels tone = Channels::of(0.86, 0.96, 1.04);
    const double t = tintByte / 255.0;
    const double kt = 0.55 * t;
    const double dk = 1.0 - 0.3 * t;
    const auto one = [&](std::uint8_t* p) {
        if(!Frame::opaque(p))
            return;
        const Channels colour = Channels::pixel(p);
        frame.write(p, ((tone * colour.luminance() - colour) * kt + colour) * dk);
    };
#if defined(__SSE2__)
    const PixelPair tones = PixelPair::of(0.86, 0.96, 1.04);
    const __m128d kts = _mm_set1_pd(kt), dks = _mm_set1_pd(dk);
#endif
    for(int i = 0; i < frame.h; ++i) {
        std::uint8_t* row = frame.row(i);
        int j = 0;
#if defined(__SSE2__)
        for(; j + 1 < frame.w; j += 2) {
            std::uint8_t* p = row + 4 * j;
            const bool first = Frame::opaque(p), second = Frame::opaque(p + 4);
            if(!first && !second)
                continue;
            const PixelPair colour = PixelPair::load(p);
            const __m128i words = (((tones * colour.luminance() - colour) * kts + colour) * dks).bytes();
            if(first)
                frame.store(p, PixelPair::first(words));
            if(second)
                frame.store(p + 4, PixelPair::second(words));
        }
#endif
        for(; j < frame.w; ++j)
            one(row + 4 * j);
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
    // The columns j of a w-pixel row whose column origin + j the drip may cover: a column beyond them is more
    // than a pixel further from the drip than the outer edge, where the cover is exactly 0.
    Span span(double width, int origin, int w) const
    {
        const double edge = width + 0.4;
        const double first = std::floor(x + sway - edge) - 1 - origin, last = std::ceil(x + sway + edge) + 1 - origin;
        if(last < 0 || first > w - 1)
            return {};
        return {static_cast<int>(std::max(first, 0.0)), static_cast<int>(std::min(last, w - 1.0))};
    }
};

// The shimmer of water over a frame of at most WaveSize × WaveSize pixels, by row and column: a wave of the
// position alone, the same for every frame, so it is taken once for all of them.
constexpr int WaveSize = 64;
double waveAt(int i, int j)
{
    const double phase = std::sin((i * TwoPi) * 0.03125) * 0.6;
    return std::sin((j * 0.03125 + i * 0.03125) * TwoPi + phase) * 0.5 + 0.5;
}
const std::vector<double>& waveTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> values(WaveSize * WaveSize);
        for(int i = 0; i < WaveSize; ++i)
            for(int j = 0; j < WaveSize; ++j)
                values[static_cast<std::size_t>(i * WaveSize + j)] = waveAt(i, j);
        return values;
    }();
    return table;
}

// The brightness weight base^2.2 of water, bracketed without the power: the power is convex, so on each of the
// PowerSteps equal steps of [0, 1] it lies under the chord through its ends and at most h²/8 · max f'' =
// 2^-23 · 2.64 < 3.2e-7 below it. PowerSlack adds a margin far above the rounding of the chord and of the power
// itself.
constexpr int PowerSteps = 1024;
constexpr double PowerGap = 3.2e-7;
constexpr double PowerSlack = 1e-12;
const std::vector<double>& powerTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> values(PowerSteps + 1);
        for(int k = 0; k <= PowerSteps; ++k)
            values[static_cast<std::size_t>(k)] = std::pow(k / static_cast<double>(PowerSteps), 2.2);
        return values;
    }();
    return table;
}

void waterPass(Frame& frame, bool shore, double intensity)
{
    const double a = 0.48 * intensity + 0.5;
    const std::vector<double>& waves = waveTable();
    const std::vector<double>& powers = powerTable();
    const Channels tone = Channels::of(0.028, 0.065, 0.1), toneBase = Channels::of(3.0, 7.0, 12.0);
    // 43 - 25 s is 43 + (-25) s to the last bit.
    const Channels wave = Channels::of(18, -25, 24), waveBase = Channels::of(12, 43, 39);
    const auto filtered = [&](const std::uint8_t* p) {
        return Frame::opaque(p) && (!shore || isWaterColour(p[0], p[1], p[2]));
    };
    // The weight base^2.2 lies within [low, high]: the chord of its step of the table, less its gap below.
    const auto bracket = [&](double base, double& low, double& high) {
        const double step = base * PowerSteps;
        const int k = static_cast<int>(step);
        const double lower = powers[static_cast<std::size_t>(k)];
        const double chord = (powers[static_cast<std::size_t>(k) + 1] - lower) * (step - k) + lower;
        low = chord - (PowerGap + PowerSlack);
        high = chord + PowerSlack;
    };
    // The shimmer of each column of the current row.
    std::vector<double> rowWaves(static_cast<std::size_t>(std::max(frame.w, 0)));
    for(int i = 0; i < frame.h; ++i) {
        std::uint8_t* row = frame.row(i);
        // Rows of frames within the table read it in place.
        const double* shimmerRow = rowWaves.data();
        if(i < WaveSize && frame.w <= WaveSize) {
            shimmerRow = &waves[static_cast<std::size_t>(i * WaveSize)];
        } else {
            const double phase = std::sin((i * TwoPi) * 0.03125) * 0.6;
            for(int j = 0; j < frame.w; ++j)
                rowWaves[static_cast<std::size_t>(j)] =
                    i < WaveSize && j < WaveSize ? waves[static_cast<std::size_t>(i * WaveSize + j)]
                                                 : std::sin((j * 0.03125 + i * 0.03125) * TwoPi + phase) * 0.5 + 0.5;
        }
        const auto one = [&](int j) {
            std::uint8_t* p = row + 4 * j;
            if(!filtered(p))
                return;
            const Channels colour = Channels::pixel(p);
            const double lum = colour.luminance();
            const double base = std::max(std::min((lum - 40.0) / 85.0, 1.0), 0.0);
            const double s = shimmerRow[j];
            const Channels shade = tone * lum + toneBase, factor = wave * s + waveBase;
            // Every step after the weight rises with it (its factor and a are positive, and rounding keeps
            // order), so bounds on the weight bound the colour.
            const auto colourAt = [&](double weight) { return ((shade + factor * weight) - colour) * a + colour; };
            double weight = base;
            if(base != 0.0 && base != 1.0) {
                // Both bounds of the weight give the same bytes on most pixels, and then so does the weight.
                double low = 0, high = 0;
                bracket(base, low, high);
                const std::uint32_t lowBytes = colourAt(low).bytes();
                if(lowBytes == colourAt(high).bytes()) {
                    frame.store(p, lowBytes);
                    return;
                }
                weight = std::pow(base, 2.2);
            }
            frame.write(p, colourAt(weight));
        };
        int j = 0;
#if defined(__SSE2__)
        // Two pixels at a time, with the very operations of one: a pair whose bounds disagree on a pixel takes
        // that pixel again alone.
        const PixelPair tones = PixelPair::of(0.028, 0.065, 0.1), toneBases = PixelPair::of(3.0, 7.0, 12.0);
        const PixelPair shimmer = PixelPair::of(18, -25, 24), shimmerBase = PixelPair::of(12, 43, 39);
        const __m128d as = _mm_set1_pd(a);
        for(; j + 1 < frame.w; j += 2) {
            std::uint8_t* p = row + 4 * j;
            const bool first = filtered(p), second = filtered(p + 4);
            if(!first && !second)
                continue;
            const PixelPair colour = PixelPair::load(p);
            const __m128d lum = colour.luminance();
            const __m128d base = _mm_max_pd(
                _mm_min_pd(_mm_div_pd(_mm_sub_pd(lum, _mm_set1_pd(40.0)), _mm_set1_pd(85.0)), _mm_set1_pd(1.0)),
                _mm_setzero_pd());
            const __m128d s = _mm_loadu_pd(shimmerRow + j);
            const PixelPair shade = tones * lum + toneBases, factor = shimmer * s + shimmerBase;
            const auto bytesAt = [&](__m128d weight) {
                return (((shade + factor * weight) - colour) * as + colour).bytes();
            };
            const __m128d step = _mm_mul_pd(base, _mm_set1_pd(PowerSteps));
            const __m128i steps = _mm_cvttpd_epi32(step);
            // A weight of 1 would read past the table: its lane is replaced below, so any step will do.
            const auto entry = [&](int k) { return static_cast<std::size_t>(std::min(k, PowerSteps - 1)); };
            const std::size_t k0 = entry(_mm_cvtsi128_si32(steps)),
                              k1 = entry(_mm_cvtsi128_si32(_mm_srli_si128(steps, 4)));
            const __m128d lower = _mm_set_pd(powers[k1], powers[k0]),
                          upper = _mm_set_pd(powers[k1 + 1], powers[k0 + 1]);
            const __m128d chord =
                _mm_add_pd(_mm_mul_pd(_mm_sub_pd(upper, lower), _mm_sub_pd(step, _mm_cvtepi32_pd(steps))), lower);
            // A weight of exactly 0 or 1 is its own power, so both its bounds are itself.
            const __m128d exact = _mm_or_pd(_mm_cmpeq_pd(base, _mm_setzero_pd()), _mm_cmpeq_pd(base, _mm_set1_pd(1.0)));
            const auto orExact = [&](__m128d bound) {
                return _mm_or_pd(_mm_and_pd(exact, base), _mm_andnot_pd(exact, bound));
            };
            const __m128d lows = orExact(_mm_sub_pd(chord, _mm_set1_pd(PowerGap + PowerSlack)));
            const __m128d highs = orExact(_mm_add_pd(chord, _mm_set1_pd(PowerSlack)));
            const __m128i low = bytesAt(lows), high = bytesAt(highs);
            if(first) {
                if(PixelPair::first(low) == PixelPair::first(high))
                    frame.store(p, PixelPair::first(low));
                else
                    one(j);
            }
            if(second) {
                if(PixelPair::second(low) == PixelPair::second(high))
                    frame.store(p + 4, PixelPair::second(low));
                else
                    one(j + 1);
            }
        }
#endif
        for(; j < frame.w; ++j)
            one(j);
    }
}

void wallPass(Frame& frame, std::uint32_t s, double intensity)
{
    const ColdDarkening darken(intensity);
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
    const double beyond = squareAbove(SpotReach, reach), within = squareBelow(SpotCore, reach);
    const std::vector<double> columns = coordinates(frame.w, [](int j) { return j / 3.0; });
    // Per row, the darkness of every column: the largest weighted part of any spot's disc or drips. Each only
    // touches the columns it can reach, and everywhere else its part is exactly 0. All parts are positive and
    // weighing keeps their order, so neither the order they are taken in nor weighing each apart changes it.
    std::vector<double> acc(static_cast<std::size_t>(frame.w));
    for(int i = 0; i < frame.h; ++i) {
        for(std::size_t c = 0; c < centers.size(); ++c)
            for(Drip& drip : drips[c])
                drip.setRow(i - centers[c].y, 0.1 * reach, 0.5, 0.7);
        std::uint8_t* row = frame.row(i);
        const double noiseRow = i / 3.0;
        std::fill(acc.begin(), acc.end(), 0.0);
        for(std::size_t c = 0; c < centers.size(); ++c) {
            const double weight = c == 0 ? 1.0 : secondWeight;
            const double dy = i - centers[c].y;
            const double rowTerm = (dy * dy) * 0.82;
            const Span disc = discSpan(centers[c].x, rowTerm, 1.0, beyond, frame.w);
            for(int j = disc.first; j <= disc.last; ++j) {
                if(!Frame::opaque(row + 4 * j))
                    continue;
                const double dx = j - centers[c].x;
                const double q = rowTerm + dx * dx;
                double spot = 0.0;
                if(q <= within) {
                    spot = 1.0;
                } else if(q <= beyond) {
                    const double dist = std::sqrt(q) / reach;
                    if(dist <= SpotReach) {
                        const double thr = 0.35 * spots[c].at(columns[static_cast<std::size_t>(j)], noiseRow) + 0.76;
                        spot = 1.0 - smooth(thr - 0.08, thr + 0.08, dist);
                    }
                }
                double& value = acc[static_cast<std::size_t>(j)];
                value = std::max(spot * weight, value);
            }
            for(const Drip& drip : drips[c]) {
                if(!drip.active)
                    continue;
                const Span reached = drip.span(dripWidth, 0, frame.w);
                for(int j = reached.first; j <= reached.last; ++j) {
                    double& value = acc[static_cast<std::size_t>(j)];
                    value = std::max(drip.cover(j, dripWidth) * weight, value);
                }
            }
        }
        darken.applyRow(frame, row, frame.w,
                        [&](int j) { return std::max(std::min(acc[static_cast<std::size_t>(j)] * 0.96, 0.96), 0.0); });
    }
}

void groundPass(Frame& frame, std::uint32_t s, std::uint8_t variant, double intensity)
{
    const ColdDarkening darken(intensity);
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
    const double beyond = squareAbove(PoolReach, rp), within = squareBelow(PoolCore, rp);
    const std::vector<double> columns = coordinates(frame.w, [](int j) { return j / 2.5; });
    // Per row, the largest pool step of every column; a pool only reaches the columns of its disc.
    std::vector<double> acc(static_cast<std::size_t>(frame.w));
    for(int i = 0; i < frame.h; ++i) {
        std::uint8_t* row = frame.row(i);
        const double noiseRow = i / 2.5;
        std::fill(acc.begin(), acc.end(), 0.0);
        for(std::size_t c = 0; c < centers.size(); ++c) {
            const double dy = i - centers[c].y;
            const double rowTerm = dy * dy;
            const double weight = c == 0 ? 1.0 : laterWeight;
            const Span disc = discSpan(centers[c].x, rowTerm, 0.9, beyond, frame.w);
            for(int j = disc.first; j <= disc.last; ++j) {
                if(!Frame::opaque(row + 4 * j))
                    continue;
                const double dx = j - centers[c].x;
                const double q = (dx * dx) * 0.9 + rowTerm;
                if(q > beyond)
                    continue;
                double step = 0.0;
                if(q > within) {
                    const double dist = std::sqrt(q) / rp;
                    if(dist > PoolReach)
                        continue;
                    const double thr = 0.7 + 0.42 * pools[c].at(columns[static_cast<std::size_t>(j)], noiseRow);
                    step = smooth(thr - 0.1, thr + 0.1, dist);
                }
                double& value = acc[static_cast<std::size_t>(j)];
                value = std::max((1.0 - step) * weight, value);
            }
        }
        darken.applyRow(frame, row, frame.w, [&](int j) {
            double e = 0;
            if(!centers.empty()) {
                const double value = acc[static_cast<std::size_t>(j)];
                // Away from every pool the depth noise is multiplied by 0.
                if(value > 0.0)
                    e = (0.22 * depth.at(j * 0.25, i * 0.25) + 0.78) * value;
                const int edge = std::min(std::min(j, frame.w - 1 - j), std::min(i, frame.h - 1 - i));
                e = std::max(std::min((smooth(0, 3, edge) * e) * 0.92, 0.92), 0.0);
            }
            return e;
        });
    }
}

// One 64 × 64 pattern over a 2 × 2 block of tiles; the variant's low bits place this frame in the block.
void compositePass(Frame& frame, std::uint32_t seed, std::uint8_t variant, bool wall, double intensity)
{
    const ColdDarkening darken(intensity);
    const std::uint32_t s4 = seed + static_cast<std::uint32_t>((variant >> 2) - 1) * 0x85EBCA6Bu;
    const std::uint32_t h4 = s4 + 0x27D4EB2Fu;
    const int blobs = intensity >= 0.5 ? 3 : 2;
    struct Blob {
        int x, y;
        double radius;
        double beyond, within;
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
        blob[m].beyond = squareAbove(PoolReach, blob[m].radius);
        blob[m].within = squareBelow(BlobCore, blob[m].radius);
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
    std::vector<double> shadeColumns(static_cast<std::size_t>(std::max(frame.w, 0)));
    for(int j = 0; j < frame.w; ++j)
        shadeColumns[static_cast<std::size_t>(j)] = (x0 + j) / 5.0;
    // Per row, the largest blob or drip cover of every column; each reaches only the columns of its disc or its
    // drip, and all covers are positive, so their order does not matter.
    std::vector<double> masks(static_cast<std::size_t>(std::max(frame.w, 0)));
    for(int i = 0; i < frame.h; ++i) {
        const int by = y0 + i;
        if(wall)
            for(int m = 0; m < blobs; ++m)
                for(Drip& drip : blob[m].drips)
                    drip.setRow(by - blob[m].y, 0.1 * blob[m].radius, 0.45, 0.8);
        std::uint8_t* row = frame.row(i);
        const double shadeRow = by / 5.0;
        std::fill(masks.begin(), masks.end(), 0.0);
        for(int m = 0; m < blobs; ++m) {
            const double dy = by - blob[m].y;
            const double rowTerm = dy * dy;
            const Span disc = discSpan(blob[m].x - x0, rowTerm, 0.95, blob[m].beyond, frame.w);
            for(int j = disc.first; j <= disc.last; ++j) {
                if(!Frame::opaque(row + 4 * j))
                    continue;
                const int bx = x0 + j;
                const double dx = bx - blob[m].x;
                const double q = (dx * dx) * 0.95 + rowTerm;
                double s = 0.0;
                if(q <= blob[m].within) {
                    s = 1.0;
                } else if(q <= blob[m].beyond) {
                    const double dist = std::sqrt(q) / blob[m].radius;
                    if(dist <= PoolReach) {
                        const double thr = 0.38 * blob[m].edge.at(bx * 0.25, by * 0.25) + 0.72;
                        s = 1.0 - smooth(thr - 0.1, thr + 0.1, dist);
                    }
                }
                double& mask = masks[static_cast<std::size_t>(j)];
                mask = std::max(s, mask);
            }
            if(!wall)
                continue;
            for(const Drip& drip : blob[m].drips) {
                if(!drip.active)
                    continue;
                const Span reached = drip.span(dripWidth, x0, frame.w);
                for(int j = reached.first; j <= reached.last; ++j) {
                    double& mask = masks[static_cast<std::size_t>(j)];
                    mask = std::max(drip.cover(x0 + j, dripWidth), mask);
                }
            }
        }
        darken.applyRow(frame, row, frame.w, [&](int j) {
            const int bx = x0 + j;
            const double mask = masks[static_cast<std::size_t>(j)];
            double e =
                mask > 0.0 ? (0.2 * shade.at(shadeColumns[static_cast<std::size_t>(j)], shadeRow) + 0.8) * mask : 0.0;
            if(!wall)
                e = e * smooth(0, 6, std::min(std::min(bx, 63 - bx), std::min(by, 63 - by)));
            return std::max(std::min(e * 0.94, 0.94), 0.0);
        });
    }
}

} // namespace

void NoiseField::enter(int ix, int iy)
{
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
