/*
 * Checks how animated PNG files are decoded into full canvases. The first tests build a file in
 * memory with PngBuilder, pass its bytes to decodeApng and compare the result code, record fields,
 * canvases and delays with values worked out by hand. In an animation canvas 0 is reserved for the
 * default image, so the frames' own canvases start at first_frame_index, which is then 1. The last
 * tests go the other way: they draw finished pictures, let the external apngasm program decide how
 * to encode them, and expect the decoder to return the same pictures.
 */
#include "apngfixture.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

using Pixel = std::array<uint8_t, 4>;

// Flattens the pixels into RGBA bytes in the order given, left to right and row by row. The list
// must hold width * height pixels for the frame it feeds, because PngBuilder::deflateRows reads
// that many without a check.
std::vector<uint8_t> pixelsOf(std::initializer_list<Pixel> pixels)
{
    std::vector<uint8_t> out;
    for(const Pixel& p : pixels)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr Pixel A = {10, 20, 30, 255};
// Transparent black, the value of a cleared or never drawn canvas pixel. Invisible below also has
// alpha 0 but keeps a colour, so the two tell clearing from copying.
constexpr Pixel Clear = {0, 0, 0, 0};
// These numbers go unchanged into the dispose and blend bytes of a frame control chunk, so they
// must keep the values the APNG format gives them.
constexpr uint8_t None = 0, Background = 1, Previous = 2;
constexpr uint8_t Source = 0, Over = 1;

// A 2x1 animation: frame 0 covers the image with A and B, frame 1 draws C at (1, 0), frame 2 draws a
// transparent pixel over (0, 0), which changes nothing and so shows what frame 1's dispose left.
struct DisposeBlendCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits or underscores.
    const char* name;
    // Applied after frame 0 has been shown, so its effect first appears in frame1.
    uint8_t dispose0;
    // Applied after frame 1 has been shown, so it can change frame2 but not frame1.
    uint8_t dispose1;
    uint8_t blend1;
    Pixel b;
    Pixel c;
    // The expected canvas, left pixel first, once frame 1 is drawn and before its dispose runs.
    std::array<Pixel, 2> frame1;
    std::array<Pixel, 2> frame2;
};

class DisposeBlend : public testing::TestWithParam<DisposeBlendCase> {};

TEST_P(DisposeBlend, ComposesExpectedFrames)
{
    const DisposeBlendCase& c = GetParam();
    // The frame control stands ahead of the IDAT, so that data is frame 0 itself and the file has
    // no separate default image. The later frames, marked true, go into fdAT.
    const std::string file = PngBuilder()
                                 .header(2, 1)
                                 .animation(3)
                                 .frame(2, 1, 0, 0, c.dispose0, Source)
                                 .rgba(2, 1, pixelsOf({A, c.b}))
                                 .frame(1, 1, 1, 0, c.dispose1, c.blend1)
                                 .rgba(1, 1, pixelsOf({c.c}), true)
                                 .frame(1, 1, 0, 0, None, Over)
                                 .rgba(1, 1, pixelsOf({Clear}), true)
                                 .end()
                                 .bytes();
    const Decoded decoded = decodeApng(file);
    ASSERT_EQ(decoded.result, APNG_OK) << apng_error_text(decoded.result);
    // Three frames take canvases 1 to 3, because canvas 0 is kept even without a default image;
    // that makes four canvases in all.
    EXPECT_EQ(decoded.record.first_frame_index, 1u);
    EXPECT_EQ(decoded.record.last_frame_index, 3u);
    EXPECT_EQ(decoded.record.frame_count, 3u);
    // Has to end the test on a mismatch, since the lines below index up to canvas 3.
    ASSERT_EQ(decoded.canvases.size(), 4u);
    EXPECT_EQ(decoded.canvases[0], pixelsOf({Clear, Clear})) << "no default image: canvas 0 stays blank";
    EXPECT_EQ(decoded.canvases[1], pixelsOf({A, c.b}));
    EXPECT_EQ(decoded.canvases[2], pixelsOf({c.frame1[0], c.frame1[1]}));
    EXPECT_EQ(decoded.canvases[3], pixelsOf({c.frame2[0], c.frame2[1]}));
}

