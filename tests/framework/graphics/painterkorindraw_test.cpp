/*
 * Checks shape by shape which pixels the painter's draw methods touch and what they leave there,
 * from plain rects and triangles to textured, tiled and cached quads. Two helpers choose how a
 * result can be read: under additive composition a pixel hit twice shows double the value, and
 * under replacing composition texels arrive unblended. The textured tests work out the expected
 * image from the source with texel() and compare it with what target() reads back.
 */
#include "painterpixeltest.h"

#include <framework/graphics/coordsbuffer.h>

#include <gtest/gtest.h>

namespace {

class PainterKorinDrawTest : public PainterPixelTest {
protected:
    static constexpr Rgba White{255, 255, 255, 255};
    // Low enough that a pixel drawn twice under additive composition shows as twice the value.
    static constexpr Rgba Faint{20, 20, 20, 20};

    void SetUp() override
    {
        PainterPixelTest::SetUp();
        // A fatal assertion in the base set-up ends only that function, so control returns here
        // even when it failed; the painter must not be used in that case.
        if(HasFatalFailure())
            return;
        painter->setAlphaWriting(true);
    }

    // Every draw after this adds to the target, so overlapping draws show.
    void drawAdditively(const Rgba& rgba)
    {
        painter->setCompositionMode(Painter::CompositionAdd);
        painter->setColor(colorOf(rgba));
    }

    // Texture bytes land in the target unchanged, alpha included.
    void drawReplacing()
    {
        painter->setCompositionMode(Painter::CompositionReplace);
        painter->setColor(Color::white);
    }
};

TEST_F(PainterKorinDrawTest, FilledRectCoversItsInclusiveCorners)
{
    const Rect rects[] = {corners(0, 0, 0, 0), corners(3, 2, 12, 5), corners(60, 30, 63, 31), corners(-5, -5, 1, 0)};
    painter->setColor(Color::red);
    for(const Rect& rect : rects) {
        SCOPED_TRACE(testing::Message() << rect);
        clearTarget();
        painter->drawFilledRect(rect);
        expectRect(target(), rect, {255, 0, 0, 255});
    }
}

TEST_F(PainterKorinDrawTest, BoundingRectFramesEachPixelOnce)
{
    struct Case {
        Rect rect;
        int width;
        int pixelCount;
    };
    const Case cases[] = {
        {corners(0, 0, 9, 9), 1, 36},
        {corners(0, 0, 9, 9), 2, 64},
        {corners(20, 4, 39, 13), 3, 20 * 10 - 14 * 4},
    };
    drawAdditively(Faint);
    for(const Case& c : cases) {
        SCOPED_TRACE(c.width);
        clearTarget();
        painter->drawBoundingRect(c.rect, c.width);
        // Insetting both inclusive corners by the width gives the hole: for 0 to 9 and width 1 it
        // is 1 to 8, so 100 - 64 = 36 pixels are framed.
        const Rect inner(c.rect.topLeft() + Point(c.width, c.width), c.rect.bottomRight() - Point(c.width, c.width));
        const auto inFrame = [&](int x, int y) { return c.rect.contains(Point(x, y)) && !inner.contains(Point(x, y)); };
        const auto pixels = target();
        expectPixels(pixels, inFrame, Faint);
        // Counted apart from the inFrame predicate, so an error in the predicate cannot hide a
        // wrong frame. Sides that overlap at the corners already fail above, with 40 in place of
        // 20.
        int drawn = 0;
        for(int y = 0; y < Height; ++y)
            for(int x = 0; x < Width; ++x)
                drawn += pixel(pixels, x, y) != Transparent;
        EXPECT_EQ(drawn, c.pixelCount);
    }
}

TEST_F(PainterKorinDrawTest, TrianglesSharingAnEdgeCoverASquareOnce)
{
    drawAdditively(Faint);
    // Pixel centres such as (13.5, 2.5) lie exactly on the shared edge. The fill rule has to give
    // each to one triangle: a gap would read 0 and a double hit 40.
    painter->drawFilledTriangle(Point(4, 2), Point(14, 2), Point(4, 12));
    painter->drawFilledTriangle(Point(14, 2), Point(14, 12), Point(4, 12));
    expectRect(target(), corners(4, 2, 13, 11), Faint);
}

TEST_F(PainterKorinDrawTest, TriangleFillsOnlyItsSideOfTheDiagonal)
{
    painter->setColor(Color::green);
    painter->drawFilledTriangle(Point(0, 0), Point(10, 0), Point(0, 10));
    const auto pixels = target();
    for(int y = 0; y < 12; ++y) {
        for(int x = 0; x < 12; ++x) {
            // Centres on the diagonal itself belong to one side or the other by the rasteriser's rule.
            if(x + y == 9)
                continue;
            // A centre lies at (x + 0.5, y + 0.5) and the slanted edge runs where the coordinates
            // sum to 10, so pixels with x + y below 9 are inside and those above 9 outside.
            EXPECT_EQ(pixel(pixels, x, y)[1], x + y < 9 ? 255 : 0) << x << ", " << y;
        }
    }
}

TEST_F(PainterKorinDrawTest, TexturedRectDrawnOneToOneCopiesTheTexels)
{
    struct Case {
        Rect dest;
        Rect src;
    };
    // The third destination spans x 50 to 65 and y 27 to 34, past the right and bottom edges, so
    // its texels must be cut off there and not squeezed.
    const Case cases[] = {
        {Rect(10, 4, 16, 8), Rect(0, 0, 16, 8)},
        {Rect(0, 0, 8, 4), Rect(4, 2, 8, 4)},
        {Rect(50, 27, 16, 8), Rect(0, 0, 16, 8)},
    };
    const ImagePtr image = patternImage(Size(16, 8));
    const TexturePtr texture(new TextureKorin(image));
    drawReplacing();
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest);
        clearTarget();
        painter->drawTexturedRect(c.dest, texture, c.src);
        expectImage(target(), [&](int x, int y) {
            // The offset inside the destination carries over to the source: in the second case
            // pixel (1, 1) shows texel (5, 3).
            const Point source = Point(x, y) - c.dest.topLeft() + c.src.topLeft();
            return c.dest.contains(Point(x, y)) ? texel(image, source.x, source.y) : Transparent;
        });
    }
}

