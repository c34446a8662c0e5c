#include "fonttestcontext.h"

#include <framework/document/krmlexception.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>

#include <algorithm>
#include <thread>

namespace {

std::vector<float> floats(const VertexArray& array)
{
    return {array.vertices(), array.vertices() + array.size()};
}

// The quads of a buffer as comparable arrays.
std::pair<std::vector<float>, std::vector<float>> quads(const CoordsBuffer& buffer)
{
    return {floats(buffer.getVertexArray()), floats(buffer.getTextureCoordArray())};
}

// The top-left corner of glyph g's cell in the test font.
Point cellOf(int glyph)
{
    return Point((glyph - 32) % 16 * 8, (glyph - 32) / 16 * 16);
}

}

using BitmapFontTest = FontTestContext;

TEST_F(BitmapFontTest, LoadMeasuresInkAndSetsTheSpecialSizes)
{
    const BitmapFontPtr font = loadFont();
    const auto& sizes = font->getGlyphsSize();
    const auto& coords = font->getGlyphsTextureCoords();
    for(const int glyph : {int('A'), int('D'), int('z'), 0xe9, 0xff, EmptyGlyph}) {
        EXPECT_EQ(sizes[glyph], Size(glyphWidth(glyph), GlyphHeight)) << glyph;
        // A glyph's texture rectangle starts at its cell and is as wide as the glyph, not the cell.
        EXPECT_EQ(coords[glyph], Rect(cellOf(glyph), Size(glyphWidth(glyph), GlyphHeight))) << glyph;
    }
    EXPECT_EQ(sizes[' '].width(), 4);
    EXPECT_EQ(sizes[0xa0].width(), 4);
    EXPECT_EQ(sizes[0x7f].width(), 1);
    EXPECT_EQ(sizes['\n'], Size(1, GlyphHeight));
    EXPECT_EQ(font->getGlyphHeight(), GlyphHeight);
    EXPECT_EQ(font->getGlyphSpacing(), Size(0, 0));

    const BitmapFontPtr fixed = loadFont("  fixed-glyph-width: 6\n  y-offset: 3\n  spacing: 1 2\n", "fixed");
    EXPECT_EQ(fixed->getGlyphsSize()['A'], Size(6, GlyphHeight));
    EXPECT_EQ(fixed->getGlyphsTextureCoords()['A'], Rect(cellOf('A'), Size(6, GlyphHeight)));
    EXPECT_EQ(fixed->getGlyphsSize()[' '].width(), 4);
    EXPECT_EQ(fixed->getYOffset(), 3);
    EXPECT_EQ(fixed->getGlyphSpacing(), Size(1, 2));
}

TEST_F(BitmapFontTest, BrokenDocumentsAreRefusedWithDocumentErrors)
{
    put("fonts/small.png", fontImage(128, 96, 32));
    const char* const documents[] = {
        "  glyph-size: 8 16\n  height: 14\n",                                      // no texture
        "  texture: glyphs\n  height: 14\n",                                       // no cell size
        "  texture: glyphs\n  glyph-size: 8 16\n  height: tall\n",                 // height does not convert
        "  texture: nothere\n  glyph-size: 8 16\n  height: 14\n",                  // texture file missing
        "  texture: glyphs\n  glyph-size: 0 16\n  height: 14\n",                   // zero-width cells
        "  texture: glyphs\n  glyph-size: 8 0\n  height: 14\n",                    // zero-height cells
        "  texture: glyphs\n  glyph-size: 256 16\n  height: 14\n",                 // wider than the texture
        "  texture: small\n  glyph-size: 8 16\n  height: 14\n",                    // too few rows for 32..255
        "  texture: glyphs\n  glyph-size: 8 16\n  height: 14\n  first-glyph: 0\n", // 256 cells do not fit
        "  texture: glyphs\n  glyph-size: 8 16\n  height: 14\n  first-glyph: 256\n",
        "  texture: glyphs\n  glyph-size: 8 16\n  height: 14\n  first-glyph: -1\n",
    };
    for(const char* body : documents) {
        put("fonts/broken.krfont", std::string("Font\n  name: broken\n") + body);
        const KRMLNodePtr node = KRMLDocument::parse("/fonts/broken.krfont", true)->at("Font");
        BitmapFont font("broken");
        EXPECT_THROW(font.load(node), KRMLException) << body;
    }
}

TEST_F(BitmapFontTest, MeasuresLinesWithSpacingAndOffset)
{
    // D is 5 wide, E 6, F 7; spacing 1 across, 2 between lines; lines start 2 down.
    const BitmapFontPtr font = loadFont("  spacing: 1 2\n  y-offset: 2\n");
    const std::pair<std::string, Size> cases[] = {
        {"", Size(0, 14)},
        {"DE", Size(12, 16)},   // no spacing after the last glyph
        {"DE\n", Size(12, 32)}, // nor before a line break; two lines high
        {"D\x01"
         "E",
         Size(12, 16)}, // control bytes take no room
        {" \x7f\xa0", Size(11, 16)},
        {"D\nDEF", Size(20, 32)},
    };
    for(const auto& [text, size] : cases)
        EXPECT_EQ(font->calculateTextRectSize(text), size) << text;
}

