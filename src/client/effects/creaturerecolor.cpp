/*
 * Recolours RGBA pixels, either colour by colour through a map or by brightness through a ramp of
 * five colours. For a map, analyze sorts the pixels of the frames into hue and grey classes and
 * joins neighbouring hues into groups; compile takes that analysis, chosen group colours and
 * single overrides and works out which colour becomes which; apply writes the map, or a ColorTable
 * built from it, into pixels. The ramps need no analysis and can be limited to a part picked by
 * noise. The same alpha and brightness limits hold in analysis and writing, and alpha is never
 * changed.
 */
#include <client/effects/creaturerecolor.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <type_traits>

namespace {

struct HSV {
    double h = 0;
    double s = 0;
    double v = 0;
};

const std::array<const char*, 12> HueKeys = {"h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9", "h10", "h11"};
const std::array<const char*, 3> NeutralKeys = {"n0", "n1", "n2"};
// Largest hue distance, in turns, at which two hue classes merge, by detail 1..5.
constexpr std::array<double, 6> Thresholds = {0.0, 0.22, 0.15, 0.09, 0.05, 0.02};
constexpr char HexDigits[] = "0123456789abcdef";

constexpr double Pi = 3.141592653589793;
constexpr double TwoPi = 6.283185307179586;
// Below this saturation a pixel is grey and its hue means nothing.
constexpr double NeutralSaturation = 0.14;
constexpr std::size_t GroupColorLimit = 160;
constexpr std::size_t KeptLimit = 64;
constexpr std::size_t MinimumKept = 16;
constexpr double KeptShare = 0.00005;
constexpr double MergeSaturation = 0.35;
constexpr double MergeValue = 0.42;

// Pixels too transparent or too dark (the black outline) are neither counted nor changed.
constexpr std::uint8_t MinimumAlpha = 12;
constexpr std::uint8_t MinimumChannel = 18;

// Has to use the same limits as classify: a pixel the analysis left out must not be changed when
// colours are written.
inline bool eligible(const std::uint8_t* pixel)
{
    return pixel[3] >= MinimumAlpha && std::max(std::max(pixel[0], pixel[1]), pixel[2]) >= MinimumChannel;
}

std::uint32_t colorOf(const std::uint8_t* pixel)
{
    return static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2];
}

// The hue, in turns, comes from which channel is largest and how the other two compare. Pure green
// has max = g and rc = bc = 1, so h = 2 + 1 - 1 = 2, which is a third of a turn.
HSV rgbToHSV(std::uint32_t color)
{
    const double r = ((color >> 16) & 0xFF) / 255.0;
    const double g = ((color >> 8) & 0xFF) / 255.0;
    const double b = (color & 0xFF) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    if(max == min)
        return {0, 0, max};
    const double d = max - min;
    const double rc = (max - r) / d;
    const double gc = (max - g) / d;
    const double bc = (max - b) / d;
    double h;
    if(r == max)
        h = bc - gc;
    else if(g == max)
        h = 2.0 + rc - bc;
    else
        h = 4.0 + gc - rc;
    h = std::fmod(h / 6.0, 1.0);
    if(h < 0)
        h += 1.0;
    return {h, d / max, max};
}