TEST_F(PainterKorinDrawTest, TexelsAreTintedByColourAndOpacity)
{
    drawReplacing();
    painter->setColor(Color(128, 255, 0, 255));
    painter->setOpacity(0.5f);
    // Red is 200 × 128 / 255 = 100.4, green keeps 100, blue is multiplied by 0, and alpha takes
    // the opacity: 255 × 0.5 = 127.5, expected as 128.
    painter->drawTexturedRect(Rect(0, 0, 4, 4), solidTexture(Size(4, 4), {200, 100, 50, 255}), Rect(0, 0, 4, 4));
    expectPixels(
        target(), [](int x, int y) { return x < 4 && y < 4; }, {100, 100, 0, 128}, Transparent, 1);
}

// As a replayed frame does it: the last texture drawn is let go by its owner, then an off-screen pass saves,
// resets and restores the state, and drawing goes on.
TEST_F(PainterKorinDrawTest, TextureLetGoRightAfterItsDrawSurvivesASaveAndRestore)
{
    drawReplacing();
    // The texture is a temporary with no other name here, so the caller's reference ends with this
    // statement.
    painter->drawTexturedRect(Rect(0, 0, 4, 4), solidTexture(Size(4, 4), {200, 100, 50, 255}), Rect(0, 0, 4, 4));
    painter->saveAndResetState();
    painter->restoreSavedState();
    painter->setColor(Color(0, 0, 255, 255));
    painter->drawFilledRect(Rect(8, 0, 4, 4));
    expectImage(target(), [](int x, int y) {
        if(y >= 4)
            return Transparent;
        if(x < 4)
            return Rgba{200, 100, 50, 255};
        return x >= 8 && x < 12 ? Rgba{0, 0, 255, 255} : Transparent;
    });
}

