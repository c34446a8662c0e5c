/*
 * Drives the painter against a target that can be read back and judges it mostly by the pixels. A
 * test sets state on the inherited painter, draws, and compares target() with a rect, a predicate
 * or a function of the coordinates; clearTarget() gives a new case a known image, while the
 * painter's state carries over. Blending is checked against a reference computed on the CPU in
 * blendChannel. Other tests read what pixels cannot show: the draw counters, the vertex capacity
 * and the number of blend states.
 */
#include "painterpixeltest.h"

#include <framework/graphics/coordsbuffer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

class PainterKorinTest : public PainterPixelTest {
protected:
    // Covers the target at full resolution. At a smaller resolution the same rect runs past the
    // drawable area, which the test of the restored state relies on.
    void fillWhole() { painter->drawFilledRect(Rect(0, 0, Width, Height)); }
    static std::array<float, 4> floats(const Rgba& rgba)
    {
        return {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
    }
};

enum class Factor { Zero, One, SrcColor, SrcAlpha, InvSrcAlpha, DstColor, DstAlpha, InvDstAlpha };

// The factors are spelt out here, so the expected values do not depend on the painter's own table.
// Rows with the max equation hold Zero as filler: blendChannel returns before it reads a factor.
struct BlendCase {
    const char* name;
    Painter::CompositionMode mode;
    Painter::BlendEquation equation;
    Factor colorSrc;
    Factor colorDst;
    Factor alphaSrc;
    Factor alphaDst;
};

// One channel of a blend; s and d are the channel values, sa and da the alphas.
float blendChannel(const BlendCase& c, bool alpha, float s, float d, float sa, float da)
{
    // Max compares the raw channel values without weighting them, so 0.8 against 0.4 gives 0.8
    // whatever the alphas are.
    if(c.equation == Painter::BlendEquationMax)
        return std::max(s, d);
    const auto factor = [&](Factor f) {
        switch(f) {
        case Factor::Zero:
            return 0.0f;
        case Factor::One:
            return 1.0f;
        case Factor::SrcColor:
            return s;
        case Factor::SrcAlpha:
            return sa;
        case Factor::InvSrcAlpha:
            return 1 - sa;
        case Factor::DstColor:
            return d;
        case Factor::DstAlpha:
            return da;
        case Factor::InvDstAlpha:
            return 1 - da;
        }
        return 0.0f;
    };
    // Colour and alpha take separate factor pairs. For red in the normal case, 204 at alpha 191
    // over 102: 204 × 191 / 255 + 102 × 64 / 255 = 152.8 + 25.6 = 178.4, which rounds to 178.
    const float value = s * factor(alpha ? c.alphaSrc : c.colorSrc) + d * factor(alpha ? c.alphaDst : c.colorDst);
    // A target with eight bits per channel saturates: in the additive case red is 204 + 102 = 306
    // and must end at 255.
    return std::clamp(value, 0.0f, 1.0f);
}

TEST_F(PainterKorinTest, CompositionModesBlendByTheirFactors)
{
    using enum Factor;
    const BlendCase cases[] = {
        {"normal", Painter::CompositionNormal, Painter::BlendEquationAdd, SrcAlpha, InvSrcAlpha, SrcAlpha, InvSrcAlpha},
        {"multiply", Painter::CompositionMultiply, Painter::BlendEquationAdd, DstColor, InvSrcAlpha, DstAlpha,
         InvSrcAlpha},
        {"add", Painter::CompositionAdd, Painter::BlendEquationAdd, One, One, One, One},
        {"replace", Painter::CompositionReplace, Painter::BlendEquationAdd, One, Zero, One, Zero},
        {"underneath", Painter::CompositionUnderneath, Painter::BlendEquationAdd, InvDstAlpha, DstAlpha, InvDstAlpha,
         DstAlpha},
        {"modulate", Painter::CompositionModulate, Painter::BlendEquationAdd, Zero, SrcColor, Zero, SrcAlpha},
        {"unknown mode as normal", static_cast<Painter::CompositionMode>(7), Painter::BlendEquationAdd, SrcAlpha,
         InvSrcAlpha, SrcAlpha, InvSrcAlpha},
        {"max", Painter::CompositionNormal, Painter::BlendEquationMax, Zero, Zero, Zero, Zero},
        {"max ignores the factors", Painter::CompositionModulate, Painter::BlendEquationMax, Zero, Zero, Zero, Zero},
    };
    const Rgba source{204, 51, 153, 191};
    const Rgba destination{102, 153, 51, 128};
    const std::array<float, 4> s = floats(source);
    const std::array<float, 4> d = floats(destination);
    // Without this the alpha channel would keep the destination's value and the alpha factors
    // would go unchecked.
    painter->setAlphaWriting(true);
    painter->setColor(colorOf(source));
    for(const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearTarget(d);
        painter->setCompositionMode(c.mode);
        painter->setBlendEquation(c.equation);
        painter->drawFilledRect(Rect(4, 4, 8, 8));
        Rgba expected;
        // Index 3 is the alpha channel, so it uses the alpha factors. Pixels outside 4 to 11 on
        // either axis must still hold the destination.
        for(int i = 0; i < 4; ++i)
            expected[i] = static_cast<std::uint8_t>(std::lround(255 * blendChannel(c, i == 3, s[i], d[i], s[3], d[3])));
        expectPixels(
            target(), [](int x, int y) { return x >= 4 && x < 12 && y >= 4 && y < 12; }, expected, destination, 1);
    }
}

TEST_F(PainterKorinTest, AlphaWritingOffKeepsTheTargetsAlpha)
{
    clearTarget({0, 0, 0, 0.5f});
    painter->setColor(Color::red);
    // Alpha writing is still off here. The colour becomes opaque red, yet the cleared alpha stays:
    // 0.5 × 255 = 127.5, read back as 128. The second rect repeats the draw with writing on and
    // gets 255.
    painter->drawFilledRect(Rect(0, 0, 8, 8));
    painter->setAlphaWriting(true);
    painter->drawFilledRect(Rect(8, 0, 8, 8));
    const auto pixels = target();
    EXPECT_EQ(pixel(pixels, 3, 3), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(pixel(pixels, 12, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(pixels, 20, 3), (Rgba{0, 0, 0, 128}));
}

TEST_F(PainterKorinTest, ClipRectLimitsDrawingToItsInclusiveArea)
{
    struct Case {
        Rect clip;
        Rect drawn;
    };
    const Rect whole(0, 0, Width, Height);
    // Corners are inclusive, so (5, 5, 5, 5) is a single pixel. The clip from (60, 30) to (70, 40)
    // reaches past the target and leaves its last four columns and two rows.
    const Case cases[] = {
        {corners(5, 5, 5, 5), corners(5, 5, 5, 5)},
        {corners(2, 3, 20, 10), corners(2, 3, 20, 10)},
        {corners(60, 30, 70, 40), corners(60, 30, 63, 31)},
        // Empty clips, each after a clipped draw: clipping is off again.
        {corners(10, 10, 9, 20), whole},
        {corners(7, 7, 8, 8), corners(7, 7, 8, 8)},
        {Rect(), whole},
    };
    painter->setAlphaWriting(true);
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clip);
        // The previous case's clip is still set at this point, so clearTarget has to reach the
        // whole target regardless, or old pixels would show up in the comparison.
        clearTarget();
        painter->setClipRect(c.clip);
        fillWhole();
        expectRect(target(), c.drawn, {255, 255, 255, 255});
    }
}

TEST_F(PainterKorinTest, EmptyResolutionDrawsNothingUntilARealOneIsSet)
{
    painter->setColor(Color::white);
    painter->setAlphaWriting(true);
    painter->setResolution(Size(0, 0));
    fillWhole();
    expectImage(target(), [](int, int) { return Transparent; });

    painter->setResolution(Size(Width, Height));
    painter->drawFilledRect(corners(2, 3, 4, 5));
    expectRect(target(), corners(2, 3, 4, 5), {255, 255, 255, 255});
}

TEST_F(PainterKorinTest, ClearQuantisesAndIgnoresClipTransformAndBlending)
{
    painter->setClipRect(corners(5, 5, 5, 5));
    painter->translate(10, 10);
    painter->setCompositionMode(Painter::CompositionAdd);
    painter->clear(Color(0.5f, 0.5f, 0.5f, 1.0f));
    // Cleared twice because one additive pass over an empty target looks the same as a plain
    // clear; adding would give 127 + 127 = 254. Half of 255 is 127.5 and is cut to 127, and alpha
    // becomes 255 although this test does not enable alpha writing.
    painter->clear(Color(0.5f, 0.5f, 0.5f, 1.0f));
    expectPixels(target(), [](int, int) { return true; }, {127, 127, 127, 255});
}

TEST_F(PainterKorinTest, TransformStackMovesTheVertices)
{
    struct Case {
        const char* name;
        std::function<void(Painter&)> transform;
        Rect drawn;
    };
    // Each case draws the rect (0, 0)-(3, 1), four pixels wide and two high.
    const Case cases[] = {
        {"translate", [](Painter& p) { p.translate(10, 4); }, corners(10, 4, 13, 5)},
        {"translate then scale",
         [](Painter& p) {
             // The scale acts first: edges 0 to 4 and 0 to 2 become 0 to 8 and 0 to 6, then move
             // by (10, 4). In inclusive corners that is 10 to 17 and 4 to 9.
             p.translate(10, 4);
             p.scale(2, 3);
         },
         corners(10, 4, 17, 9)},
        // The rotation acts first: (x, y) turns to (-y, x), then moves right by 20.
        {"rotate by a quarter turn",
         [](Painter& p) {
             p.translate(20, 0);
             p.rotate(std::numbers::pi_v<float> / 2);
         },
         corners(18, 0, 19, 3)},
        // About (2, 1), the rect's centre: it turns in place to two wide and four high.
        {"rotate about a point", [](Painter& p) { p.rotate(2, 1, std::numbers::pi_v<float> / 2); },
         corners(1, -1, 2, 2)},
        {"pop restores the pushed transform",
         [](Painter& p) {
             p.translate(30, 20);
             p.pushTransformMatrix();
             p.scale(4, 4);
             p.rotate(1.0f);
             p.popTransformMatrix();
         },
         corners(30, 20, 33, 21)},
    };
    painter->setAlphaWriting(true);
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearTarget();
        // Brackets each case so its transform does not reach the next. The last case pushes and
        // pops once more inside, which exercises nesting.
        painter->pushTransformMatrix();
        c.transform(*painter);
        painter->drawFilledRect(corners(0, 0, 3, 1));
        painter->popTransformMatrix();
        expectRect(target(), c.drawn, {255, 255, 255, 255});
    }
    // Every case was undone by its pop.
    clearTarget();
    painter->drawFilledRect(corners(0, 0, 3, 1));
    expectRect(target(), corners(0, 0, 3, 1), {255, 255, 255, 255});
}

