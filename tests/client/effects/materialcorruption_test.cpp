/*
 * Runs the material filter on small synthetic RGBA frames and checks the returned write counts and
 * the resulting bytes. Painters build each frame inside a larger grey image, and the filter then
 * changes that image in place. The broadest test serialises a list of cases, has a Python script
 * filter the same input, and compares both results case by case, so the cases must reach the
 * script before the filter touches them. The remaining tests pin single rules with frames made for
 * them: early exits, tint, pattern continuity, water detection, centre picking and the noise
 * helpers.
 */
#include "client/tempdir.h"

#include <client/effects/materialcorruption.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using MaterialCorruption::Params;

// An RGBA image with one frame inside it, away from its edges so that a write outside the frame shows.
struct Image {
    // width and height measure the whole image in pixels, x and y give the frame's top left corner
    // in it, and w and h its size. frame() fills these by position, so their order matters.
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> bytes;

    // j and i count from the frame's corner, column first. In a 32 × 32 frame the image is 38
    // pixels wide, so pixel(0, 0) starts at byte (2 * 38 + 3) * 4 = 316. Nothing checks the range,
    // and the pointer lasts only as long as bytes is not reallocated.
    std::uint8_t* pixel(int j, int i) { return bytes.data() + ((y + i) * width + (x + j)) * 4; }
    // Filters the frame in place and returns applyFrame's result, which the tests read as the
    // number of writes. The row stride is passed in bytes, hence width * 4. A test that needs the
    // old pixels must copy bytes first.
    int apply(const Params& params, int px = 0, int py = 0, int pz = 0, std::uint32_t thing = 100)
    {
        return MaterialCorruption::applyFrame(bytes.data(), width * 4, x, y, w, h, params, px, py, pz, thing);
    }
};

using Painter = std::function<void(int j, int i, std::uint8_t* p)>;

// A w × h frame at (3, 2) of an image with a grey border; paint fills each frame pixel (transparent by default).
Image frame(int w, int h, const Painter& paint)
{
    // Six extra columns and four extra rows leave a border of three pixels left and right and two
    // above and below.
    Image image{w + 6, h + 4, 3, 2, w, h, {}};
    // The border's alpha is 77 as well, so it is not transparent. Comparing the whole byte vector
    // therefore also covers the pixels around the frame.
    image.bytes.assign(static_cast<std::size_t>(image.width * image.height * 4), 77);
    for(int i = 0; i < h; ++i)
        for(int j = 0; j < w; ++j) {
            std::uint8_t* p = image.pixel(j, i);
            // Clearing before the painter runs lets a painter leave a pixel transparent simply by
            // not writing it.
            p[0] = p[1] = p[2] = p[3] = 0;
            paint(j, i, p);
        }
    return image;
}

// Components are cut to eight bits, not clamped, so painters have to keep their formulas within 0
// to 255.
void rgba(std::uint8_t* p, int r, int g, int b, int a = 255)
{
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    p[3] = static_cast<std::uint8_t>(a);
}

