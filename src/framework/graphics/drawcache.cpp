#include <framework/graphics/drawcache.h>

#include <framework/graphics/atlas.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/painter.h>

DrawCache g_drawCache;

namespace {

// The texture coordinate of untextured geometry.
constexpr float Untextured = -10.0f;
// The source rect whose corners are all Untextured once addQuad adds one to right and bottom.
const Rect UntexturedRect(Point(-10, -10), Point(-10, -10));

}

// Left unfilled: a vertex is written before it is counted, and untouched pages cost nothing. The whole program
// makes the one cache at start-up, where filling its 2 MiB took a noticeable part of the time.
DrawCache::DrawCache()
    : m_positions(std::make_unique_for_overwrite<float[]>(Capacity * 2)),
      m_texCoords(std::make_unique_for_overwrite<float[]>(Capacity * 2)),
      m_colors(std::make_unique_for_overwrite<float[]>(Capacity * 4))
{
}

void DrawCache::addVertex(float x, float y, float u, float v, const Color& color)
{
    const int i = m_vertexCount++;
    m_positions[2 * i] = x;
    m_positions[2 * i + 1] = y;
    m_texCoords[2 * i] = u;
    m_texCoords[2 * i + 1] = v;
    float* rgba = m_colors.get() + 4 * i;
    rgba[0] = color.rF();
    rgba[1] = color.gF();
    rgba[2] = color.bF();
    rgba[3] = color.aF();
}

// Two triangles in the order of VertexArray::addRect, right and bottom one past the inclusive corners.
void DrawCache::addQuad(const Rect& dest, const Rect& src, const Color& color)
{
    const float left = dest.left(), top = dest.top(), right = dest.right() + 1.0f, bottom = dest.bottom() + 1.0f;
    const float u1 = src.left(), v1 = src.top(), u2 = src.right() + 1.0f, v2 = src.bottom() + 1.0f;
    addVertex(left, top, u1, v1, color);
    addVertex(right, top, u2, v1, color);
    addVertex(left, bottom, u1, v2, color);
    addVertex(left, bottom, u1, v2, color);
    addVertex(right, top, u2, v1, color);
    addVertex(right, bottom, u2, v2, color);
}

void DrawCache::addRect(const Rect& rect, const Color& color)
{
    addQuad(rect, UntexturedRect, color);
}

void DrawCache::addTexturedRect(const Rect& dest, const Rect& src, const Color& color)
{
    addQuad(dest, src, color);
}

void DrawCache::addCoords(const CoordsBuffer& buffer, const Color& color)
{
    const float* positions = buffer.getVertexArray().vertices();
    const int count = buffer.getVertexCount();
    for(int i = 0; i < count; ++i)
        addVertex(positions[2 * i], positions[2 * i + 1], Untextured, Untextured, color);
}

void DrawCache::addTexturedCoords(const CoordsBuffer& buffer, const Point& offset, const Color& color)
{
    const float* positions = buffer.getVertexArray().vertices();
    const float* texCoords = buffer.getTextureCoordArray().vertices();
    const int count = buffer.getVertexCount();
    for(int i = 0; i < count; ++i)
        addVertex(positions[2 * i], positions[2 * i + 1], texCoords[2 * i] + offset.x, texCoords[2 * i + 1] + offset.y,
                  color);
}

void DrawCache::draw()
{
    release();
    if(m_vertexCount == 0)
        return;
    g_painter->drawCache(m_positions.get(), m_texCoords.get(), m_colors.get(), m_vertexCount);
    m_vertexCount = 0;
}

void DrawCache::bind()
{
    if(m_bound)
        return;
    g_atlas.bind();
    m_bound = true;
}

void DrawCache::release()
{
    if(!m_bound)
        return;
    g_atlas.release();
    m_bound = false;
}
