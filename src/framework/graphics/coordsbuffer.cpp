/*
 * Builds draw geometry by appending position vertices and texture vertices to two arrays, which
 * callers read back through the getters. Each change to the positions clears m_hardwareCached, so
 * a buffer with caching enabled counts as stale until updateCaches runs again. That call comes
 * after the geometry is complete, and it does nothing before enableHardwareCaching or below the
 * minimum vertex count.
 */
#include <framework/graphics/coordsbuffer.h>

#include <framework/graphics/graphics.h>

#include <algorithm>

// The members not listed start from their defaults, so a copy has caching off until
// enableHardwareCaching is called on it.
CoordsBuffer::CoordsBuffer(const CoordsBuffer& other)
    : m_usagePattern(other.m_usagePattern), m_vertexArray(other.m_vertexArray),
      m_textureCoordArray(other.m_textureCoordArray)
{
}

CoordsBuffer& CoordsBuffer::operator=(const CoordsBuffer& other)
{
    // Without this check, self-assignment would drop the object's own hardware buffers and switch
    // its caching off.
    if(this == &other)
        return *this;
    m_vertexArray = other.m_vertexArray;
    m_textureCoordArray = other.m_textureCoordArray;
    m_usagePattern = other.m_usagePattern;
    m_hardwareVertexBuffer.reset();
    m_hardwareTextureCoordBuffer.reset();
    m_hardwareCached = false;
    m_hardwareCaching = false;
    return *this;
}

void CoordsBuffer::clear()
{
    m_vertexArray.clear();
    m_textureCoordArray.clear();
    // Caching stays enabled and the hardware buffers are kept, so a refill can reuse them.
    m_hardwareCached = false;
}

void CoordsBuffer::addRect(const Rect& dest, const Rect& src)
{
    m_vertexArray.addRect(dest);
    m_textureCoordArray.addRect(src);
    m_hardwareCached = false;
}

void CoordsBuffer::addTriangle(const Point& a, const Point& b, const Point& c)
{
    for(const Point* point : {&a, &b, &c})
        m_vertexArray.addVertex(static_cast<float>(point->x), static_cast<float>(point->y));
    m_hardwareCached = false;
}

void CoordsBuffer::addBoudingRect(const Rect& rect, int width)
{
    // Corners are inclusive. A 10x10 rect at (0, 0) with width 1 gives (0,0)-(8,0), (9,0)-(9,8),
    // (1,9)-(9,9) and (0,1)-(0,9): four strips of 9 pixels, 36 in all.
    const int x1 = rect.x();
    const int y1 = rect.y();
    const int x2 = rect.bottomRight().x;
    const int y2 = rect.bottomRight().y;
    const int w = width;
    m_vertexArray.addRect(Rect(Point(x1, y1), Point(x2 - w, y1 + w - 1)));
    m_vertexArray.addRect(Rect(Point(x2 - w + 1, y1), Point(x2, y2 - w)));
    m_vertexArray.addRect(Rect(Point(x1 + w, y2 - w + 1), Point(x2, y2)));
    m_vertexArray.addRect(Rect(Point(x1, y1 + w), Point(x1 + w - 1, y2)));
    m_hardwareCached = false;
}

void CoordsBuffer::scaleVertices(float cx, float cy, float kx, float ky)
{
    m_vertexArray.scale(cx, cy, kx, ky);
    m_hardwareCached = false;
}

void CoordsBuffer::addRepeatedRects(const Rect& dest, const Rect& src)
{
    if(!dest.isValid() || !src.isValid())
        return;
    // Rows and columns stop at the edge, so a size that is a multiple of the source's gets no empty tiles.
    for(int y = 0; y < dest.height(); y += src.height()) {
        // A 70x32 dest with a 32x32 source gets one row of tiles 32, 32 and 6 pixels wide.
        const int height = std::min(src.height(), dest.height() - y);
        for(int x = 0; x < dest.width(); x += src.width()) {
            const int width = std::min(src.width(), dest.width() - x);
            m_vertexArray.addRect(Rect(dest.x() + x, dest.y() + y, width, height));
            m_textureCoordArray.addRect(Rect(src.x(), src.y(), width, height));
        }
    }
    m_hardwareCached = false;
}

void CoordsBuffer::enableHardwareCaching(HardwareBuffer::UsagePattern usage)
{
    if(!g_graphics.canUseHardwareBuffers())
        return;
    m_usagePattern = usage;
    m_hardwareCaching = true;
    m_hardwareCached = false;
}

void CoordsBuffer::updateCaches()
{
    if(!m_hardwareCaching || m_hardwareCached || m_vertexArray.vertexCount() < MinCachedVertices)
        return;
    if(!m_hardwareVertexBuffer)
        m_hardwareVertexBuffer = std::make_unique<HardwareBuffer>();
    if(!m_hardwareTextureCoordBuffer && m_textureCoordArray.vertexCount() > 0)
        m_hardwareTextureCoordBuffer = std::make_unique<HardwareBuffer>();
    m_hardwareCached = true;
}