// The fixture materials: brick, water of dark to bright blues, a shore of sand and water, grass, and a decor
// object (an ellipse with a handle) on a transparent ground.
Image brick(int w = 32, int h = 32)
{
    // Every eighth row is mortar, and the upright joints repeat every 16 columns, shifted by 4 per
    // course: at columns 0 and 16 in rows 0 to 7, at 12 and 28 in rows 8 to 15.
    return frame(w, h, [](int j, int i, std::uint8_t* p) {
        const bool mortar = i % 8 == 0 || (j + (i / 8) * 4) % 16 == 0;
        rgba(p, mortar ? 150 : 120 + (i * 7 + j * 13) % 40, mortar ? 150 : 70 + (j * 5) % 25, mortar ? 140 : 60);
    });
}
Image water(int w = 32, int h = 32)
{
    // The remainders keep red within 10 to 37, green within 40 to 129 and blue within 70 to 219.
    return frame(w, h, [](int j, int i, std::uint8_t* p) {
        rgba(p, 10 + (j * 3) % 30, 40 + (i * 5 + j) % 90, 70 + (i * 4 + j * 3) % 150);
    });
}
Image shore()
{
    return frame(32, 32, [](int j, int i, std::uint8_t* p) {
        if(i < 2)
            return;
        // The sand's edge slants: it covers columns 0 to 12 in row 2 and is gone from row 28 on.
        // Scattered grey pixels on the water side add a colour that is neither sand nor water.
        if(j + i / 2 < 14)
            rgba(p, 200 + j % 20, 180, 120 + i % 10);
        else if((i + j) % 11 == 0)
            rgba(p, 90, 90, 90);
        else
            rgba(p, 20 + j % 15, 80 + (i * 3) % 50, 120 + (j * 5) % 100);
    });
}
Image grass(int w = 32, int h = 32)
{
    return frame(w, h, [](int j, int i, std::uint8_t* p) {
        rgba(p, 40 + (i * j) % 30, 110 + (i * 11 + j * 3) % 70, 30 + (j * 7) % 20);
    });
}
Image object(int w = 32, int h = 32)
{
    // The ellipse has alpha 200, 225 or 250 by row, so partly transparent pixels are filtered too.
    // It is tested before the handle, which thus only shows above it: rows 0 to 6 of column 16 in
    // a 32 × 32 frame.
    return frame(w, h, [w, h](int j, int i, std::uint8_t* p) {
        const double dx = (j - w / 2.0) / (w * 0.4), dy = (i - h * 0.55) / (h * 0.35);
        if(dx * dx + dy * dy <= 1.0)
            rgba(p, 160 + (i * 5) % 60, 110 + (j * 9) % 80, 40 + (i + j) % 50, 200 + (i % 3) * 25);
        else if(j == w / 2 && i < h / 4)
            rgba(p, 90, 60, 30);
    });
}
// count opaque pixels in the frame's top row and the next.
Image sparse(int count)
{
    return frame(32, 32, [count](int j, int i, std::uint8_t* p) {
        if(i * 20 + j < count && j < 20)
            rgba(p, 150, 120, 100);
    });
}

// A transparent rim three pixels wide around brown opaque pixels.
Image rimmed(int w, int h)
{
    // The opaque part measures w - 6 by h - 6 pixels.
    return frame(w, h, [w, h](int j, int i, std::uint8_t* p) {
        if(j >= 3 && i >= 3 && j < w - 3 && i < h - 3)
            rgba(p, 140 + (i * 3 + j) % 50, 100, 70 + j % 30);
    });
}

// One complete filter call with its own copy of the image, which the comparison test overwrites.
struct FilterCase {
    std::string name;
    Image image;
    Params params;
    int px, py, pz;
    std::uint32_t thing;
};

