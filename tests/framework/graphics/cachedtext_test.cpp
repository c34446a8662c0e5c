/*
 * Checks when cached text lays its glyphs out again, and that drawing it at once or through a draw
 * queue gives the same pixels. Layout is observed through the vertex count, six per visible glyph,
 * and through comparison with the font's own layout. Setting the text does not refresh the cached
 * quads by itself: update or a different rectangle does.
 */
#include "fonttestcontext.h"

#include <framework/graphics/cachedtext.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/drawqueue.h>

#include <algorithm>

namespace {

std::vector<float> positions(const CoordsBuffer& buffer)
{
    const VertexArray& array = buffer.getVertexArray();
    return {array.vertices(), array.vertices() + array.size()};
}

}

using CachedTextTest = FontTestContext;

TEST_F(CachedTextTest, LaysOutAgainOnlyWhenMarkedOrMoved)
{
    CachedText text;
    text.setFont(loadFont());
    text.setText("D");
    text.update();
    EXPECT_EQ(text.getTextSize(), Size(5, 14));

    const Rect rect(0, 0, 30, 20);
    text.draw(rect, Color::white);
    EXPECT_EQ(text.getGlyphCoords().getVertexCount(), 6);

    // A change that no one announced keeps the cached quads for the same rect...
    text.setText("DE");
    text.draw(rect, Color::white);
    EXPECT_EQ(text.getGlyphCoords().getVertexCount(), 6);
    // ...and is laid out for a new one, or after update.
    text.draw(Rect(1, 0, 30, 20), Color::white);
    EXPECT_EQ(text.getGlyphCoords().getVertexCount(), 12);
    text.setText("DEF");
    text.update();
    // The rectangle is the same as in the previous draw, so the step from 12 to 18 vertices can
    // only come from update.
    text.draw(Rect(1, 0, 30, 20), Color::white);
    EXPECT_EQ(text.getGlyphCoords().getVertexCount(), 18);
}

TEST_F(CachedTextTest, KeepsItsAlignmentWhetherDrawnOrRecorded)
{
    const BitmapFontPtr font = loadFont();
    CachedText text;
    text.setFont(font);
    text.setText("DE");
    text.setAlign(Fw::AlignTopCenter);
    text.update();

    const Rect rect(4, 2, 40, 20);
    text.draw(rect, Color::white);
    CoordsBuffer expected;
    font->calculateDrawTextCoords(expected, "DE", rect, Fw::AlignTopCenter);
    EXPECT_EQ(positions(text.getGlyphCoords()), positions(expected));

    // Recorded and replayed, it lands where it was drawn at once.
    const std::vector<std::uint8_t> atOnce = target();
    // Wiped so that the comparison below cannot pass on pixels left from the direct draw.
    context().clearRenderTargetView(targetView, {0, 0, 0, 0});
    const DrawQueuePtr queue = std::make_shared<DrawQueue>(4);
    // While a queue is installed, draw records into it; it is removed again before the replay.
    g_drawQueue = queue;
    text.draw(rect, Color::white);
    g_drawQueue.reset();
    ASSERT_EQ(queue->getItemCount(), 1u);
    EXPECT_EQ(queue->getItem(0)->getTexture(), font->getTexture());
    queue->draw();
    // Guards against two blank images comparing equal.
    EXPECT_GT(std::count(atOnce.begin(), atOnce.end(), std::uint8_t(255)), 100);
    EXPECT_TRUE(target() == atOnce);
}

TEST_F(CachedTextTest, WrapsToAWidthAndMeasuresTheResult)
{
    CachedText text;
    text.setFont(loadFont());
    text.setText("DE AB");
    text.wrapText(11);
    EXPECT_EQ(text.getText(), "DE\nAB");
    // D and E are 5 and 6 wide, so the first line fills the 11 pixels exactly; two lines of 14
    // make 28.
    EXPECT_EQ(text.getTextSize(), Size(11, 28));

    // Without a font, wrapping leaves the text as it was and drawing produces no quads.
    CachedText fontless;
    fontless.setFont(nullptr);
    fontless.setText("DE AB");
    fontless.wrapText(11);
    fontless.draw(Rect(0, 0, 30, 20), Color::white);
    EXPECT_EQ(fontless.getText(), "DE AB");
    EXPECT_EQ(fontless.getGlyphCoords().getVertexCount(), 0);
}