TEST_F(BitmapFontTest, AlignsEachLineWithinTheWidestLine)
{
    const BitmapFontPtr font = loadFont("  spacing: 1 2\n  y-offset: 2\n");
    const std::string text = "D\nDEF";
    const std::pair<Fw::AlignmentFlag, std::vector<Point>> cases[] = {
        {Fw::AlignTopLeft, {{0, 2}, {0, 18}, {0, 18}, {6, 18}, {13, 18}}},
        {Fw::AlignRight, {{15, 2}, {0, 18}, {0, 18}, {6, 18}, {13, 18}}},
        {Fw::AlignCenter, {{7, 2}, {0, 18}, {0, 18}, {6, 18}, {13, 18}}},
    };
    for(const auto& [align, expected] : cases) {
        const std::vector<Point>& positions = font->calculateGlyphsPositions(text, align);
        EXPECT_EQ(std::vector<Point>(positions.begin(), positions.begin() + 5), expected) << align;
    }
}

TEST_F(BitmapFontTest, QuadsAreAlignedAndClippedToTheRectangle)
{
    const BitmapFontPtr font = loadFont();
    struct Case {
        std::string text;
        Rect rect;
        Fw::AlignmentFlag align;
        std::vector<std::pair<Rect, Rect>> quads; // screen, texture
    };
    const Point d = cellOf('D');
    const Point e = cellOf('E');
    const Case cases[] = {
        // 11 wide in 8, right-aligned: D loses its 3 left columns, and its texture rectangle moves with them.
        {"DE",
         Rect(10, 20, 8, 14),
         Fw::AlignRight,
         {{Rect(10, 20, 2, 14), Rect(d.x + 3, d.y, 2, 14)}, {Rect(12, 20, 6, 14), Rect(e.x, e.y, 6, 14)}}},
        // Left-aligned: E loses its right column, F lies wholly outside and is skipped.
        {"DEF",
         Rect(10, 20, 10, 14),
         Fw::AlignTopLeft,
         {{Rect(10, 20, 5, 14), Rect(d.x, d.y, 5, 14)}, {Rect(15, 20, 5, 14), Rect(e.x, e.y, 5, 14)}}},
        // Bottom-aligned in 10 rows: the top 4 rows are cut off; centred across 15: 2 to the right.
        {"D", Rect(0, 0, 9, 10), Fw::AlignBottomCenter, {{Rect(2, 0, 5, 10), Rect(d.x, d.y + 4, 5, 10)}}},
        // Top-aligned in 10 rows: the bottom 4 rows are cut off.
        {"D", Rect(0, 0, 9, 10), Fw::AlignTopLeft, {{Rect(0, 0, 5, 10), Rect(d.x, d.y, 5, 10)}}},
        {"", Rect(0, 0, 9, 10), Fw::AlignTopLeft, {}},
        {"D", Rect(5, 5, 0, 10), Fw::AlignTopLeft, {}},
        {"\x01\n", Rect(0, 0, 9, 30), Fw::AlignTopLeft, {}},
    };
    for(const Case& c : cases) {
        CoordsBuffer actual;
        font->calculateDrawTextCoords(actual, c.text, c.rect, c.align);
        CoordsBuffer expected;
        for(const auto& [screen, texture] : c.quads)
            expected.addRect(screen, texture);
        EXPECT_EQ(quads(actual), quads(expected)) << c.text << " in " << c.rect;
    }

    // A font without a texture yields nothing.
    CoordsBuffer none;
    BitmapFont("emptyfont").calculateDrawTextCoords(none, "DE", Rect(0, 0, 60, 30), Fw::AlignTopLeft);
    EXPECT_EQ(none.getVertexCount(), 0);
}

TEST_F(BitmapFontTest, WrapsAtSpacesAndCutsLongWords)
{
    // A is 2 wide, B 3, D 5, E 6, F 7, "-" 6, space 4.
    const BitmapFontPtr font = loadFont();
    const std::tuple<std::string, int, std::string> cases[] = {
        {"DE AB", 11, "DE\nAB"}, {"DE AB", 20, "DE AB"}, {"DEF", 12, "D-\nE-\nF"},
        {"DE", 1, "-\nD-\nE"},   {"A  B", 100, "A  B"},  {"", 10, ""},
    };
    for(const auto& [text, width, wrapped] : cases)
        EXPECT_EQ(font->wrapText(text, width), wrapped) << text << " at " << width;
}