// The order of this list matters, because the script's results are matched to it by index.
std::vector<FilterCase> filterCases()
{
    std::vector<FilterCase> cases;
    const auto add = [&](const std::string& name, const Image& image, int cls, int level, int variant,
                         std::uint32_t seed, int tint, int px = 0, int py = 0, int pz = 0, std::uint32_t thing = 100) {
        Params params;
        params.materialClass = static_cast<std::uint8_t>(cls);
        params.level = static_cast<std::uint8_t>(level);
        params.variant = static_cast<std::uint8_t>(variant);
        params.seed = seed;
        params.tint = static_cast<std::uint8_t>(tint);
        cases.push_back({name, image, params, px, py, pz, thing});
    };
    // Every class with every variant, the levels and tints taking turns.
    const std::function<Image()> material[] = {{},    [] { return brick(); }, [] { return water(); },
                                               shore, [] { return grass(); }, [] { return object(); }};
    // Starting at 1 skips the empty first entry of material, which would throw if called. The seed
    // product wraps modulo 2^32, which is well defined for unsigned numbers. Together the loops
    // give 5 * 16 = 80 cases; class 1 with variant 0, for example, gets level 1 + 1 % 4 = 2.
    for(int cls = 1; cls <= 5; ++cls)
        for(int variant = 0; variant < 16; ++variant)
            add("class " + std::to_string(cls) + " variant " + std::to_string(variant), material[cls](), cls,
                1 + (variant + cls) % 4, variant, 0x9E3779B9u * static_cast<std::uint32_t>(cls * 16 + variant + 1),
                variant % 3 == 2 ? 90 : 0, variant % 2, variant % 3, variant % 5 == 4 ? 1 : 0, 100u + cls);
    // Larger and odd-sized frames, levels above 4, a tint alone.
    for(int variant : {0, 1, 2, 5, 10, 15}) {
        add("big wall " + std::to_string(variant), brick(64, 64), 1, 3, variant, 77u + variant, 0, 1, 0, 0, 4000);
        add("big ground " + std::to_string(variant), grass(64, 48), 4, 4, variant, 91u * variant, 30);
    }
    add("wall level 9", brick(20, 40), 1, 9, 1, 5, 255);
    add("ground level 2 small", grass(10, 6), 4, 2, 1, 123456789, 0);
    add("water bright", water(48, 16), 2, 4, 0, 0, 200);
    // Water frames of odd widths, and wider and taller than its shimmer table.
    add("water wide", water(71, 67), 2, 3, 0, 5, 120);
    add("shore odd", water(37, 70), 3, 4, 0, 9, 0);
    // Colours at places where the table's bounds on the brightness weight give different bytes, so the weight is
    // taken exactly: on the first and the second pixel of a pair.
    add("water exact weights",
        frame(56, 44,
              [](int j, int i, std::uint8_t* p) {
                  // Columns 53 and 15 are odd and column 2 is even, which puts these colours on
                  // both places of a pair counted from column 0. The other pixels follow the
                  // formula of water().
                  if(j == 53 && i == 0)
                      rgba(p, 209, 92, 176);
                  else if(j == 2 && i == 42)
                      rgba(p, 117, 69, 84);
                  else if(j == 15 && i == 0)
                      rgba(p, 1, 86, 140);
                  else
                      rgba(p, 10 + (j * 3) % 30, 40 + (i * 5 + j) % 90, 70 + (i * 4 + j * 3) % 150);
              }),
        2, 4, 0, 0, 0);
    // Decor under many seeds so that the stain, the web, the holes and the mosaic all show, alone and together.
    for(std::uint32_t seed = 0; seed < 48; ++seed) {
        // Level goes by seed % 4 and the image by seed % 3. As 3 and 4 share no factor, the 48
        // seeds pair each of the three images with each of the four levels four times.
        const int level = 1 + static_cast<int>(seed % 4);
        if(seed % 3 == 0)
            add("decor rimmed " + std::to_string(seed), rimmed(32, 32), 5, level, seed % 3, seed * 0x01000193u, 0);
        else if(seed % 3 == 1)
            add("decor big " + std::to_string(seed), object(64, 64), 5, level, 0, seed * 7919u, seed % 4 == 1 ? 60 : 0,
                0, 0, 0, 2000 + seed);
        else
            add("decor " + std::to_string(seed), object(), 5, level, 1, seed, 0, static_cast<int>(seed % 4), 1);
    }
    // This case and the next lie on either side of the sixteen opaque pixels that decor needs.
    add("decor 15 pixels", sparse(15), 5, 4, 0, 1, 0);
    add("decor 16 pixels", sparse(16), 5, 4, 0, 1, 0);
    // rimmed() takes six off each side, so the opaque part is 9 × 24 here and 24 × 7 in the next
    // case.
    add("decor 9 wide", rimmed(15, 30), 5, 4, 2, 3, 0);
    add("decor 7 high", rimmed(30, 13), 5, 4, 2, 3, 0);
    // Frames without a single opaque pixel, once as decor and once as wall.
    add("decor transparent", frame(16, 16, [](int, int, std::uint8_t*) {}), 5, 4, 0, 3, 0);
    add("wall transparent", frame(16, 16, [](int, int, std::uint8_t*) {}), 1, 4, 0, 3, 0);
    return cases;
}

