/*
 * Checks the vertex and texture coordinates a coordinate buffer builds for rectangles, triangles,
 * frames and tiled areas, then how its arrays grow, clear and copy. Most tests turn the flat float
 * array back into quads, which also verifies the vertex order, and compare those with edges worked
 * out by hand. Positions and texture coordinates live in two arrays that must stay in step for
 * textured shapes, while triangles and frames leave the second one empty.
 */
#include <framework/graphics/coordsbuffer.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A quad as addRect writes it: left, top, right and bottom edges in pixels.
struct Quad {
    float left, top, right, bottom;
    // Lets whole vectors of quads be compared in one expectation.
    bool operator==(const Quad&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Quad& quad)
{
    return out << '(' << quad.left << ',' << quad.top << ")-(" << quad.right << ',' << quad.bottom << ')';
}

// Reads the array back as quads, checking each one's six vertices are the two triangles in drawing order.
std::vector<Quad> quads(const VertexArray& array)
{
    std::vector<Quad> result;
    const float* v = array.vertices();
    // A quad is six vertices of two floats, so a remainder means a partial quad or a stray
    // triangle.
    EXPECT_EQ(array.size() % 12, 0u);
    for(std::size_t i = 0; i + 12 <= array.size(); i += 12) {
        // The first vertex is the top-left corner and the sixth the bottom-right, at offsets 0 and
        // 10; these two give all four edges.
        const Quad quad{v[i], v[i + 1], v[i + 10], v[i + 11]};
        const std::vector<float> expected{quad.left, quad.top,    quad.right, quad.top, quad.left,  quad.bottom,
                                          quad.left, quad.bottom, quad.right, quad.top, quad.right, quad.bottom};
        EXPECT_EQ(std::vector<float>(v + i, v + i + 12), expected) << "quad " << i / 12;
        result.push_back(quad);
    }
    return result;
}

// Right and bottom are one past the last pixel: a 1x1 rectangle at (3,4) ends at (4,5).
Quad quadOf(const Rect& rect)
{
    return {float(rect.x()), float(rect.y()), float(rect.x() + rect.width()), float(rect.y() + rect.height())};
}

TEST(CoordsBufferTest, RectCoversItsPixelsAsTwoTrianglesWithSourceBesideIt)
{
    CoordsBuffer buffer;
    buffer.addRect(Rect(3, 4, 1, 1), Rect(10, 20, 5, 6));

    EXPECT_EQ(buffer.getVertexCount(), 6);
    EXPECT_EQ(quads(buffer.getVertexArray()), (std::vector<Quad>{Quad{3, 4, 4, 5}}));
    EXPECT_EQ(quads(buffer.getTextureCoordArray()), (std::vector<Quad>{Quad{10, 20, 15, 26}}));
}

TEST(CoordsBufferTest, TriangleKeepsExactCornersInOrderWithoutTextureCoordinates)
{
    CoordsBuffer buffer;
    buffer.addTriangle(Point(1, 2), Point(30, 4), Point(5, 60));

    const VertexArray& vertices = buffer.getVertexArray();
    EXPECT_EQ(std::vector<float>(vertices.vertices(), vertices.vertices() + vertices.size()),
              (std::vector<float>{1, 2, 30, 4, 5, 60}));
    EXPECT_EQ(buffer.getVertexCount(), 3);
    EXPECT_EQ(buffer.getTextureCoordArray().size(), 0u);
}

TEST(CoordsBufferTest, BoundingRectStripsEachTakeOneCorner)
{
    CoordsBuffer buffer;
    buffer.addBoudingRect(Rect(0, 0, 10, 10), 1);

    // Two-point rectangles include both corners, so (0,0) to (8,0) is 9 pixels wide. Four strips
    // of 9 give the 36 frame pixels of a 10x10 square, with no corner drawn twice.
    const std::vector<Quad> expected{quadOf(Rect(Point(0, 0), Point(8, 0))), quadOf(Rect(Point(9, 0), Point(9, 8))),
                                     quadOf(Rect(Point(1, 9), Point(9, 9))), quadOf(Rect(Point(0, 1), Point(0, 9)))};
    EXPECT_EQ(quads(buffer.getVertexArray()), expected);
    EXPECT_EQ(buffer.getTextureCoordArray().size(), 0u);
}

TEST(CoordsBufferTest, BoundingRectCoversTheFrameExactlyOnce)
{
    for(int width : {1, 2, 3}) {
        CoordsBuffer buffer;
        const Rect rect(5, 7, 12, 9);
        buffer.addBoudingRect(rect, width);

        // Counts how often each pixel is covered. An overlap shows as 2, which would be visible
        // with a translucent colour, and a gap as 0.
        std::vector<int> coverage(rect.width() * rect.height(), 0);
        for(const Quad& quad : quads(buffer.getVertexArray()))
            for(int y = int(quad.top); y < int(quad.bottom); ++y)
                for(int x = int(quad.left); x < int(quad.right); ++x)
                    ++coverage[(y - rect.y()) * rect.width() + (x - rect.x())];
        for(int y = 0; y < rect.height(); ++y)
            for(int x = 0; x < rect.width(); ++x) {
                // For width 3 in the 12x9 rectangle this leaves a 6x3 middle uncovered.
                const bool onFrame = x < width || y < width || x >= rect.width() - width || y >= rect.height() - width;
                EXPECT_EQ(coverage[y * rect.width() + x], onFrame ? 1 : 0)
                    << "width " << width << " pixel " << x << ',' << y;
            }
    }
}

TEST(CoordsBufferTest, RepeatedRectsCutTheLastColumnAndRowWithTheirSource)
{
    CoordsBuffer buffer;
    buffer.addRepeatedRects(Rect(10, 20, 100, 50), Rect(5, 7, 32, 32));

    std::vector<Quad> destinations, sources;
    // Tiles are expected row by row, left to right, and the comparison depends on that order.
    for(int y : {0, 32})
        for(int x : {0, 32, 64, 96}) {
            // 100 is three tiles of 32 plus 4, and 50 is one plus 18. The source is cut to the
            // same size from its own top-left, so the edge tiles are cropped and not squeezed.
            const int width = x == 96 ? 4 : 32;
            const int height = y == 32 ? 18 : 32;
            destinations.push_back(quadOf(Rect(10 + x, 20 + y, width, height)));
            sources.push_back(quadOf(Rect(5, 7, width, height)));
        }
    EXPECT_EQ(quads(buffer.getVertexArray()), destinations);
    EXPECT_EQ(quads(buffer.getTextureCoordArray()), sources);
}

TEST(CoordsBufferTest, RepeatedRectsAddNoEmptyTilesAndNothingForEmptyRects)
{
    struct Case {
        Rect dest;
        Rect src;
        int tiles;
    };
    // 64 divides evenly by 32 and must not yield a third, zero-width column. A destination smaller
    // than the source still gets one cropped tile.
    const Case cases[] = {
        {Rect(0, 0, 64, 32), Rect(0, 0, 32, 32), 2},
        {Rect(0, 0, 31, 31), Rect(0, 0, 32, 32), 1},
        {Rect(), Rect(0, 0, 32, 32), 0},
        {Rect(0, 0, 64, 32), Rect(), 0},
        {Rect(0, 0, 64, 0), Rect(0, 0, 8, 8), 0},
    };
    for(const Case& c : cases) {
        CoordsBuffer buffer;
        buffer.addRepeatedRects(c.dest, c.src);
        EXPECT_EQ(buffer.getVertexCount(), 6 * c.tiles) << c.dest << " / " << c.src;
        EXPECT_EQ(buffer.getTextureCoordArray().vertexCount(), 6 * c.tiles);
    }
}

TEST(CoordsBufferTest, ArraysDoubleWhenFullAndKeepCapacityOverClear)
{
    CoordsBuffer buffer;
    EXPECT_EQ(buffer.getVertexArray().capacity(), 64u);
    // Six rectangles need 72 floats, just over the initial 64, which forces one doubling to 128.
    for(int i = 0; i < 6; ++i)
        buffer.addRect(Rect(i, 0, 1, 1), Rect(0, 0, 1, 1));
    EXPECT_EQ(buffer.getVertexArray().size(), 72u);
    EXPECT_EQ(buffer.getVertexArray().capacity(), 128u);
    const std::vector<Quad> before = quads(buffer.getVertexArray());

    const float* storage = buffer.getVertexArray().vertices();
    buffer.clear();
    EXPECT_EQ(buffer.getVertexCount(), 0);
    EXPECT_EQ(buffer.getTextureCoordArray().size(), 0u);
    for(int i = 0; i < 6; ++i)
        buffer.addRect(Rect(i, 0, 1, 1), Rect(0, 0, 1, 1));
    // The same address shows that clear kept the allocation and the refill did not reallocate.
    EXPECT_EQ(buffer.getVertexArray().vertices(), storage);
    EXPECT_EQ(buffer.getVertexArray().capacity(), 128u);
    EXPECT_EQ(quads(buffer.getVertexArray()), before);
}

TEST(CoordsBufferTest, CopiesAreIndependentOfTheirSource)
{
    CoordsBuffer source;
    source.addRect(Rect(0, 0, 2, 2), Rect(0, 0, 2, 2));
    CoordsBuffer copy(source);
    CoordsBuffer assigned;
    // Fills the target with 120 floats first, so the assignment has to replace longer contents and
    // drop the surplus.
    for(int i = 0; i < 20; ++i)
        assigned.addTriangle(Point(0, 0), Point(1, 0), Point(0, 1));
    assigned = source;

    // Both sides change after copying. Shared storage would show in the counts: 6 + 6 for the
    // source, 6 + 3 for the copy, and an untouched 6 for the assigned one.
    source.addRect(Rect(5, 5, 1, 1), Rect(0, 0, 1, 1));
    copy.addTriangle(Point(0, 0), Point(1, 0), Point(0, 1));

    EXPECT_EQ(source.getVertexCount(), 12);
    EXPECT_EQ(copy.getVertexCount(), 9);
    EXPECT_EQ(assigned.getVertexCount(), 6);
    EXPECT_EQ(quads(assigned.getVertexArray()), (std::vector<Quad>{Quad{0, 0, 2, 2}}));
    EXPECT_EQ(quads(assigned.getTextureCoordArray()), (std::vector<Quad>{Quad{0, 0, 2, 2}}));

    const CoordsBuffer empty;
    const CoordsBuffer emptyCopy(empty);
    // A copy is sized by its contents and not by the default 64, but never gets zero capacity,
    // which doubling could not grow.
    EXPECT_EQ(emptyCopy.getVertexArray().capacity(), 1u);
}

TEST(CoordsBufferTest, HardwareCachingStaysOffWithoutHardwareBuffers)
{
    CoordsBuffer buffer;
    for(int i = 0; i < 10; ++i)
        buffer.addRect(Rect(i, 0, 1, 1), Rect(0, 0, 1, 1));
    // The request is accepted without an error and has no effect, so callers need not test for
    // support first.
    buffer.enableHardwareCaching(HardwareBuffer::DynamicDraw);
    buffer.updateCaches();

    EXPECT_FALSE(buffer.isHardwareCaching());
    EXPECT_FALSE(buffer.isHardwareCached());
}

}