TEST_F(PainterKorinTest, OpacityScalesThePackedAlpha)
{
    painter->setColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    painter->setOpacity(0.5f);
    // Opacity multiplies alpha and leaves red alone: 0.5 × 255 = 127.5 becomes 0x80 in the top
    // byte, while red sits in the lowest.
    EXPECT_EQ(painter->currentPackedColor(), 0x800000FFu);
    painter->setAlphaWriting(true);
    painter->setCompositionMode(Painter::CompositionReplace);
    painter->drawFilledRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(pixel(target(), 1, 1), (Rgba{255, 0, 0, 128}));
}

TEST_F(PainterKorinTest, CountersFollowEachDraw)
{
    const TexturePtr texture = solidTexture(Size(32, 32), {1, 2, 3, 255});
    const TexturePtr empty(new TextureKorin());
    CoordsBuffer twoRects;
    twoRects.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
    twoRects.addRect(Rect(8, 0, 4, 4), Rect(0, 0, 4, 4));
    CoordsBuffer oneRect;
    oneRect.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
    static_cast<TextureKorin*>(texture.get())->ensureUploaded();

    struct Case {
        const char* name;
        std::function<void()> draw;
        int64_t drawCalls;
        int64_t triangles;
    };
    // Empty or degenerate input must leave both counters alone. The repeated rect covers 100 × 50
    // with 32 × 32 tiles: 4 columns by 2 rows, two triangles each, make 16 in one call. A rect in
    // a coords buffer is 6 vertices, so read as a strip it counts 6 - 2 = 4 triangles, where a
    // triangle list would count 2.
    const Case cases[] = {
        {"filled rect", [&] { painter->drawFilledRect(Rect(0, 0, 4, 4)); }, 1, 2},
        {"empty filled rect", [&] { painter->drawFilledRect(Rect()); }, 0, 0},
        {"bounding rect", [&] { painter->drawBoundingRect(Rect(0, 0, 10, 10), 1); }, 4, 8},
        {"bounding rect of width 0", [&] { painter->drawBoundingRect(Rect(0, 0, 10, 10), 0); }, 0, 0},
        {"triangle", [&] { painter->drawFilledTriangle(Point(0, 0), Point(5, 0), Point(0, 5)); }, 1, 1},
        {"triangle with two equal points", [&] { painter->drawFilledTriangle(Point(0, 0), Point(0, 0), Point(0, 5)); },
         0, 0},
        {"textured rect", [&] { painter->drawTexturedRect(Rect(0, 0, 4, 4), texture, Rect(0, 0, 4, 4)); }, 1, 2},
        {"textured rect with an empty source", [&] { painter->drawTexturedRect(Rect(0, 0, 4, 4), texture, Rect()); }, 0,
         0},
        {"textured rect of null", [&] { painter->drawTexturedRect(Rect(0, 0, 4, 4), nullptr, Rect(0, 0, 4, 4)); }, 0,
         0},
        {"textured rect of an empty texture",
         [&] { painter->drawTexturedRect(Rect(0, 0, 4, 4), empty, Rect(0, 0, 4, 4)); }, 0, 0},
        {"upside-down rect", [&] { painter->drawUpsideDownTexturedRect(Rect(0, 0, 4, 4), texture, Rect(0, 0, 4, 4)); },
         1, 2},
        {"repeated rect", [&] { painter->drawRepeatedTexturedRect(Rect(0, 0, 100, 50), texture, Rect(0, 0, 32, 32)); },
         1, 16},
        {"external view",
         [&] {
             painter->drawExternalSRV(static_cast<TextureKorin*>(texture.get())->getShaderResourceView(),
                                      Rect(0, 0, 4, 4), Rect(0, 0, 4, 4), Size(32, 32));
         },
         1, 2},
        {"coords as triangles", [&] { painter->drawCoords(twoRects); }, 1, 4},
        {"coords as a strip", [&] { painter->drawCoords(oneRect, Painter::TriangleStrip); }, 1, 4},
        {"texture coords", [&] { painter->drawTextureCoords(twoRects, texture); }, 1, 4},
        {"texture coords of an empty texture", [&] { painter->drawTextureCoords(twoRects, empty); }, 0, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t drawCalls = painter->getDrawCalls();
        const int64_t triangles = painter->getDrawnTriangles();
        c.draw();
        EXPECT_EQ(painter->getDrawCalls() - drawCalls, c.drawCalls);
        EXPECT_EQ(painter->getDrawnTriangles() - triangles, c.triangles);
    }
}

TEST_F(PainterKorinTest, IncompletePrimitivesDrawNothing)
{
    const std::uint32_t white = 0xFFFFFFFF;
    const KorinVertex vertices[] = {{0, 0, white, 0, 0}, {8, 0, white, 0, 0}, {0, 8, white, 0, 0}};
    painter->setAlphaWriting(true);
    // Two vertices are one short of a triangle in either mode. The third vertex then completes it,
    // and pixel (1, 1) lies inside that triangle.
    painter->drawVertices(vertices, 2, Painter::TriangleStrip, false);
    painter->drawVertices(vertices, 2, Painter::Triangles, false);
    expectImage(target(), [](int, int) { return Transparent; });
    painter->drawVertices(vertices, 3, Painter::Triangles, false);
    EXPECT_EQ(pixel(target(), 1, 1), (Rgba{255, 255, 255, 255}));
}

TEST_F(PainterKorinTest, VertexBufferGrowsByDoublingAndKeepsItsSize)
{
    EXPECT_EQ(painter->getVertexCapacity(), 8192);
    // 8193 vertices; only the last triangle lies apart, so it shows that every vertex reached the device.
    CoordsBuffer many;
    // 2730 × 3 = 8190 vertices, and the last triangle makes 8193: one more than the initial
    // capacity holds, so the buffer has to double once to 16384.
    for(int i = 0; i < 2730; ++i)
        many.addTriangle(Point(0, 0), Point(4, 0), Point(0, 4));
    many.addTriangle(Point(40, 20), Point(50, 20), Point(40, 30));
    ASSERT_EQ(many.getVertexCount(), 8193);
    painter->setAlphaWriting(true);
    painter->drawCoords(many);
    EXPECT_EQ(painter->getVertexCapacity(), 16384);
    EXPECT_EQ(pixel(target(), 41, 21), (Rgba{255, 255, 255, 255}));

    CoordsBuffer few;
    for(int i = 0; i < 33; ++i)
        few.addTriangle(Point(0, 0), Point(4, 0), Point(0, 4));
    painter->drawCoords(few);
    EXPECT_EQ(painter->getVertexCapacity(), 16384);
}

TEST_F(PainterKorinTest, BlendStatesAreMadeOncePerKey)
{
    const std::size_t initial = painter->getBlendStateCount();
    painter->setCompositionMode(Painter::CompositionMultiply);
    // Read from the context with no draw in between: the setter itself puts the state on the
    // device. Comparing the pointer later shows that the same object is reused, not an equal one
    // made anew.
    const gpu::BlendStatePtr multiply = context().getBlendState();
    painter->setCompositionMode(Painter::CompositionMultiply);
    EXPECT_EQ(painter->getBlendStateCount(), initial + 1);
    EXPECT_EQ(context().getBlendState(), multiply);

    painter->setCompositionMode(Painter::CompositionNormal);
    EXPECT_NE(context().getBlendState(), multiply);
    painter->setCompositionMode(Painter::CompositionMultiply);
    EXPECT_EQ(painter->getBlendStateCount(), initial + 1);
    EXPECT_EQ(context().getBlendState(), multiply);

    // Alpha writing belongs to the key, so the multiply mode gets a second state.
    painter->setAlphaWriting(true);
    EXPECT_EQ(painter->getBlendStateCount(), initial + 2);
}

TEST_F(PainterKorinTest, RestoredStateReachesTheDevice)
{
    // Saved: additive, alpha written, clipped outside the top-left quarter, the full resolution.
    const Rect clip = corners(40, 20, 50, 25);
    painter->setColor(Color(0, 100, 0, 100));
    painter->setCompositionMode(Painter::CompositionAdd);
    painter->setAlphaWriting(true);
    painter->setClipRect(clip);
    painter->saveAndResetState();

    // Reset: normal blending without alpha and no clip, drawn at a resolution of a quarter of the target.
    painter->setResolution(Size(Width / 2, Height / 2));
    painter->setColor(Color(0, 0, 100, 255));
    fillWhole();
    const Rect quarter(0, 0, Width / 2, Height / 2);
    // The fill is as large as the target, but the halved resolution cuts it to the top-left
    // quarter. Blue comes from opaque normal blending, and alpha stays 0 because the reset turned
    // alpha writing off.
    expectRect(target(), quarter, {0, 0, 100, 0});

    painter->restoreSavedState();
    fillWhole();
    // Two passes tell adding from replacing: 100 + 100 = 200 in green and alpha. Without the
    // restored clip, green would also land on the quarter; without the restored resolution, the
    // clip area would get nothing.
    fillWhole();
    expectImage(
        target(),
        [&](int x, int y) {
            if(clip.contains(Point(x, y)))
                return Rgba{0, 200, 0, 200};
            return quarter.contains(Point(x, y)) ? Rgba{0, 0, 100, 0} : Transparent;
        },
        1);
}

}