TEST_F(BitmapFontTest, DrawsLatin1GlyphsWhereTheLayoutPutsThem)
{
    const BitmapFontPtr font = loadFont();
    painter->setColor(Color::white);
    // A (2 wide) at 3, é (2) at 5, the inkless byte 200 (8) at 7, D (5) at 15; rows 4 to 17.
    font->drawText("A\xe9\xc8"
                   "D",
                   Point(3, 4));
    // Centred in the whole target: D at ((64 − 5) / 2, (32 − 14) / 2).
    font->drawText("D", Rect(0, 0, Width, Height), Fw::AlignCenter);

    const std::vector<std::uint8_t> pixels = target();
    // The target keeps its alpha; the glyphs show in the colour channels.
    const auto lit = [&](int x, int y) { return pixel(pixels, x, y) == Rgba{255, 255, 255, 0}; };
    std::string row4;
    for(int x = 0; x < 22; ++x)
        row4 += lit(x, 4) ? '#' : '.';
    EXPECT_EQ(row4, "...####........#####..");
    EXPECT_TRUE(lit(3, 17) && lit(6, 17) && lit(19, 17));
    EXPECT_FALSE(lit(3, 18) || lit(3, 3));

    EXPECT_TRUE(lit(29, 9) && lit(33, 22));
    EXPECT_FALSE(lit(28, 9) || lit(34, 9) || lit(29, 8) || lit(29, 23));
}

TEST_F(BitmapFontTest, LayoutsOnTwoThreadsDoNotDisturbEachOther)
{
    const BitmapFontPtr font = loadFont("  spacing: 1 0\n");
    const auto layOut = [&](const std::string& text, Fw::AlignmentFlag align, std::vector<Point> expected) {
        for(int round = 0; round < 2000; ++round) {
            const std::vector<Point>& positions = font->calculateGlyphsPositions(text, align);
            if(!std::equal(expected.begin(), expected.end(), positions.begin()))
                return false;
        }
        return true;
    };
    bool recorderOk = false;
    std::thread recorder([&] {
        recorderOk = layOut("DDD\nD", Fw::AlignRight, {{0, 0}, {6, 0}, {12, 0}, {12, 14}, {12, 14}});
    });
    const bool graphicsOk = layOut("EEEEE", Fw::AlignTopLeft, {{0, 0}, {7, 0}, {14, 0}, {21, 0}, {28, 0}});
    recorder.join();
    EXPECT_TRUE(recorderOk);
    EXPECT_TRUE(graphicsOk);
}

TEST_F(BitmapFontTest, RecordedTextReplaysAsItWouldHaveBeenDrawnAtOnce)
{
    const BitmapFontPtr font = loadFont();
    const Color color(1.0f, 0.5f, 0.25f, 0.75f);
    const auto drawTexts = [&] {
        emitSetColor(color);
        font->drawText("DE\nF", Point(3, 4));
        font->drawText("AB C", Rect(20, 2, 40, 26), Fw::AlignCenter);
        // Hangs over the screen's right edge.
        font->drawText("zzzzz", Point(58, 18));
        emitResetColor();
    };
    drawTexts();
    const std::vector<std::uint8_t> atOnce = target();
    context().clearRenderTargetView(targetView, {0, 0, 0, 0});

    const DrawQueuePtr queue = std::make_shared<DrawQueue>(16);
    g_drawQueue = queue;
    drawTexts();
    g_drawQueue.reset();
    EXPECT_EQ(queue->getItemCount(), 3u);
    for(const std::uint8_t byte : target())
        ASSERT_EQ(byte, 0);

    queue->draw();
    EXPECT_GT(atOnce.size() - std::count(atOnce.begin(), atOnce.end(), std::uint8_t(0)), 400u);
    EXPECT_TRUE(target() == atOnce);
}

TEST_F(BitmapFontTest, NothingToShowRecordsNothing)
{
    const BitmapFontPtr font = loadFont();
    DrawQueue queue(4);
    const struct {
        BitmapFontPtr font;
        std::string text;
        Rect rect;
    } cases[] = {
        {nullptr, "D", Rect(0, 0, 20, 20)},
        {font, "", Rect(0, 0, 20, 20)},
        {font, "D", Rect(Point(5, 5), Point(4, 9))},
        {font, "D", Rect(Point(5, 5), Point(9, 4))},
    };
    for(const auto& each : cases)
        queue.addText(each.font, each.text, each.rect, Fw::AlignTopLeft, Color::white, false);
    EXPECT_EQ(queue.getItemCount(), 0u);
    // A one-pixel rect is not empty.
    queue.addText(font, "D", Rect(5, 5, 1, 1), Fw::AlignTopLeft, Color::white, false);
    EXPECT_EQ(queue.getItemCount(), 1u);
}