TEST_F(PainterKorinDrawTest, SmoothFlagSwitchesToLinearSamplingAtTheNextDraw)
{
    // Two texels, black and white, stretched over eight pixels.
    ImagePtr image(new Image(Size(2, 1)));
    image->getPixels() = {0, 0, 0, 255, 255, 255, 255, 255};
    const TexturePtr texture(new TextureKorin(image));
    drawReplacing();
    painter->drawTexturedRect(Rect(0, 0, 8, 1), texture, Rect(0, 0, 2, 1));
    texture->setSmooth(true);
    painter->drawTexturedRect(Rect(0, 1, 8, 1), texture, Rect(0, 0, 2, 1));

    const int point[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    // Pixel centres at texel positions (x + 0.5) / 4 - 0.5, clamped at the edges.
    const int linear[8] = {0, 0, 32, 96, 159, 223, 255, 255};
    const auto pixels = target();
    for(int x = 0; x < 8; ++x) {
        EXPECT_EQ(pixel(pixels, x, 0)[0], point[x]) << x;
        // For x = 2 the position is 2.5 / 4 - 0.5 = 0.125, an eighth of the way from black to
        // white: 0.125 × 255 = 31.9, so 32. The margin of 2 leaves room for the precision of the
        // sampler's weights.
        EXPECT_NEAR(pixel(pixels, x, 1)[0], linear[x], 2) << x;
    }
}

TEST_F(PainterKorinDrawTest, UpsideDownTexturedRectMirrorsTheSourceRows)
{
    const ImagePtr image = patternImage(Size(8, 8));
    const TexturePtr texture(new TextureKorin(image));
    drawReplacing();
    // The mirror works within the source rect: rows 4 to 6 come out as 6, 5, 4, starting at
    // destination row 3. A flip over the whole 8-row image would show rows 3, 2, 1 instead.
    painter->drawUpsideDownTexturedRect(Rect(2, 3, 8, 3), texture, Rect(0, 4, 8, 3));
    const Rect dest(2, 3, 8, 3);
    expectImage(target(), [&](int x, int y) {
        return dest.contains(Point(x, y)) ? texel(image, x - 2, 6 - (y - 3)) : Transparent;
    });
}

TEST_F(PainterKorinDrawTest, RepeatedTexturedRectMapsEveryTileAnewAndCutsTheLastOnes)
{
    // A 100 × 50 destination starting left of and above the target: tile columns at x = -36, -4, 28 and a
    // last one at 60 cut to 4 pixels; tile rows at y = -18 and a last one at 14 cut to 18 pixels.
    const ImagePtr image = patternImage(Size(64, 64));
    const TexturePtr texture(new TextureKorin(image));
    // The source is a part from inside the image, so wrapping the texture at its own edges would
    // bring in texels from outside that part.
    const Rect src(16, 8, 32, 32);
    drawReplacing();
    const int64_t triangles = painter->getDrawnTriangles();
    painter->drawRepeatedTexturedRect(Rect(-36, -18, 100, 50), texture, src);
    EXPECT_EQ(painter->getDrawnTriangles() - triangles, 16);

    // The destination ends at x = 64 and y = 32 and so covers the target in full. Pixel (0, 0)
    // lies 36 and 18 into it: 36 % 32 = 4 and 18 % 32 = 18, which gives texel (20, 26).
    expectImage(target(), [&](int x, int y) { return texel(image, 16 + (x + 36) % 32, 8 + (y + 18) % 32); });
}

TEST_F(PainterKorinDrawTest, CoordsBuffersAreTexturedOnlyWithCoordinatesAndATexture)
{
    enum Expect { Nothing, Plain, Textured };
    struct Case {
        const char* name;
        bool texCoords;
        // drawTextureCoords with this texture, or drawCoords after setTexture when useSetTexture is set.
        bool useSetTexture;
        int texture; // 0 none, 1 the pattern, 2 an empty texture
        Expect expect;
    };
    // Null and empty differ: with a null texture the buffer is filled with the painter's colour,
    // while a texture without content suppresses the draw. A set texture is ignored when the
    // buffer has no coordinates.
    const Case cases[] = {
        {"drawTextureCoords with a texture", true, false, 1, Textured},
        {"drawTextureCoords with null", true, false, 0, Plain},
        {"drawTextureCoords with an empty texture", true, false, 2, Nothing},
        {"drawCoords with a texture set", true, true, 1, Textured},
        {"drawCoords without a texture", true, true, 0, Plain},
        {"drawCoords without coordinates", false, true, 1, Plain},
    };
    const ImagePtr image = patternImage(Size(8, 8), 3);
    const TexturePtr textures[] = {nullptr, TexturePtr(new TextureKorin(image)), TexturePtr(new TextureKorin())};
    const Rect dest(20, 10, 8, 8);
    drawReplacing();
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearTarget();
        CoordsBuffer buffer;
        if(c.texCoords) {
            buffer.addRect(dest, Rect(0, 0, 8, 8));
        } else {
            // The same square from two triangles, without texture coordinates.
            const Point end = dest.bottomRight() + Point(1, 1);
            // bottomRight() is the last covered pixel, (27, 17); the triangles need the outer
            // edge, (28, 18), so one is added on each axis. Without it the square would lose a row
            // and a column.
            buffer.addTriangle(dest.topLeft(), Point(end.x, dest.y()), Point(dest.x(), end.y));
            buffer.addTriangle(Point(end.x, dest.y()), end, Point(dest.x(), end.y));
        }
        if(c.useSetTexture) {
            painter->setTexture(textures[c.texture]);
            painter->drawCoords(buffer);
        } else {
            painter->drawTextureCoords(buffer, textures[c.texture]);
        }
        expectImage(target(), [&](int x, int y) {
            if(c.expect == Nothing || !dest.contains(Point(x, y)))
                return Transparent;
            return c.expect == Plain ? White : texel(image, x - dest.x(), y - dest.y());
        });
    }
}