// Appends four bytes, lowest first, whatever the host's byte order: 300 becomes 2C 01 00 00.
// Negative values arrive as their two's complement.
void putInt(std::string& out, std::uint32_t v)
{
    for(int k = 0; k < 4; ++k)
        out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Reverses putInt, reading from the highest byte down. The cast to an unsigned byte is needed
// because char may be signed, and a byte from 0x80 up would then set all the higher bits of v. The
// caller makes sure that four bytes follow at.
std::int32_t getInt(const std::string& in, std::size_t at)
{
    std::uint32_t v = 0;
    for(int k = 3; k >= 0; --k)
        v = (v << 8) | static_cast<std::uint8_t>(in[at + k]);
    return static_cast<std::int32_t>(v);
}

// The frames filtered by the transcription kept beside this test, which calls none of our code.
struct Reference {
    // In the order of the three integers that precede the pixels in each output record.
    int writes, share, water;
    std::vector<std::uint8_t> bytes;
};
// Puts all cases into one input file, so the script starts only once, and returns one result per
// case in the same order. A failed run or a short output gives an empty vector, which the caller
// recognises by its size.
std::vector<Reference> runReference(const std::vector<FilterCase>& cases)
{
    TempDir dir;
    std::string input;
    for(const FilterCase& c : cases) {
        const Image& im = c.image;
        // Each record is 15 integers, 60 bytes, followed by the image's bytes; their number is not
        // stored but follows from width and height. The script depends on this order. The int
        // casts give the braced list a single element type, without which the loop would not
        // compile; seed and thing are unsigned and are therefore put separately.
        for(const int v : {im.width, im.height, im.x, im.y, im.w, im.h, int(c.params.materialClass),
                           int(c.params.level), int(c.params.variant)})
            putInt(input, static_cast<std::uint32_t>(v));
        putInt(input, c.params.seed);
        for(const int v : {int(c.params.tint), c.px, c.py, c.pz})
            putInt(input, static_cast<std::uint32_t>(v));
        putInt(input, c.thing);
        input.append(im.bytes.begin(), im.bytes.end());
    }
    dir.write("frames.in", input);
    const std::string command = "python3 " + std::string(KORIN_CLIENT_TEST_DIR) +
                                "/effects/materialcorruption_reference.py " + dir.file("frames.in") + " " +
                                dir.file("frames.out");
    if(std::system(command.c_str()) != 0)
        return {};
    // Binary mode keeps the pixel bytes from being translated as line ends on platforms that do
    // so.
    std::ifstream in(dir.file("frames.out"), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string out = buffer.str();
    std::vector<Reference> results;
    std::size_t at = 0;
    for(const FilterCase& c : cases) {
        const std::size_t size = c.image.bytes.size();
        // A result is three 4-byte integers plus the image: 12 + 38 * 36 * 4 = 5484 bytes for a 32
        // × 32 frame. Checking the length first keeps getInt and the copy inside the output.
        if(at + 12 + size > out.size())
            return {};
        Reference r{getInt(out, at), getInt(out, at + 4), getInt(out, at + 8), {}};
        r.bytes.assign(out.begin() + static_cast<std::ptrdiff_t>(at + 12),
                       out.begin() + static_cast<std::ptrdiff_t>(at + 12 + size));
        results.push_back(std::move(r));
        at += 12 + size;
    }
    return results;
}

TEST(MaterialCorruptionTest, FramesMatchTheIndependentTranscription)
{
    std::vector<FilterCase> cases = filterCases();
    const std::vector<Reference> expected = runReference(cases);
    // Has to stop the test, since the loop below indexes expected by case number.
    ASSERT_EQ(expected.size(), cases.size()) << "the transcription did not run";

    bool spunWeb = false, punchedHole = false;
    for(std::size_t k = 0; k < cases.size(); ++k) {
        FilterCase& c = cases[k];
        Image& im = c.image;
        // Starts at -1 so that a count that was never written cannot pass for 0.
        int water = -1;
        // The share must be measured before apply, which overwrites the same pixels.
        const int share =
            MaterialCorruption::waterSharePermille(im.bytes.data(), im.width * 4, im.x, im.y, im.w, im.h, &water);
        const std::vector<std::uint8_t> before = im.bytes;
        const int writes = im.apply(c.params, c.px, c.py, c.pz, c.thing);
        EXPECT_EQ(share, expected[k].share) << c.name;
        EXPECT_EQ(water, expected[k].water) << c.name;
        EXPECT_EQ(writes, expected[k].writes) << c.name;
        EXPECT_TRUE(im.bytes == expected[k].bytes) << c.name;
        for(std::size_t b = 0; b < before.size(); b += 4) {
            // A web shows as a transparent pixel that took on red 206 and blue 216, a hole as a
            // visible pixel whose alpha fell to 0. Both flags gather over all cases, so the checks
            // after the loop fail if changed seeds no longer produce either effect.
            spunWeb |= before[b + 3] == 0 && im.bytes[b] == 206 && im.bytes[b + 2] == 216;
            punchedHole |= before[b + 3] != 0 && im.bytes[b + 3] == 0;
        }
    }
    EXPECT_TRUE(spunWeb);
    EXPECT_TRUE(punchedHole);
}

TEST(MaterialCorruptionTest, NothingHappensWithoutClassOrLevel)
{
    for(const auto& [cls, level] : {std::pair{0, 3}, std::pair{4, 0}}) {
        Image image = grass();
        const std::vector<std::uint8_t> before = image.bytes;
        Params params;
        params.materialClass = static_cast<std::uint8_t>(cls);
        params.level = static_cast<std::uint8_t>(level);
        // A strong tint is set on purpose: with class or level at 0, even that must not change a
        // pixel.
        params.tint = 200;
        EXPECT_EQ(image.apply(params), 0);
        EXPECT_EQ(image.bytes, before);
    }
    Params params{MaterialGround, 2, 0, 0, 0};
    // The first call has a valid size but no pixels, the second has pixels but a frame of zero
    // width; both must report no writes.
    EXPECT_EQ(MaterialCorruption::applyFrame(nullptr, 128, 0, 0, 32, 32, params, 0, 0, 0, 1), 0);
    std::vector<std::uint8_t> pixels(16, 255);
    EXPECT_EQ(MaterialCorruption::applyFrame(pixels.data(), 8, 0, 0, 0, 2, params, 0, 0, 0, 1), 0);
}

TEST(MaterialCorruptionTest, TintOnlyVariant)
{
    // Variant 3 of anything but ground changes only what the tint changes: every class gives the same bytes.
    Image untinted = object();
    const std::vector<std::uint8_t> before = untinted.bytes;
    // The braces fill class, level, variant, seed and tint in that order, so this is variant 3
    // without a tint.
    EXPECT_EQ(untinted.apply(Params{MaterialDecor, 4, 3, 9, 0}), 0);
    EXPECT_EQ(untinted.bytes, before);
    Image first = object();
    // The wall's result serves as the yardstick for the three classes in the loop. It must have
    // writes, or the comparison could pass on unchanged images.
    EXPECT_GT(first.apply(Params{MaterialWall, 4, 3, 9, 120}), 0);
    for(int cls : {MaterialWater, MaterialShore, MaterialDecor}) {
        Image tinted = object();
        tinted.apply(Params{static_cast<std::uint8_t>(cls), 4, 3, 9, 120});
        EXPECT_EQ(tinted.bytes, first.bytes) << cls;
    }
    // Uniform grey-blue stays a single colour under the cool shift, moved toward its own luminance.
    Image ground = frame(8, 8, [](int, int, std::uint8_t* p) { rgba(p, 100, 100, 160); });
    // All 8 * 8 pixels must be written although the tint is 0, which sets ground apart from the
    // other classes in this variant.
    EXPECT_EQ(ground.apply(Params{MaterialGround, 4, 3, 1, 0}), 64);
    const double lum = 0.2126 * 100 + 0.7152 * 100 + 0.0722 * 160;
    const std::uint8_t* p = ground.pixel(5, 5);
    // Adding 0.5 before floor rounds to the nearest integer. With lum = 104.332, red goes from 100
    // to 97 and blue from 160 to 153.
    EXPECT_EQ(p[0], static_cast<int>(std::floor((0.73 * lum - 100) * 0.12 + 100 + 0.5)));
    EXPECT_EQ(p[2], static_cast<int>(std::floor((0.97 * lum - 160) * 0.12 + 160 + 0.5)));
}

TEST(MaterialCorruptionTest, FrameIdentityMovesSpotsButNotCompositePatterns)
{
    // Works on a copy, so one source image can be filtered repeatedly from the same starting
    // pixels.
    const auto filtered = [](const Image& source, const Params& params, int px, std::uint32_t thing) {
        Image image = source;
        image.apply(params, px, 0, 0, thing);
        return image.bytes;
    };
    for(const auto& [cls, source] :
        {std::pair{MaterialWall, brick()}, std::pair{MaterialGround, grass()}, std::pair{MaterialDecor, object()}}) {
        const Params params{static_cast<std::uint8_t>(cls), 4, 1, 42, 0};
        // Two equal calls must agree first; otherwise the differences expected below could come
        // from chance rather than from px or thing.
        EXPECT_EQ(filtered(source, params, 0, 100), filtered(source, params, 0, 100)) << cls;
        EXPECT_NE(filtered(source, params, 0, 100), filtered(source, params, 1, 100)) << cls;
        EXPECT_NE(filtered(source, params, 0, 100), filtered(source, params, 0, 101)) << cls;
        // Decor is swapped for wall here, so its turn checks the wall's composite pattern on the
        // object image.
        const Params composite{static_cast<std::uint8_t>(cls == MaterialDecor ? MaterialWall : cls), 4, 9, 42, 0};
        EXPECT_EQ(filtered(source, composite, 0, 100), filtered(source, composite, 1, 107)) << cls;
    }
    // Water shimmers alike for every ordinary variant and seed.
    EXPECT_EQ(filtered(water(), Params{MaterialWater, 2, 0, 1, 0}, 0, 100),
              filtered(water(), Params{MaterialWater, 2, 2, 99, 0}, 3, 200));
}

TEST(MaterialCorruptionTest, CompositeQuartersContinueOnePattern)
{
    // Variants 4 and 5 of 32-pixel frames are the left and right halves of the 64-pixel-wide pattern.
    const auto uniform = [](int w) { return frame(w, 32, [](int, int, std::uint8_t* p) { rgba(p, 130, 120, 110); }); };
    for(int cls : {MaterialWall, MaterialGround}) {
        Image left = uniform(32), right = uniform(32), whole = uniform(64);
        left.apply(Params{static_cast<std::uint8_t>(cls), 3, 4, 555, 0});
        right.apply(Params{static_cast<std::uint8_t>(cls), 3, 5, 555, 0});
        whole.apply(Params{static_cast<std::uint8_t>(cls), 3, 5, 555, 0});
        for(int i = 0; i < 32; ++i)
            for(int j = 0; j < 32; ++j) {
                ASSERT_EQ(std::memcmp(left.pixel(j, i), whole.pixel(j, i), 4), 0) << cls << " " << j << "," << i;
                // Column 0 of the right half has to equal column 32 of the wide frame. ASSERT ends
                // the test at the first mismatch instead of reporting thousands of pixels.
                ASSERT_EQ(std::memcmp(right.pixel(j, i), whole.pixel(j + 32, i), 4), 0) << cls << " " << j << "," << i;
            }
    }
}

TEST(MaterialCorruptionTest, ShoreChangesOnlyWaterColours)
{
    // Each pixel fails one of the four water conditions, or passes them all.
    struct Pixel {
        int r, g, b;
        bool water;
    };
    // The fourth colour fails because 0.86 * 120 = 103.2 exceeds its blue of 100; the last passes
    // with 0.86 * 80 = 68.8 against 120.
    const Pixel pixels[] = {
        {90, 90, 90, false},   // grey
        {20, 20, 120, false},  // green not above red
        {20, 80, 25, false},   // blue not above red enough
        {20, 120, 100, false}, // blue not above 0.86 of green
        {40, 44, 50, false},   // too little colour over red
        {20, 80, 120, true},
    };
    for(const Pixel& px : pixels) {
        Image image = frame(4, 4, [&](int, int, std::uint8_t* p) { rgba(p, px.r, px.g, px.b); });
        // The tint is 0, so any write must come from the pixel being taken for water.
        EXPECT_EQ(image.apply(Params{MaterialShore, 4, 0, 0, 0}) > 0, px.water) << px.r << " " << px.g << " " << px.b;
    }
}

TEST(MaterialCorruptionTest, WaterShare)
{
    int water = -1;
    // With no opaque pixel there is nothing to divide by; the share must still be 0.
    Image transparent = frame(8, 8, [](int, int, std::uint8_t*) {});
    EXPECT_EQ(MaterialCorruption::waterSharePermille(transparent.bytes.data(), transparent.width * 4, transparent.x,
                                                     transparent.y, 8, 8, &water),
              0);
    EXPECT_EQ(water, 0);
    // Reset so that the call with a null image is seen to write the count itself.
    water = -1;
    EXPECT_EQ(MaterialCorruption::waterSharePermille(nullptr, 32, 0, 0, 8, 8, &water), 0);
    EXPECT_EQ(water, 0);
    // A quarter water, one bright blue that is too light to count, the rest sand; per mille rounds down.
    Image shoreline = frame(8, 8, [](int j, int i, std::uint8_t* p) {
        // Two rows of seven make 14 water pixels. Rows 0 to 6 are opaque, 56 pixels in all, which
        // gives 14000 / 56 = 250. Row 7 stays transparent and must not count: with it the result
        // would be 14000 / 64 = 218.
        if(i < 2 && j < 7)
            rgba(p, 20, 80, 120);
        else if(i == 2 && j == 0)
            rgba(p, 150, 200, 255);
        else if(i < 7)
            rgba(p, 200, 180, 120);
    });
    EXPECT_EQ(MaterialCorruption::waterSharePermille(shoreline.bytes.data(), shoreline.width * 4, shoreline.x,
                                                     shoreline.y, 8, 8, &water),
              14 * 1000 / 56);
    EXPECT_EQ(water, 14);
}

TEST(MaterialCorruptionTest, DecorNeedsSixteenOpaquePixels)
{
    Image fifteen = sparse(15), sixteen = sparse(16);
    const Params params{MaterialDecor, 4, 0, 1, 0};
    EXPECT_EQ(fifteen.apply(params), 0);
    EXPECT_GT(sixteen.apply(params), 0);
}

TEST(MaterialCorruptionTest, CentresFallBackToTheWholeFrame)
{
    // Opaque pixels only in the rim: the margin finds none, so the picks come from the rim.
    Image rim = frame(12, 12, [](int j, int i, std::uint8_t* p) {
        // The top row and the right column together hold 23 opaque pixels, while columns and rows
        // 3 to 8, left by a margin of 3, hold none.
        if(i == 0 || j == 11)
            rgba(p, 1, 1, 1);
    });
    std::vector<MaterialCorruption::Center> centers;
    MaterialCorruption::pickCenters(rim.bytes.data(), rim.width * 4, rim.x, rim.y, 12, 12, 77, 3, 3, centers);
    ASSERT_EQ(centers.size(), 3u);
    // Centres are relative to the frame, not to the image, where this rim would lie at row 2 and
    // column 14.
    for(const auto& c : centers)
        EXPECT_TRUE(c.y == 0 || c.x == 11) << c.x << "," << c.y;
    Image none = frame(12, 12, [](int, int, std::uint8_t*) {});
    // The vector is reused, so the earlier centres must go before the check for an empty result.
    centers.clear();
    MaterialCorruption::pickCenters(none.bytes.data(), none.width * 4, none.x, none.y, 12, 12, 77, 2, 0, centers);
    EXPECT_TRUE(centers.empty());
}

TEST(MaterialCorruptionTest, BuildingBlockValues)
{
    // Hash finaliser and lattice noise: corners give the lattice values, the noise stays within [0, 1].
    struct HashCase {
        std::uint32_t in, out;
    };
    for(const HashCase& c : {HashCase{0, 0}, HashCase{1, 0x688990C0}, HashCase{0xFFFFFFFF, 0x6768824A}})
        EXPECT_EQ(MaterialCorruption::hash(c.in), c.out) << c.in;
    EXPECT_DOUBLE_EQ(MaterialCorruption::unit(0), 0.0);
    // At whole coordinates no blending takes part, so the value can be rebuilt from the lattice
    // formula. Casting -2 to unsigned makes the product wrap modulo 2^32, as negative coordinates
    // require.
    EXPECT_DOUBLE_EQ(MaterialCorruption::noise(3, -2, 9),
                     MaterialCorruption::unit((3u * MaterialCorruption::KX) ^
                                              (static_cast<std::uint32_t>(-2) * MaterialCorruption::KY) ^ 9u));
    // Steps of 0.37 from -3.3 visit fractional points on both sides of zero.
    for(double x = -3.3; x < 3; x += 0.37) {
        const double n = MaterialCorruption::noise(x, x * 0.7, 5);
        EXPECT_GE(n, 0.0);
        EXPECT_LE(n, 1.0);
    }
    // Below the range the result is held at 0 and above it at 1; 1.5 is the middle of 0 to 3.
    EXPECT_EQ(MaterialCorruption::smooth(0, 3, -1), 0.0);
    EXPECT_EQ(MaterialCorruption::smooth(0, 3, 1.5), 0.5);
    EXPECT_EQ(MaterialCorruption::smooth(0, 3, 4), 1.0);
}

} // namespace