constexpr Pixel B = {40, 50, 60, 255};
// Partly covering, to exercise the blend arithmetic. Over B the red is (200 * 128 + 40 * 127) /
// 255 = 120.3, stored as 120, and the blue is 54.98, stored as 54: results are cut off, not
// rounded.
constexpr Pixel C = {200, 100, 50, 128};
// C over B: each colour (c * 128 * 255 + 127 * 255 * b) / 65025, alpha 255.
constexpr Pixel CoverB = {120, 75, 54, 255};
// Here the weights are 128 * 255 = 32640 for C and 127 * 100 = 12700 for the pixel below. Alpha is
// 45340 / 255 = 177.8, cut to 177, and green is (100 * 32640 + 50 * 12700) / 45340 = 85.99, cut to
// 85.
constexpr Pixel FaintB = {40, 50, 60, 100};
// C over FaintB: alpha 1 - (1 - 128/255)(1 - 100/255) of 255 = 177; colours weighted by the two coverages.
constexpr Pixel CoverFaintB = {155, 85, 52, 177};
constexpr Pixel Solid = {200, 100, 50, 255};
// Colour under zero alpha: Source has to copy all four bytes, while Over has to leave the canvas
// as it was.
constexpr Pixel Invisible = {200, 100, 50, 0};

// In RestoresPreviousCanvas, C replaces B and frame 1 shows {A, C}; the dispose then brings back
// {A, B} for frame 2. In ClearsOnlyTheFrameRectangle the same frame clears just its own pixel at
// (1, 0), so A survives.
const DisposeBlendCase disposeBlendCases[] = {
    {"KeepsCanvas", None, None, Source, B, C, {A, C}, {A, C}},
    {"ClearsFirstFrameForBackground", Background, None, Source, B, C, {Clear, C}, {Clear, C}},
    {"TreatsPreviousOnFirstFrameAsBackground", Previous, None, Source, B, C, {Clear, C}, {Clear, C}},
    {"ClearsOnlyTheFrameRectangle", None, Background, Source, B, C, {A, C}, {A, Clear}},
    {"RestoresPreviousCanvas", None, Previous, Source, B, C, {A, C}, {A, B}},
    {"SourceWritesTransparentPixels", None, None, Source, B, Invisible, {A, Invisible}, {A, Invisible}},
    {"BlendsHalfAlphaOverOpaque", None, None, Over, B, C, {A, CoverB}, {A, CoverB}},
    {"BlendsHalfAlphaOverFaint", None, None, Over, FaintB, C, {A, CoverFaintB}, {A, CoverFaintB}},
    {"BlendsOverClearedPixelAsSource", Background, None, Over, B, C, {Clear, C}, {Clear, C}},
    {"BlendOfTransparentKeepsCanvas", None, None, Over, B, Invisible, {A, B}, {A, B}},
    {"BlendOfOpaqueReplaces", None, None, Over, B, Solid, {A, Solid}, {A, Solid}},
    {"RestoresCanvasBeforeBlend", None, Previous, Over, B, C, {A, CoverB}, {A, B}},
};

INSTANTIATE_TEST_SUITE_P(Apng, DisposeBlend, testing::ValuesIn(disposeBlendCases),
                         [](const testing::TestParamInfo<DisposeBlendCase>& info) { return info.param.name; });

TEST(ApngDefaultImage, KeepsDefaultImageInCanvasZeroAndDrawsFirstFrameAsSource)
{
    // Image data ahead of the first frame control is the default image and does not count among
    // the two announced frames, so both frames carry fdAT. The first frame asks for Over with a
    // Clear left pixel: blending onto the default image would leave A there.
    const std::string file = PngBuilder()
                                 .header(2, 1)
                                 .animation(2, 3)
                                 .rgba(2, 1, pixelsOf({A, B}))
                                 .frame(2, 1, 0, 0, None, Over)
                                 .rgba(2, 1, pixelsOf({Clear, C}), true)
                                 .frame(1, 1, 0, 0, None, Over)
                                 .rgba(1, 1, pixelsOf({Solid}), true)
                                 .end()
                                 .bytes();
    const Decoded decoded = decodeApng(file);
    ASSERT_EQ(decoded.result, APNG_OK);
    EXPECT_EQ(decoded.record.first_frame_index, 1u);
    EXPECT_EQ(decoded.record.play_count, 3u);
    ASSERT_EQ(decoded.canvases.size(), 3u);
    EXPECT_EQ(decoded.canvases[0], pixelsOf({A, B}));
    EXPECT_EQ(decoded.canvases[1], pixelsOf({Clear, C})) << "the first frame replaces what lies below it";
    // The second frame covers just the left pixel; C stays beside it because the frame before was
    // disposed with None.
    EXPECT_EQ(decoded.canvases[2], pixelsOf({Solid, C}));
}

