#pragma once

#include <framework/util/color.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>

#include <memory>

class CoordsBuffer;

// Gathers the geometry of draw-queue items whose images sit in the texture atlas, and plain filled shapes,
// and draws it all with one painter call that samples the atlas. Untextured vertices carry texture
// coordinates below zero, which the painter's cache shader draws in their colour alone.
//
// The arrays hold Capacity vertices, allocated once; callers check the room before adding (the replay keeps
// below Capacity).
//
// Threads: the graphics thread only.
class DrawCache {
public:
    static constexpr int Capacity = 65536;

    DrawCache();

    void addRect(const Rect& rect, const Color& color);
    // src is a rect of the atlas.
    void addTexturedRect(const Rect& dest, const Rect& src, const Color& color);
    void addCoords(const CoordsBuffer& buffer, const Color& color);
    // The buffer's texture coordinates moved by offset, the slot of its texture in the atlas.
    void addTexturedCoords(const CoordsBuffer& buffer, const Point& offset, const Color& color);

    // Releases a bound atlas, then draws and empties what was gathered.
    void draw();
    // The atlas as render target, for copying an image into it.
    void bind();
    void release();

    int getVertexCount() const { return m_vertexCount; }
    const float* getPositions() const { return m_positions.get(); }
    const float* getTexCoords() const { return m_texCoords.get(); }
    const float* getColors() const { return m_colors.get(); }

private:
    void addVertex(float x, float y, float u, float v, const Color& color);
    void addQuad(const Rect& dest, const Rect& src, const Color& color);

    std::unique_ptr<float[]> m_positions;
    std::unique_ptr<float[]> m_texCoords;
    std::unique_ptr<float[]> m_colors;
    bool m_bound = false;
    int m_vertexCount = 0;
};

extern DrawCache g_drawCache;