// Names the class of a colour, or gives an empty string for a pixel that does not count. analyze
// and compile both go through here, so a palette colour finds the same class again.
std::string classify(std::uint32_t color, std::uint8_t alpha)
{
    if(alpha < MinimumAlpha)
        return {};
    if(std::max({(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF}) < MinimumChannel)
        return {};
    const HSV hsv = rgbToHSV(color);
    // Full brightness gives 3 * 1 = 3, one past the last key, hence the cap at 2.
    if(hsv.s < NeutralSaturation)
        return NeutralKeys[std::min(static_cast<int>(3 * hsv.v), 2)];
    // The remainder brings a hue rounded up to a full turn back to h0.
    return HueKeys[static_cast<std::size_t>(static_cast<int>(12 * hsv.h) % 12)];
}

std::uint8_t channel(double value)
{
    const double scaled = std::round(255.0 * value);
    if(scaled >= 255.0)
        return 255;
    if(scaled <= 0.0)
        return 0;
    return static_cast<std::uint8_t>(scaled);
}

std::uint32_t hsvToRGB(const HSV& hsv)
{
    if(hsv.s == 0) {
        const double grey = std::clamp(std::round(255.0 * hsv.v), 0.0, 255.0);
        return static_cast<std::uint32_t>(grey) * 0x010101u;
    }
    const double v = hsv.v;
    const double x = 6.0 * hsv.h;
    const double i = std::trunc(x);
    const double f = x - i;
    const double p = (1 - hsv.s) * v;
    const double q = (1 - f * hsv.s) * v;
    const double t = (1 - hsv.s * (1 - f)) * v;
    double r, g, b;
    // The whole part of six times the hue picks the sector of the colour circle, and f is the
    // place within it. The remainder sends a hue of exactly 1 back to the red sector.
    switch(static_cast<long long>(i) % 6) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
    return static_cast<std::uint32_t>(channel(r)) << 16 | static_cast<std::uint32_t>(channel(g)) << 8 | channel(b);
}

// Per class key while analysing.
struct Entry {
    // One key at first; merge appends the keys of the classes it takes in.
    std::vector<std::string> keys;
    std::uint64_t pixelCount = 0;
    std::uint64_t sumR = 0, sumG = 0, sumB = 0;
    double sumS = 0, sumV = 0;
    // Hue is averaged as a direction: hues 0.98 and 0.02 point to 0, where a plain mean would give
    // 0.5.
    double sumCos = 0, sumSin = 0;
    std::uint64_t spriteHits = 0;
    std::map<std::uint32_t, std::uint64_t> colors;
    double hue = 0;
    bool hasHue = false;
    bool neutral = false;
};

// Puts classes seen in more frames first, then those with more pixels. When this is used an entry
// has a single key that no other entry shares, so no two compare equal and the order is the same
// on every run.
bool rankLess(const Entry& a, const Entry& b)
{
    if(a.spriteHits != b.spriteHits)
        return a.spriteHits > b.spriteHits;
    if(a.pixelCount != b.pixelCount)
        return a.pixelCount > b.pixelCount;
    // std::string compares as unsigned bytes, the shorter of equal prefixes first.
    return a.keys.front() < b.keys.front();
}

bool groupRankLess(const Entry& a, const Entry& b)
{
    if(a.spriteHits != b.spriteHits)
        return a.spriteHits > b.spriteHits;
    return a.pixelCount > b.pixelCount;
}

bool colorCountLess(const CreatureRecolor::ColorCount& a, const CreatureRecolor::ColorCount& b)
{
    if(a.pixelCount != b.pixelCount)
        return a.pixelCount > b.pixelCount;
    return a.color < b.color;
}

void computeHue(Entry& entry)
{
    if(entry.sumCos == 0 && entry.sumSin == 0)
        return;
    double hue = std::fmod(std::atan2(entry.sumSin, entry.sumCos) / TwoPi, 1.0);
    if(hue < 0)
        hue += 1.0;
    entry.hue = hue;
    entry.hasHue = true;
}

double mean(double sum, std::uint64_t count)
{
    return sum / static_cast<double>(std::max<std::uint64_t>(count, 1));
}

// Asks whether two classes are close enough in hue, mean saturation and mean value. Hues 0.10 and
// 0.17 lie 0.07 apart: detail 3 allows 0.09 and can join them, detail 4 allows 0.05 and does not.
// The detail has to be 1 to 5, as clampDetail leaves it.
bool mergeable(const Entry& last, const Entry& next, int detail)
{
    if(!last.hasHue || !next.hasHue)
        return false;
    const double dh = std::abs(last.hue - next.hue);
    // Takes the shorter way round the circle: 0.95 and 0.02 are 0.07 apart.
    if(std::min(dh, 1 - dh) > Thresholds[static_cast<std::size_t>(detail)])
        return false;
    if(std::abs(mean(last.sumS, last.pixelCount) - mean(next.sumS, next.pixelCount)) > MergeSaturation)
        return false;
    return std::abs(mean(last.sumV, last.pixelCount) - mean(next.sumV, next.pixelCount)) <= MergeValue;
}

void merge(Entry& into, const Entry& from)
{
    into.keys.insert(into.keys.end(), from.keys.begin(), from.keys.end());
    into.pixelCount += from.pixelCount;
    into.sumR += from.sumR;
    into.sumG += from.sumG;
    into.sumB += from.sumB;
    into.sumS += from.sumS;
    into.sumV += from.sumV;
    into.sumCos += from.sumCos;
    into.sumSin += from.sumSin;
    // A frame that shows both classes would count twice in a sum, so the larger count is taken; it
    // can be less than the true number of frames.
    into.spriteHits = std::max(into.spriteHits, from.spriteHits);
    for(const auto& [color, count] : from.colors)
        into.colors[color] += count;
    // The next class is compared with the hue of the whole group so far, so it has to be renewed
    // after each merge.
    computeHue(into);
}

// The 64-bit FNV-1a hash: a byte goes in by xor before the multiplication, and the product wraps
// at 64 bits.
struct Fnv64 {
    std::uint64_t hash = 0xcbf29ce484222325ull;

    void byte(std::uint8_t b)
    {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    void bytes(const std::uint8_t* data, std::size_t size)
    {
        for(std::size_t i = 0; i < size; ++i)
            byte(data[i]);
    }
    // Feeds the value lowest byte first, so the hash does not depend on the machine's byte order.
    void littleEndian(std::uint64_t value, int width)
    {
        for(int i = 0; i < width; ++i)
            byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
};

std::string fingerprintOf(const std::vector<std::vector<std::uint8_t>>& frames, int detail)
{
    static constexpr char Tag[] = "wyn-recolor-f10e-v1";
    Fnv64 fnv;
    // The tag with its terminating zero byte.
    fnv.bytes(reinterpret_cast<const std::uint8_t*>(Tag), sizeof(Tag));
    fnv.littleEndian(static_cast<std::uint32_t>(detail), 4);
    // The frame count and sizes go in ahead of the bytes. Without them, frames of 4 and 8 bytes
    // would hash like frames of 8 and 4 with the same content.
    fnv.littleEndian(frames.size(), 8);
    for(const std::vector<std::uint8_t>& frame : frames) {
        fnv.littleEndian(frame.size(), 8);
        fnv.bytes(frame.data(), frame.size());
    }
    std::string hex(16, '0');
    for(int i = 0; i < 16; ++i)
        hex[static_cast<std::size_t>(15 - i)] = HexDigits[(fnv.hash >> (4 * i)) & 0xF];
    return "f10e-v1-d" + std::to_string(detail) + "-fnv64-" + hex;
}

// Length of the white-space character at position: 1 for ASCII blanks and controls 9..13, 2 or 3 for the
// Unicode spaces, 0 for anything else.
std::size_t spaceLength(std::string_view text, std::size_t position)
{
    if(position >= text.size())
        return 0;
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[position + i]); };
    const std::size_t left = text.size() - position;
    const std::uint8_t b0 = at(0);
    if((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20)
        return 1;
    if(b0 == 0xC2 && left >= 2 && (at(1) == 0x85 || at(1) == 0xA0))
        return 2;
    if(left < 3)
        return 0;
    const std::uint8_t b1 = at(1), b2 = at(2);
    if(b0 == 0xE1 && b1 == 0x9A && b2 == 0x80)
        return 3;
    if(b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
        return 3;
    if(b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F)
        return 3;
    if(b0 == 0xE3 && b1 == 0x80 && b2 == 0x80)
        return 3;
    return 0;
}

std::string trimSpace(const std::string& text)
{
    std::string_view view(text);
    for(std::size_t n; (n = spaceLength(view, 0)) != 0;)
        view.remove_prefix(n);
    for(bool cut = true; cut;) {
        cut = false;
        // Seen from the back, the start of a character is not known, so tails of one, two and
        // three bytes are tried. A tail is cut only if the space found fills it whole, and after a
        // cut the search starts anew.
        for(std::size_t n = 1; n <= 3 && n <= view.size(); ++n) {
            if(spaceLength(view, view.size() - n) == n) {
                view.remove_suffix(n);
                cut = true;
                break;
            }
        }
    }
    return std::string(view);
}

double clampUnit(double x)
{
    return x >= 1.0 ? 1.0 : std::max(x, 0.0);
}

bool applyRampPixel(std::uint8_t* pixel, const CreatureRecolor::LuminanceRamp& ramp)
{
    if(!eligible(pixel))
        return false;
    // The weights add up to 256, so l16 is 256 times the brightness, with 128 added for rounding.
    // White gives 65408 and l = 255.
    const std::uint32_t l16 = 54u * pixel[0] + 183u * pixel[1] + 19u * pixel[2] + 128u;
    const std::uint32_t l = l16 >> 8;
    std::uint32_t lower, upper, base, span, rounding;
    // Brightness up to 191 falls into three segments of 64 steps. For a pixel (100, 100, 100), l =
    // 100, k = 1 and base = 64, so the weights below become t = 36 for colors[2] and w = 28 for
    // colors[1].
    if(l16 <= 0xBFFF) {
        const std::uint32_t k = l16 >> 14;
        lower = ramp.colors[k];
        upper = ramp.colors[k + 1];
        base = 64 * k;
        span = 64;
        rounding = 32;
    } else {
        // The last segment spans 63 steps, so luminance 255 lands exactly on the fifth colour.
        lower = ramp.colors[3];
        upper = ramp.colors[4];
        base = 192;
        span = 63;
        rounding = 31;
    }
    const std::uint32_t t = l - base;
    const std::uint32_t w = base + span - l;
    bool changed = false;
    for(int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const std::uint32_t up = (upper >> shift) & 0xFF;
        const std::uint32_t low = (lower >> shift) & 0xFF;
        const std::uint32_t sum = up * t + low * w + rounding;
        // Constant divisors, so the compiler turns them into multiplications.
        const std::uint32_t m = span == 64 ? sum / 64u : sum / 63u;
        // Blends the ramp value with the old channel by strength / 255, and 127 rounds to nearest.
        // With m = 143, strength 128 and an old value of 100 this is (18304 + 12700 + 127) / 255 =
        // 122.
        const std::uint32_t value = (m * ramp.strength + (255u - ramp.strength) * pixel[c] + 127u) / 255u;
        if(value != pixel[c]) {
            pixel[c] = static_cast<std::uint8_t>(value);
            changed = true;
        }
    }
    return changed;
}

} // namespace

// Zero asks for the default, 3; other values are pulled into 1 to 5, so -2 becomes 1 and 9 becomes
// 5. The result serves as the index into Thresholds.
int CreatureRecolor::clampDetail(int detail)
{
    if(detail == 0)
        return 3;
    return std::clamp(detail, 1, 5);
}

CreatureRecolor::Analysis CreatureRecolor::analyze(const std::vector<std::vector<std::uint8_t>>& frames, int detail)
{
    Analysis result;
    result.detail = clampDetail(detail);
    // Taken with the clamped detail, so 0 and 3 give the same fingerprint for the same frames.
    result.fingerprint = fingerprintOf(frames, result.detail);

    std::map<std::string, Entry> entries;
    std::set<std::uint32_t> palette;
    std::uint64_t total = 0;
    std::set<std::string> frameKeys;
    for(const std::vector<std::uint8_t>& frame : frames) {
        for(std::size_t i = 0; i + 3 < frame.size(); i += 4) {
            const std::uint8_t* pixel = frame.data() + i;
            const std::uint32_t c = colorOf(pixel);
            std::string key = classify(c, pixel[3]);
            if(key.empty())
                continue;
            Entry& entry = entries[key];
            if(entry.keys.empty()) {
                entry.neutral = key.front() == 'n';
                entry.keys.push_back(key);
            }
            const HSV hsv = rgbToHSV(c);
            ++entry.pixelCount;
            entry.sumR += pixel[0];
            entry.sumG += pixel[1];
            entry.sumB += pixel[2];
            entry.sumS += hsv.s;
            entry.sumV += hsv.v;
            // The same limit as in classify, so only hue classes gather a direction and the grey
            // ones stay without a hue.
            if(hsv.s >= NeutralSaturation) {
                const double theta = (hsv.h + hsv.h) * Pi;
                entry.sumCos += std::cos(theta);
                entry.sumSin += std::sin(theta);
            }
            ++entry.colors[c];
            frameKeys.insert(std::move(key));
            palette.insert(c);
            ++total;
        }
        // A class gets one hit per frame, however many pixels it has there. The set is then
        // emptied, or the next frame would count classes it does not contain.
        for(const std::string& key : frameKeys)
            ++entries[key].spriteHits;
        frameKeys.clear();
    }
    result.palette.assign(palette.begin(), palette.end());

    std::vector<Entry> ranked;
    ranked.reserve(entries.size());
    for(auto& [key, entry] : entries)
        ranked.push_back(std::move(entry));
    std::sort(ranked.begin(), ranked.end(), rankLess);

    // Classes under the share come after the others; the order is the tie-break of the stable sorts below.
    const double denominator = static_cast<double>(std::max<std::uint64_t>(total, 1));
    std::vector<Entry> kept;
    std::set<std::string> keptKeys;
    for(const Entry& entry : ranked) {
        if(static_cast<double>(entry.pixelCount) / denominator >= KeptShare) {
            kept.push_back(entry);
            keptKeys.insert(entry.keys.front());
        }
    }
    // There are at most 12 + 3 = 15 classes, fewer than either limit, so every class ends up in
    // kept. The share only moves the rare ones to the back: of 100000 counted pixels a class needs
    // 5 to stay in front.
    const std::size_t limit = std::min(ranked.size(), MinimumKept);
    for(const Entry& entry : ranked) {
        if(kept.size() >= limit)
            break;
        if(!keptKeys.count(entry.keys.front()))
            kept.push_back(entry);
    }
    if(kept.size() > KeptLimit)
        kept.resize(KeptLimit);

    std::vector<Entry> neutral, chromatic;
    for(Entry& entry : kept) {
        computeHue(entry);
        (entry.neutral ? neutral : chromatic).push_back(std::move(entry));
    }
    const auto sortValue = [](const Entry& e) { return e.hasHue ? e.hue : -1.0; };
    std::stable_sort(chromatic.begin(), chromatic.end(),
                     [&](const Entry& a, const Entry& b) { return sortValue(a) < sortValue(b); });

    // Merges chain along ascending hue; the first and last hue never meet across red.
    std::vector<Entry> merged;
    // Only the newest group is compared, so a chain can grow: a class that joins shifts the
    // group's mean, and the next one is measured from there.
    for(Entry& entry : chromatic) {
        if(!merged.empty() && mergeable(merged.back(), entry, result.detail))
            merge(merged.back(), entry);
        else
            merged.push_back(std::move(entry));
    }
    for(Entry& entry : neutral)
        merged.push_back(std::move(entry));
    // This order fixes the group numbers, with g1 seen in the most frames. On a full tie hue
    // groups stay ahead of greys, which were appended after them.
    std::stable_sort(merged.begin(), merged.end(), groupRankLess);

    for(std::size_t i = 0; i < merged.size(); ++i) {
        const Entry& entry = merged[i];
        const double n = static_cast<double>(std::max<std::uint64_t>(entry.pixelCount, 1));
        const auto meanChannel = [n](std::uint64_t sum) {
            return static_cast<std::uint32_t>(std::llround(static_cast<double>(sum) / n)) & 0xFF;
        };
        Group group;
        group.id = "g" + std::to_string(i + 1);
        group.color = meanChannel(entry.sumR) << 16 | meanChannel(entry.sumG) << 8 | meanChannel(entry.sumB);
        group.pixelCount = entry.pixelCount;
        group.spriteHits = entry.spriteHits;
        group.avgS = entry.sumS / n;
        group.avgV = entry.sumV / n;
        for(const auto& [color, count] : entry.colors)
            group.colors.push_back({color, count});
        std::sort(group.colors.begin(), group.colors.end(), colorCountLess);
        // Colours beyond the 160 most frequent lose their membership here but stay in the palette,
        // so compile still maps them, by its second formula.
        if(group.colors.size() > GroupColorLimit)
            group.colors.resize(GroupColorLimit);
        group.keys = entry.keys;
        // compile finds the group of a palette colour through its class key, so the index has to
        // be the final place in groups.
        for(const std::string& key : entry.keys)
            result.keyGroups[key] = i;
        result.groups.push_back(std::move(group));
    }
    return result;
}

// Accepts six digits of either case, with blanks around them and one leading '#'. Other text gives
// the fallback instead of an error, so a caller can pass the colour that means no change.
std::uint32_t CreatureRecolor::parseHexColor(const std::string& text, std::uint32_t fallback)
{
    std::string t = trimSpace(text);
    if(t.empty())
        return fallback;
    if(t.front() == '#')
        t.erase(0, 1);
    if(t.size() != 6)
        return fallback;
    std::uint32_t value = 0;
    for(const char c : t) {
        int digit;
        if(c >= '0' && c <= '9')
            digit = c - '0';
        else if(c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if(c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return fallback;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Lower case with a leading '#', the form compile gives its override keys; the lookup there
// depends on the two matching.
std::string CreatureRecolor::colorToHex(std::uint32_t color)
{
    std::string text = "#000000";
    for(int i = 0; i < 6; ++i)
        text[static_cast<std::size_t>(6 - i)] = HexDigits[(color >> (4 * i)) & 0xF];
    return text;
}

// The map lists only colours that really change. For a palette colour an override decides first,
// then the target of its group.
CreatureRecolor::ColorMap CreatureRecolor::compile(const Analysis& analysis,
                                                   const std::map<std::string, std::string>& groupColors,
                                                   const std::map<std::string, std::string>& colorOverrides)
{
    std::map<std::string, std::uint32_t> overrides;
    for(const auto& [key, value] : colorOverrides) {
        // Keys are brought to the form of colorToHex, so FF8000 and #ff8000 name the same colour.
        std::string n = trimSpace(key);
        for(char& c : n)
            if(c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if(n.empty() || n.front() != '#')
            n.insert(n.begin(), '#');
        if(n.size() != 7)
            continue;
        const std::uint32_t source = parseHexColor(n, 0xFFFFFF);
        const std::uint32_t target = parseHexColor(value, source);
        // An unreadable value falls back to the source and, like a target equal to the source, is
        // not recorded; that colour then follows its group.
        if(target != source)
            overrides[n] = target;
    }

    const std::size_t count = analysis.groups.size();
    std::vector<std::uint32_t> target(count);
    std::vector<HSV> targetHSV(count);
    std::vector<std::set<std::uint32_t>> members(count);
    for(std::size_t i = 0; i < count; ++i) {
        const Group& group = analysis.groups[i];
        const auto pick = groupColors.find(group.id);
        // No choice, or one that cannot be read, leaves the group at its own mean colour, which
        // below means no change.
        target[i] = pick != groupColors.end() ? parseHexColor(pick->second, group.color) : group.color;
        targetHSV[i] = rgbToHSV(target[i]);
        for(const ColorCount& member : group.colors)
            members[i].insert(member.color);
    }

    ColorMap result;
    for(const std::uint32_t c : analysis.palette) {
        const std::string key = classify(c, 255);
        if(key.empty())
            continue;
        const auto found = analysis.keyGroups.find(key);
        if(found == analysis.keyGroups.end() || found->second >= count)
            continue;
        const std::size_t i = static_cast<std::size_t>(found->second);
        const Group& group = analysis.groups[i];
        // An explicit override wins over the group, even when the group keeps its colour.
        if(const auto over = overrides.find(colorToHex(c)); over != overrides.end()) {
            if(over->second != c)
                result[c] = over->second;
            continue;
        }
        if(target[i] == group.color)
            continue;
        const HSV hsv = rgbToHSV(c);
        const HSV& t = targetHSV[i];
        double s, v;
        if(members[i].count(c)) {
            // Scaled by the ratio to the group's average, so shading survives: value 0.4 in a
            // group of average 0.5 with target 0.8 becomes 0.64. Saturation comes 65 percent from
            // such a ratio and 35 percent straight from the target. The floors 0.06 and 0.04 keep
            // a nearly black or grey group from blowing up the quotients.
            v = clampUnit(hsv.v / std::max(group.avgV, 0.06) * t.v);
            s = clampUnit(hsv.s / std::max(group.avgS, 0.04) * t.s * 0.65 + t.s * 0.35);
        } else {
            // Used for colours cut from the group's list; saturation leans on the target, three
            // parts to one.
            v = clampUnit(hsv.v / std::max(group.avgV, 0.08) * t.v);
            s = clampUnit(0.75 * t.s + 0.25 * hsv.s);
        }
        const std::uint32_t rgb = hsvToRGB({t.h, s, v});
        if(rgb != c)
            result[c] = rgb;
    }
    return result;
}

namespace {

// Value noise on cells of cell pixels read along one row: the row's part is taken once, and the corners of a
// cell are read once for all the pixels in it. With the cell known at compile time, as the coverage noise's
// are, the divisions become shifts.
template <typename Cell> class LatticeRow {
public:
    // Members are initialised in the order of their declaration, so m_size has to stay ahead of
    // m_y0, and m_y0 ahead of m_sy, which are computed from them.
    LatticeRow(std::int64_t y, Cell cell, std::uint32_t seed)
        : m_size(static_cast<std::int64_t>(cell)), m_seed(seed), m_y0(floorDiv(y)), m_sy(smooth(y - m_y0 * m_size))
    {
    }

    std::uint32_t at(std::int64_t x)
    {
        const std::int64_t x0 = floorDiv(x);
        // The corners depend on the cell alone. A walk along 16-pixel cells reads them once for 16
        // pixels, and a jump to another cell only costs a new read.
        if(!m_known || x0 != m_x0) {
            m_nw = lattice(x0, m_y0);
            m_ne = lattice(x0 + 1, m_y0);
            m_sw = lattice(x0, m_y0 + 1);
            m_se = lattice(x0 + 1, m_y0 + 1);
            m_x0 = x0;
            m_known = true;
        }
        const std::uint64_t sx = smooth(x - x0 * m_size);
        // The weights add up to 65536, so the result stays within 0 to 65535 like the corners.
        const std::uint64_t top = (m_nw * (65536 - sx) + m_ne * sx + 32768) >> 16;
        const std::uint64_t bottom = (m_sw * (65536 - sx) + m_se * sx + 32768) >> 16;
        return static_cast<std::uint32_t>(((65536 - m_sy) * top + m_sy * bottom + 32768) >> 16);
    }

private:
    std::int64_t floorDiv(std::int64_t v) const
    {
        // C++ division cuts towards zero. Stepping down for negative remainders puts x = -1 with
        // cells of 16 into cell -1 at position 15, so the pattern runs on across zero.
        std::int64_t q = v / m_size;
        if(v % m_size != 0 && v < 0)
            --q;
        return q;
    }
    // The rounded smoothstep 3t² − 2t³ of the position within its cell, in 16.16 fixed point.
    std::uint64_t smooth(std::int64_t f) const
    {
        // The position as a fraction of 65536. In the same scale 98304 is 1.5, so the next line
        // computes 2 * (1.5 - t) * t * t; halfway, t = 32768 gives 32768. The added 1 << 30
        // becomes half a unit once doubled and rounds the shift.
        const std::uint64_t t = static_cast<std::uint64_t>(f) * 65536u / static_cast<std::uint64_t>(m_size);
        return (((98304u - t) * t * t + (1ull << 30)) * 2u) >> 32;
    }
    std::uint64_t lattice(std::int64_t ix, std::int64_t iy) const
    {
        // Hashes the corner's place with the seed, so neighbouring cells get the same value for a
        // corner they share without any table.
        std::uint32_t h =
            static_cast<std::uint32_t>(ix) * 0x9E3779B1u ^ m_seed ^ static_cast<std::uint32_t>(iy) * 0x85EBCA77u;
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        h ^= h >> 16;
        return static_cast<std::uint64_t>(h & 0xFFFF);
    }

    std::int64_t m_size;
    std::uint32_t m_seed;
    std::int64_t m_y0;
    std::uint64_t m_sy;
    bool m_known = false;
    std::int64_t m_x0 = 0;
    std::uint64_t m_nw = 0, m_ne = 0, m_sw = 0, m_se = 0;
};

template <typename Cell> std::uint32_t latticeNoise(std::int64_t x, std::int64_t y, Cell cell, std::uint32_t seed)
{
    return LatticeRow<Cell>(y, cell, seed).at(x);
}

template <int N> using CellOf = std::integral_constant<int, N>;

// The coverage noise's 8-pixel part reads the lattice of a derived seed.
constexpr std::uint32_t CoverageFineSeed = 0xA511E9B3u;

}

namespace {

// find(colour, target) answers whether the colour is a source and its target.
template <typename Find> bool applyPalette(std::uint8_t* pixels, std::size_t count, const Find& find)
{
    bool changed = false;
    // Sprites come in runs of one colour: the last lookup answers the next pixel of the run.
    std::uint32_t lastColor = 0xFFFFFFFF;
    std::uint32_t target = 0;
    bool mapped = false;
    for(std::size_t k = 0; k < count; ++k) {
        std::uint8_t* pixel = pixels + 4 * k;
        if(!eligible(pixel))
            continue;
        const std::uint32_t c = colorOf(pixel);
        // No 24-bit colour equals the starting value of lastColor, so the first counted pixel is
        // looked up.
        if(c != lastColor) {
            lastColor = c;
            mapped = find(c, target);
        }
        if(!mapped || (target & 0xFFFFFF) == c)
            continue;
        pixel[0] = static_cast<std::uint8_t>(target >> 16);
        pixel[1] = static_cast<std::uint8_t>(target >> 8);
        pixel[2] = static_cast<std::uint8_t>(target);
        changed = true;
    }
    return changed;
}

}

CreatureRecolor::ColorTable::ColorTable(const ColorMap& map)
{
    // A power of two, so m_mask can wrap the slot, and at least four times the entries, so a probe
    // always meets an empty slot. Three entries need 12 and get 16 slots with mask 15.
    std::size_t size = 4;
    while(size < 4 * map.size())
        size *= 2;
    m_sources.assign(size, 0);
    m_targets.assign(size, 0);
    m_mask = size - 1;
    for(const auto& [source, target] : map) {
        // Sources beyond 24 bits are never a pixel's colour.
        if(source > 0xFFFFFFu)
            continue;
        std::size_t slot = slotOf(source);
        while(m_sources[slot] != 0)
            slot = (slot + 1) & m_mask;
        // Zero marks an empty slot, so the source is stored plus one; black, 0x000000, becomes 1.
        m_sources[slot] = source + 1;
        m_targets[slot] = target;
    }
}

bool CreatureRecolor::apply(std::uint8_t* pixels, std::size_t count, const ColorMap& map)
{
    return applyPalette(pixels, count, [&map](std::uint32_t color, std::uint32_t& target) {
        const auto found = map.find(color);
        if(found == map.end())
            return false;
        target = found->second;
        return true;
    });
}

bool CreatureRecolor::apply(std::uint8_t* pixels, std::size_t count, const ColorTable& table)
{
    // A lookup in the table costs about what remembering the last one would, so every pixel looks up.
    bool changed = false;
    for(std::size_t k = 0; k < count; ++k) {
        std::uint8_t* pixel = pixels + 4 * k;
        if(!eligible(pixel))
            continue;
        const std::uint32_t c = colorOf(pixel);
        std::uint32_t target;
        if(!table.find(c, target) || (target & 0xFFFFFF) == c)
            continue;
        pixel[0] = static_cast<std::uint8_t>(target >> 16);
        pixel[1] = static_cast<std::uint8_t>(target >> 8);
        pixel[2] = static_cast<std::uint8_t>(target);
        changed = true;
    }
    return changed;
}

bool CreatureRecolor::applyRamp(std::uint8_t* pixels, std::size_t count, const LuminanceRamp& ramp)
{
    // At strength 0 the blend gives back the old channels, so the loop could change nothing.
    if(ramp.strength == 0)
        return false;
    bool changed = false;
    for(std::size_t k = 0; k < count; ++k)
        changed |= applyRampPixel(pixels + 4 * k, ramp);
    return changed;
}

// Applies the ramp where the noise lies below the coverage threshold. The pixels are rows of
// width, and the origin places the block in the noise plane, so blocks cut from one picture fit
// together when given their own offsets.
bool CreatureRecolor::applyRampPartial(std::uint8_t* pixels, std::size_t count, const LuminanceRamp& ramp, int width,
                                       int originX, int originY, std::uint8_t coverage, std::uint32_t seed)
{
    if(coverage == 0 || ramp.strength == 0)
        return false;
    if(coverage >= 100)
        return applyRamp(pixels, count, ramp);
    if(width <= 0 || count == 0)
        return false;
    // Raising the coverage only adds pixels: the noise at a pixel does not depend on it.
    const std::uint32_t threshold = coverage * 65536u / 100u;
    const auto w = static_cast<std::size_t>(width);
    bool changed = false;
    for(std::size_t start = 0; start < count; start += w) {
        // The coverage noise along the row, read as coverageNoise reads it.
        const std::int64_t y = originY + static_cast<std::int64_t>(start / w);
        LatticeRow<CellOf<16>> coarse(y, CellOf<16>(), seed);
        LatticeRow<CellOf<8>> fine(y, CellOf<8>(), seed ^ CoverageFineSeed);
        const std::size_t end = std::min(count, start + w);
        for(std::size_t k = start; k < end; ++k) {
            std::uint8_t* pixel = pixels + 4 * k;
            if(!eligible(pixel))
                continue;
            const std::int64_t x = originX + static_cast<std::int64_t>(k - start);
            // Three parts coarse noise to one part fine, rounded. At coverage 50 the threshold is
            // 32768. Interpolated noise gathers round the middle, so the coverage is a limit on
            // the noise and not an exact share of the pixels.
            if((3 * coarse.at(x) + fine.at(x) + 2) >> 2 < threshold)
                changed |= applyRampPixel(pixel, ramp);
        }
    }
    return changed;
}

bool CreatureRecolor::apply(std::vector<std::uint8_t>& pixels, const ColorMap& map)
{
    // Four bytes make a pixel; leftover bytes at the end are not touched.
    return apply(pixels.data(), pixels.size() / 4, map);
}

bool CreatureRecolor::applyRamp(std::vector<std::uint8_t>& pixels, const LuminanceRamp& ramp)
{
    return applyRamp(pixels.data(), pixels.size() / 4, ramp);
}

bool CreatureRecolor::applyRampPartial(std::vector<std::uint8_t>& pixels, const LuminanceRamp& ramp, int width,
                                       int originX, int originY, std::uint8_t coverage, std::uint32_t seed)
{
    return applyRampPartial(pixels.data(), pixels.size() / 4, ramp, width, originX, originY, coverage, seed);
}

std::uint32_t CreatureRecolor::valueNoise(std::int64_t x, std::int64_t y, int cell, std::uint32_t seed)
{
    if(cell <= 0)
        return 0;
    return latticeNoise(x, y, cell, seed);
}

// Has to keep the same cells, seeds and weights as applyRampPartial, which reads whole rows
// itself; otherwise the two would disagree on which pixels are covered.
std::uint32_t CreatureRecolor::coverageNoise(std::int64_t x, std::int64_t y, std::uint32_t seed)
{
    return (3 * latticeNoise(x, y, CellOf<16>(), seed) + latticeNoise(x, y, CellOf<8>(), seed ^ CoverageFineSeed) +
            2) >>
           2;
}