TEST(ApngDelays, ConvertsFractionsToMillisecondsAndSaturates)
{
    // A denominator of 0 counts as 100, so 1/0 is 1000 / 100 = 10 ms. 100/1 is 100000 ms, more
    // than 16 bits hold, and stops at 65535; 65535/1000 reaches that same value exactly, without
    // saturating.
    const struct {
        uint16_t numerator, denominator, expected;
    } cases[] = {{1, 0, 10}, {3, 2, 1500}, {1, 10, 100}, {0, 5, 0}, {100, 1, 65535}, {65535, 1000, 65535}};
    PngBuilder builder;
    builder.header(1, 1).animation(std::size(cases));
    for(std::size_t i = 0; i < std::size(cases); ++i)
        builder.frame(1, 1, 0, 0, None, Source, cases[i].numerator, cases[i].denominator)
            .rgba(1, 1, pixelsOf({A}), i > 0);
    const Decoded decoded = decodeApng(builder.end().bytes());
    ASSERT_EQ(decoded.result, APNG_OK);
    ASSERT_EQ(decoded.delays.size(), std::size(cases));
    for(std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(decoded.delays[i], cases[i].expected) << cases[i].numerator << "/" << cases[i].denominator;
}

TEST(ApngFrames, RejectsFrameRectanglesOutsideTheImage)
{
    // The image is 2x1. The first five rectangles are too wide, start at the right edge, are too
    // tall, or have a zero side. The last two test the arithmetic: 0xFFFFFFFF + 2 wraps to 1 in 32
    // bits, which would pass a plain x + width comparison.
    const struct {
        uint32_t width, height, x, y;
    } cases[] = {{3, 1, 0, 0}, {1, 1, 2, 0},          {1, 2, 0, 0},         {0, 1, 0, 0},
                 {2, 0, 0, 0}, {2, 1, 0xFFFFFFFF, 0}, {1, 1, 0, 0xFFFFFFFF}};
    for(const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "+" << c.x << "+" << c.y);
        // Frame 0 is valid, so the error has to come from the second frame's rectangle.
        const std::string file = PngBuilder()
                                     .header(2, 1)
                                     .animation(2)
                                     .frame(2, 1, 0, 0)
                                     .rgba(2, 1, pixelsOf({A, B}))
                                     .frame(c.width, c.height, c.x, c.y)
                                     .rgba(1, 1, pixelsOf({C}), true)
                                     .end()
                                     .bytes();
        const Decoded decoded = decodeApng(file);
        EXPECT_EQ(decoded.result, APNG_BAD_FRAME);
        // No canvas may be handed out after an error, even though frame 0 was good; decodeApng
        // does not call free_apng in that case.
        EXPECT_EQ(decoded.record.frames, nullptr);
    }
}

TEST(ApngFrames, RejectsFrameCountsThatDisagree)
{
    // Announces one number of frames and writes another; the first frame uses IDAT, the rest fdAT.
    const auto animation = [](uint32_t announced, int frames) {
        PngBuilder builder;
        builder.header(1, 1).animation(announced);
        for(int i = 0; i < frames; ++i)
            builder.frame(1, 1, 0, 0).rgba(1, 1, pixelsOf({A}), i > 0);
        return builder.end().bytes();
    };
    // Too few frames, too many, and an announced count of zero all fail; the matching pair shows
    // that the builder's file is otherwise valid.
    EXPECT_EQ(decodeApng(animation(3, 2)).result, APNG_BAD_FRAME_COUNT);
    EXPECT_EQ(decodeApng(animation(1, 2)).result, APNG_BAD_FRAME_COUNT);
    EXPECT_EQ(decodeApng(animation(0, 1)).result, APNG_BAD_FRAME_COUNT);
    EXPECT_EQ(decodeApng(animation(2, 2)).result, APNG_OK);
    // A frame control with no data before the next one.
    const std::string empty = PngBuilder()
                                  .header(1, 1)
                                  .animation(3)
                                  .frame(1, 1, 0, 0)
                                  .rgba(1, 1, pixelsOf({A}))
                                  .frame(1, 1, 0, 0)
                                  .frame(1, 1, 0, 0)
                                  .end()
                                  .bytes();
    // Three frame controls match the three announced, so the error is about data and not about the
    // count.
    EXPECT_EQ(decodeApng(empty).result, APNG_BAD_DATA);
}

