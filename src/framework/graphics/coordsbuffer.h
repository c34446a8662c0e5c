#pragma once

#include <framework/graphics/hardwarebuffer.h>
#include <framework/graphics/vertexarray.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>

#include <memory>

// Geometry of one draw as a triangle list: vertex positions in screen pixels and, pair for pair, texture
// coordinates in texture pixels. The colour is the painter's at draw time. Owners keep their buffer and
// clear and refill it, so its arrays stop growing after the first fills. Not shared between threads.
class CoordsBuffer {
public:
    CoordsBuffer() = default;
    // Copies take the arrays and the usage pattern, not the hardware cache.
    CoordsBuffer(const CoordsBuffer& other);
    CoordsBuffer& operator=(const CoordsBuffer& other);

    void clear();
    void addRect(const Rect& dest, const Rect& src);
    // Exact integer corners, no texture coordinates.
    void addTriangle(const Point& a, const Point& b, const Point& c);
    // Four strips, width pixels thick, framing the rect from the inside; each strip takes one corner so that
    // none overlaps another.
    void addBoudingRect(const Rect& rect, int width);
    // Tiles src over dest from dest's top-left corner, row by row; the tiles on the right and bottom edges are
    // cut back to dest, and their source rects by the same amount.
    void addRepeatedRects(const Rect& dest, const Rect& src);
    // Stretches the geometry about (cx, cy) by kx across and ky down, off the pixel grid where it falls.
    void scaleVertices(float cx, float cy, float kx, float ky);

    // Only where the graphics layer offers hardware buffers.
    void enableHardwareCaching(HardwareBuffer::UsagePattern usage);
    void updateCaches();
    bool isHardwareCaching() const { return m_hardwareCaching; }
    bool isHardwareCached() const { return m_hardwareCached; }

    const VertexArray& getVertexArray() const { return m_vertexArray; }
    const VertexArray& getTextureCoordArray() const { return m_textureCoordArray; }
    int getVertexCount() const { return m_vertexArray.vertexCount(); }

private:
    // Caching pays only for buffers this large.
    static constexpr int MinCachedVertices = 48;

    std::unique_ptr<HardwareBuffer> m_hardwareVertexBuffer;
    std::unique_ptr<HardwareBuffer> m_hardwareTextureCoordBuffer;
    HardwareBuffer::UsagePattern m_usagePattern = HardwareBuffer::DynamicDraw;
    VertexArray m_vertexArray;
    VertexArray m_textureCoordArray;
    bool m_hardwareCached = false;
    bool m_hardwareCaching = false;
};