TEST_F(PainterKorinDrawTest, ExternalViewIgnoresColourOpacityAndTransform)
{
    const ImagePtr image = patternImage(Size(8, 4), 11);
    // This test leaves the composition mode at normal; with the alphas at 255 that copies the
    // texels, so they can be compared directly.
    for(std::size_t i = 3; i < image->getPixels().size(); i += 4)
        image->getPixels()[i] = 255;
    TextureKorin texture(image);
    texture.ensureUploaded();
    painter->setColor(Color::red);
    painter->setOpacity(0.2f);
    painter->translate(5, 5);
    const Rect dest(30, 20, 8, 4);
    painter->drawExternalSRV(texture.getShaderResourceView(), dest, Rect(0, 0, 8, 4), Size(8, 4));
    expectImage(target(), [&](int x, int y) {
        return dest.contains(Point(x, y)) ? texel(image, x - dest.x(), y - dest.y()) : Transparent;
    });
}

TEST_F(PainterKorinDrawTest, DrawCacheBatchesTexturedAndPlainQuadsFromTheCacheTexture)
{
    ASSERT_TRUE(painter->hasDrawCache());
    const ImagePtr image = patternImage(Size(16, 16), 5);
    for(std::size_t i = 3; i < image->getPixels().size(); i += 4)
        image->getPixels()[i] = 255;
    TextureKorin atlas(image);
    atlas.ensureUploaded();

    // Without a cache texture nothing is drawn.
    const float positions[] = {0, 0, 4, 0, 0, 4, 4, 0, 4, 4, 0, 4, 10, 10, 14, 10, 10, 14, 14, 10, 14, 14, 10, 14};
    // The first quad reads from 8 to 12, which the side length of 16 turns into 0.5 to 0.75. The
    // second has u at -1 throughout, the mark for a quad without texture.
    const float texCoords[] = {8, 8, 12, 8, 8, 12, 12, 8, 12, 12, 8, 12, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0};
    float colors[12 * 4];
    for(int i = 0; i < 12; ++i) {
        const float rgba[4] = {i < 6 ? 1.0f : 0.0f, 1.0f, i < 6 ? 1.0f : 0.0f, 1.0f};
        std::copy(rgba, rgba + 4, colors + 4 * i);
    }
    painter->drawCache(positions, texCoords, colors, 12);
    expectImage(target(), [](int, int) { return Transparent; });

    // Texels are scaled by the side length; a negative u draws the vertex colour alone. The painter's colour
    // is not used, and the next ordinary draw binds its own texture again.
    painter->setColor(Color::red);
    painter->setDrawCacheTexture(atlas.getShaderResourceView(), 16);
    painter->drawCache(positions, texCoords, colors, 12);
    const std::vector<std::uint8_t> pixels = target();
    expectImage(pixels, [&](int x, int y) -> Rgba {
        if(x < 4 && y < 4)
            return texel(image, x + 8, y + 8);
        if(x >= 10 && x < 14 && y >= 10 && y < 14)
            return {0, 255, 0, 255};
        return Transparent;
    });
    // The atlas is local while the painter lives on in the fixture, so the painter is detached
    // before the atlas goes away.
    painter->setDrawCacheTexture(nullptr, 0);
}

}