TEST(ApngFrames, RejectsDamagedFrameData)
{
    std::string damaged = PngBuilder::deflateRows(4, 1, pixelsOf({C}));
    // Byte 2 is the first one after the two-byte zlib header. 0xFF there selects the reserved
    // deflate block type, so inflating fails at once.
    damaged[2] = char(0xFF);
    const std::string file = PngBuilder()
                                 .header(1, 1)
                                 .animation(2)
                                 .frame(1, 1, 0, 0)
                                 .rgba(1, 1, pixelsOf({A}))
                                 .frame(1, 1, 0, 0)
                                 .data(damaged, true)
                                 .end()
                                 .bytes();
    EXPECT_EQ(decodeApng(file).result, APNG_BAD_DATA);
}

TEST(ApngFrames, IgnoresFrameChunksWithoutAnimationControl)
{
    // Without animation(), the frame control and fdAT are passed over: the file decodes as a still
    // image with its picture in canvas 0, and C must not show up.
    const std::string file = PngBuilder()
                                 .header(1, 1)
                                 .rgba(1, 1, pixelsOf({A}))
                                 .frame(1, 1, 0, 0)
                                 .rgba(1, 1, pixelsOf({C}), true)
                                 .end()
                                 .bytes();
    const Decoded decoded = decodeApng(file);
    ASSERT_EQ(decoded.result, APNG_OK);
    EXPECT_EQ(decoded.record.frame_count, 1u);
    EXPECT_EQ(decoded.record.first_frame_index, 0u);
    ASSERT_EQ(decoded.canvases.size(), 1u);
    EXPECT_EQ(decoded.canvases[0], pixelsOf({A}));
}

TEST(ApngLimits, CountsEveryCanvasAgainstThePixelLimit)
{
    PngBuilder builder;
    builder.header(10, 10).animation(3);
    for(int i = 0; i < 3; ++i)
        builder.frame(10, 10, 0, 0).rgba(10, 10, std::vector<uint8_t>(400, uint8_t(i)), i > 0);
    const std::string file = builder.end().bytes();
    // The blank canvas 0 counts too: (3 + 1) * 100 = 400 pixels. The limit itself is still
    // allowed.
    EXPECT_EQ(decodeApng(file, 399).result, APNG_TOO_LARGE) << "four canvases of 100 pixels";
    EXPECT_EQ(decodeApng(file, 400).result, APNG_OK);
    // Sizes whose product overflows 64 bits are refused even without a limit.
    const std::string huge = PngBuilder().header(65536, 65536).animation(0xFFFFFFFF).end().bytes();
    // 65536 * 65536 pixels times 0xFFFFFFFF + 1 canvases is 2^64, which would wrap to 0 and slip
    // under the limit.
    EXPECT_EQ(decodeApng(huge, UINT64_MAX).result, APNG_TOO_LARGE);
}

// Returns an empty string when the file cannot be opened, which decodeApng reports as a bad
// signature.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Picture = std::vector<uint8_t>;

// Assembles the pictures with apngasm, which picks its own frame rectangles and dispose and blend operations,
// and decodes the result.
Decoded assemble(const std::vector<Picture>& pictures, int width, int height)
{
    // The random suffix keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("korin-apng-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    std::string command = "apngasm " + (dir / "anim.png").string();
    for(std::size_t f = 0; f < pictures.size(); ++f) {
        const auto path = dir / ("frame" + std::to_string(f) + ".png");
        stbi_write_png(path.c_str(), width, height, 4, pictures[f].data(), width * 4);
        command += " " + path.string();
    }
    // Each frame lasts 1/20 second, which is the 50 ms that expectFrames looks for.
    command += " 1 20 -z0 >/dev/null 2>&1";
    const bool assembled = std::system(command.c_str()) == 0;
    // A failed command becomes an empty file, so the caller sees a decode error. The file has to
    // be read before the directory is removed; the result holds its own copies of the canvases.
    const Decoded decoded = decodeApng(assembled ? readFile(dir / "anim.png") : std::string());
    std::filesystem::remove_all(dir);
    return decoded;
}

