/*
 * Checks which vertices the global draw cache stores for plain and textured geometry, and how it
 * hands them over. Geometry gathers in flat position, texture coordinate and colour arrays until a
 * draw sends it to the painter in one call and empties the cache. Two of the tests read the arrays
 * without drawing, so the teardown flushes what they left before the atlas goes.
 */
#include "texturetestcontext.h"

#include <framework/graphics/atlas.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/drawcache.h>
#include <framework/graphics/painter.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Floats = std::vector<float>;

Floats first(const float* values, int count)
{
    return Floats(values, values + count);
}

class DrawCacheTest : public TextureTestContext {
protected:
    void TearDown() override
    {
        g_drawCache.release();
        g_drawCache.draw();
        g_atlas.terminate();
        TextureTestContext::TearDown();
    }
};

TEST_F(DrawCacheTest, FilledRectIsTwoTrianglesMarkedUntextured)
{
    g_drawCache.addRect(Rect(0, 0, 10, 10), Color(0.1f, 0.2f, 0.3f, 0.4f));
    ASSERT_EQ(g_drawCache.getVertexCount(), 6);
    EXPECT_EQ(first(g_drawCache.getPositions(), 12), (Floats{0, 0, 10, 0, 0, 10, 0, 10, 10, 0, 10, 10}));
    // Coordinates from -10 to -9 mark the vertices as untextured.
    EXPECT_EQ(first(g_drawCache.getTexCoords(), 12), (Floats{-10, -10, -9, -10, -10, -9, -10, -9, -9, -10, -9, -9}));
    // Four floats a vertex: offset 20 is the sixth and last one.
    EXPECT_EQ(first(g_drawCache.getColors() + 20, 4), (Floats{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST_F(DrawCacheTest, TexturedCoordsMoveToTheTexturesSlot)
{
    CoordsBuffer buffer;
    buffer.addRect(Rect(5, 5, 4, 4), Rect(1, 2, 4, 4));
    buffer.addTriangle(Point(0, 0), Point(3, 0), Point(0, 3));
    g_drawCache.addTexturedCoords(buffer, Point(64, 32), Color::white);
    g_drawCache.addCoords(buffer, Color::white);
    // The buffer holds 6 + 3 vertices and is added twice.
    ASSERT_EQ(g_drawCache.getVertexCount(), 18);
    // Source corner (1, 2) plus slot (64, 32) gives (65, 34); the width of 4 leads to 69.
    EXPECT_EQ(first(g_drawCache.getTexCoords(), 4), (Floats{65, 34, 69, 34}));
    EXPECT_EQ(first(g_drawCache.getPositions() + 18, 2), (Floats{5, 5}));
    EXPECT_EQ(first(g_drawCache.getTexCoords() + 18, 2), (Floats{-10, -10}));
}

TEST_F(DrawCacheTest, DrawIsOnePainterCallAndNoneWhenEmpty)
{
    g_atlas.init();
    g_drawCache.bind();
    const int64_t before = g_painter->getDrawCalls();
    g_drawCache.draw();
    EXPECT_EQ(g_painter->getDrawCalls(), before);
    // Released by the draw: binding again takes the atlas as target again.
    g_drawCache.bind();
    g_drawCache.release();

    for(int i = 0; i < 100; ++i)
        g_drawCache.addRect(Rect(i, 0, 1, 1), Color::white);
    g_drawCache.draw();
    EXPECT_EQ(g_painter->getDrawCalls(), before + 1);
    EXPECT_EQ(g_drawCache.getVertexCount(), 0);
}

}