// Returns void because the ASSERT macros leave the function with a plain return.
void expectFrames(const std::vector<Picture>& pictures, int width, int height)
{
    const Decoded decoded = assemble(pictures, width, height);
    ASSERT_EQ(decoded.result, APNG_OK) << apng_error_text(decoded.result);
    ASSERT_EQ(decoded.record.frame_count, uint32_t(pictures.size()));
    ASSERT_EQ(decoded.delays, std::vector<uint16_t>(pictures.size(), 50));
    // Adding first_frame_index steps over canvas 0, so picture f is compared with frame f.
    for(std::size_t f = 0; f < pictures.size(); ++f)
        EXPECT_EQ(decoded.canvases[decoded.record.first_frame_index + f], pictures[f]) << "frame " << f;
}

// Overwrites the pixels, alpha included, without blending. Nothing is clipped, so the rectangle
// must lie inside the picture. With width 12, pixel (8, 4) starts at byte (4 * 12 + 8) * 4 = 224.
void fill(Picture& picture, int width, int x0, int y0, int w, int h, Pixel color)
{
    for(int y = y0; y < y0 + h; ++y)
        for(int x = x0; x < x0 + w; ++x)
            std::copy(color.begin(), color.end(), picture.begin() + (y * width + x) * 4);
}

class ApngAssembled : public testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so machines without the tool report a
    // skip and not a failure.
    void SetUp() override
    {
        if(std::system("command -v apngasm >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "apngasm is not installed";
    }
};

// Squares that move over a clear background: the assembler clears each frame's rectangle afterwards.
TEST_F(ApngAssembled, ComposesMovingSquaresOnClearBackground)
{
    constexpr int Width = 12, Height = 9;
    std::vector<Picture> pictures;
    // The squares approach each other and overlap from f = 3 on; the opaque one is filled last and
    // replaces the translucent one there. The first square covers rows 4 to 8 and so touches the
    // bottom edge.
    for(int f = 0; f < 5; ++f) {
        Picture picture(Width * Height * 4, 0);
        fill(picture, Width, 8 - f, 4, 3, 5, {20, 90, uint8_t(200 - 30 * f), 120});
        fill(picture, Width, f, 2, 4, 4, {250, uint8_t(40 * f), 10, 255});
        pictures.push_back(picture);
    }
    expectFrames(pictures, Width, Height);
}

// Objects that come and go on an opaque background: the assembler restores the previous canvas
// after a passing object and blends new objects over the canvas.
TEST_F(ApngAssembled, ComposesObjectsOnBackground)
{
    constexpr int Width = 16, Height = 12;
    Picture background;
    for(int y = 0; y < Height; ++y)
        for(int x = 0; x < Width; ++x)
            background.insert(background.end(), {uint8_t(x * 15), uint8_t(y * 20), uint8_t(x * y), 255});
    constexpr Pixel Red = {255, 0, 0, 255}, Green = {0, 255, 0, 255}, Blue = {0, 0, 255, 255};
    struct Object {
        int x, y;
        Pixel color;
    };
    // At 4x3 pixels each, the objects do not overlap, so their order within a scene does not
    // matter.
    const Object red = {2, 2, Red}, green = {9, 5, Green}, blue = {5, 8, Blue};
    const std::vector<std::vector<Object>> scenes = {{}, {red}, {}, {red, green}, {red, green, blue}, {blue}};
    std::vector<Picture> pictures;
    for(const auto& scene : scenes) {
        // Starting from a fresh background keeps the expected picture independent of what earlier
        // scenes drew.
        Picture picture = background;
        for(const auto& object : scene)
            fill(picture, Width, object.x, object.y, 4, 3, object.color);
        pictures.push_back(picture);
    }
    expectFrames(pictures, Width, Height);
}

}
