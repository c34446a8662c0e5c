// The draw operations of PainterKorin: each turns its arguments into transformed vertices and hands them to
// the submission.
#include <framework/graphics/painterkorin.h>

#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texture.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace {

// Applies the first two rows of the matrix to (x, y, 1), so m(0, 2) and m(1, 2) act as the
// translation; there is no perspective divide. Untextured callers leave u and v at 0.
KorinVertex vertexAt(const Matrix3f& m, float x, float y, std::uint32_t color, float u = 0.0f, float v = 0.0f)
{
    return {m(0, 0) * x + m(0, 1) * y + m(0, 2), m(1, 0) * x + m(1, 1) * y + m(1, 2), color, u, v};
}

// A strip of four: top-left, top-right, bottom-left, bottom-right. Corners are inclusive, so the quad
// reaches to x2 + 1 and y2 + 1; src is in texels of a texture of textureSize.
void buildQuad(KorinVertex (&vertices)[4], const Matrix3f& transform, const Rect& dest, const Rect& src,
               const Size& textureSize, std::uint32_t color, bool upsideDown)
{
    // A side of zero or less divides by 1 instead, so no coordinate becomes infinite. With a
    // texture 128 wide, src columns 32 to 63 give u1 = 32 / 128 = 0.25 and u2 = 64 / 128 = 0.5.
    const float tw = textureSize.width() > 0 ? static_cast<float>(textureSize.width()) : 1.0f;
    const float th = textureSize.height() > 0 ? static_cast<float>(textureSize.height()) : 1.0f;
    const float left = static_cast<float>(dest.left());
    const float top = static_cast<float>(dest.top());
    const float right = static_cast<float>(dest.right() + 1);
    const float bottom = static_cast<float>(dest.bottom() + 1);
    const float u1 = static_cast<float>(src.left()) / tw;
    const float u2 = static_cast<float>(src.right() + 1) / tw;
    float v1 = static_cast<float>(src.top()) / th;
    float v2 = static_cast<float>(src.bottom() + 1) / th;
    // Only the texture rows trade places; the corners keep their strip order, so the image flips
    // while the quad covers the same pixels.
    if(upsideDown)
        std::swap(v1, v2);
    vertices[0] = vertexAt(transform, left, top, color, u1, v1);
    vertices[1] = vertexAt(transform, right, top, color, u2, v1);
    vertices[2] = vertexAt(transform, left, bottom, color, u1, v2);
    vertices[3] = vertexAt(transform, right, bottom, color, u2, v2);
}

bool isEmptyTexture(const Texture* texture)
{
    return !texture || texture->isEmpty();
}

} // namespace

void PainterKorin::drawFilledRect(const Rect& dest)
{
    if(!dest.isValid())
        return;
    KorinVertex vertices[4];
    // The source rect is a placeholder, since the loop below overwrites the coordinates it
    // produces. The colour shader is handed over directly, so a set shader program has no part in
    // filled rects.
    buildQuad(vertices, m_transformMatrix, dest, Rect(), Size(1, 1), currentPackedColor(), false);
    for(KorinVertex& vertex : vertices)
        vertex.u = vertex.v = 0.0f;
    m_drawCalls += 1;
    m_drawnTriangles += 2;
    drawVerticesWithShader(vertices, 4, TriangleStrip, m_psColor);
}

void PainterKorin::drawBoundingRect(const Rect& dest, int width)
{
    if(!dest.isValid() || width == 0)
        return;
    // The top and bottom strips take the full width and the side strips run between them, so the
    // sides don't blend a translucent colour over the corners again. For (0, 0) to (9, 9) at width
    // 1, the top is row 0, the bottom row 9, and the sides are columns 0 and 9 over rows 1 to 8.
    // Each strip that is drawn is a draw call of its own.
    const int x1 = dest.left();
    const int y1 = dest.top();
    const int x2 = dest.right();
    const int y2 = dest.bottom();
    drawFilledRect(Rect(Point(x1, y1), Point(x2, y1 + width - 1)));
    drawFilledRect(Rect(Point(x1, y2 - width + 1), Point(x2, y2)));
    drawFilledRect(Rect(Point(x1, y1 + width), Point(x1 + width - 1, y2 - width)));
    drawFilledRect(Rect(Point(x2 - width + 1, y1 + width), Point(x2, y2 - width)));
}

void PainterKorin::drawFilledTriangle(const Point& a, const Point& b, const Point& c)
{
    // Two equal corners enclose no area, so no draw call is spent on them. The points are used as
    // they are, without the extra pixel that rects get on their right and bottom edges.
    if(a == b || a == c || b == c)
        return;
    const std::uint32_t color = currentPackedColor();
    const KorinVertex vertices[3] = {
        vertexAt(m_transformMatrix, static_cast<float>(a.x), static_cast<float>(a.y), color),
        vertexAt(m_transformMatrix, static_cast<float>(b.x), static_cast<float>(b.y), color),
        vertexAt(m_transformMatrix, static_cast<float>(c.x), static_cast<float>(c.y), color),
    };
    m_drawCalls += 1;
    m_drawnTriangles += 1;
    drawVerticesWithShader(vertices, 3, Triangles, m_psColor);
}

void PainterKorin::drawTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src)
{
    if(!dest.isValid() || !src.isValid() || isEmptyTexture(texture.get()))
        return;
    // Must come before the quad is drawn: updateTexture binds the painter's current texture, while
    // the pointer passed on serves to measure it. The texture stays set after the draw.
    setTexture(texture);
    // The compile check comes last, so a program without a margin isn't compiled just to choose
    // the path. A program that fails to compile gets the plain quad, without the enlarged border.
    if(m_shaderProgram && m_shaderProgram->getQuadMargin() > 0.0f && m_shaderProgram->ensureCompiled())
        drawQuadWithMargin(dest, texture.get(), src);
    else
        drawTexturedQuad(dest, texture.get(), src, false);
}

void PainterKorin::drawUpsideDownTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src)
{
    if(!dest.isValid() || !src.isValid() || isEmptyTexture(texture.get()))
        return;
    setTexture(texture);
    // Goes straight to the plain quad, so a program's quad margin adds no room around flipped
    // images.
    drawTexturedQuad(dest, texture.get(), src, true);
}

void PainterKorin::drawTexturedQuad(const Rect& dest, Texture* texture, const Rect& src, bool upsideDown)
{
    KorinVertex vertices[4];
    buildQuad(vertices, m_transformMatrix, dest, src, textureSizeOf(texture), currentPackedColor(), upsideDown);
    m_drawCalls += 1;
    m_drawnTriangles += 2;
    // Binds the view and sampler that the textured submission samples, so it has to precede
    // drawVertices.
    updateTexture();
    drawVertices(vertices, 4, TriangleStrip, true);
}

void PainterKorin::drawQuadWithMargin(const Rect& dest, Texture* texture, const Rect& src)
{
    // The margin is counted in source texels and rounded to a whole number: 2.5 becomes 3, and 0.3
    // becomes 0.
    const int margin = static_cast<int>(m_shaderProgram->getQuadMargin() + 0.5f);
    const float destWidth = static_cast<float>(dest.width());
    const float destHeight = static_cast<float>(dest.height());
    const float srcWidth = static_cast<float>(src.width());
    const float srcHeight = static_cast<float>(src.height());
    // Scales the margin from texels to target pixels, again rounded. A sprite 32 wide drawn 48
    // wide with margin 1 gives 48 / 32 * 1 + 0.5 = 2.0, so 2 pixels on each side.
    const int marginX = static_cast<int>(destWidth / srcWidth * static_cast<float>(margin) + 0.5f);
    const int marginY = static_cast<int>(destHeight / srcHeight * static_cast<float>(margin) + 0.5f);
    // A margin can round away when a sprite is drawn much smaller than its source: 32 texels on 8
    // pixels with margin 1 give 0.75, cut to 0. Returning before the override is set leaves the
    // plain draw to measure its own bounds.
    if(marginY <= 0 || margin <= 0 || marginX <= 0) {
        drawTexturedQuad(dest, texture, src, false);
        return;
    }
    const Size size = textureSizeOf(texture);
    const float tw = static_cast<float>(size.width());
    const float th = static_cast<float>(size.height());
    // The bounds describe the sprite before it is enlarged, so the effect can tell the sprite from
    // the room around it. They are set before the submission, which is where the effect reads
    // them.
    m_spriteBoundsOverride = true;
    m_spriteBounds =
        std::array<float, 4>{static_cast<float>(src.left()) / tw, static_cast<float>(src.top()) / th,
                             static_cast<float>(src.right() + 1) / tw, static_cast<float>(src.bottom() + 1) / th};

    KorinVertex vertices[4];
    // Both rects grow on all four sides, dest by pixels and src by texels. A sprite at the
    // texture's edge gets coordinates outside 0..1: left 0 with margin 2 in a texture 64 wide
    // gives u = -2 / 64.
    buildQuad(vertices, m_transformMatrix,
              Rect(Point(dest.left() - marginX, dest.top() - marginY),
                   Point(dest.right() + marginX, dest.bottom() + marginY)),
              Rect(Point(src.left() - margin, src.top() - margin), Point(src.right() + margin, src.bottom() + margin)),
              size, currentPackedColor(), false);
    // Rounding the pixel margin changes the scale slightly, so this converts the rounded pixels
    // back to texels. In the 32 to 48 example, 2 pixels stand for 2 * 32 / 48 = 1.33 texels rather
    // than 1, and using 1.33 keeps the sprite's own pixels mapped exactly as without a margin.
    if(m_shaderProgram->isPreserveBodyMapping()) {
        const float fx = static_cast<float>(marginX) * srcWidth / destWidth;
        const float fy = static_cast<float>(marginY) * srcHeight / destHeight;
        const float left = (static_cast<float>(src.left()) - fx) / tw;
        const float right = (static_cast<float>(src.right() + 1) + fx) / tw;
        const float top = (static_cast<float>(src.top()) - fy) / th;
        const float bottom = (static_cast<float>(src.bottom() + 1) + fy) / th;
        // In strip order, vertices 0 and 2 are the left edge, 1 and 3 the right, 0 and 1 the top,
        // 2 and 3 the bottom.
        vertices[0].u = vertices[2].u = left;
        vertices[1].u = vertices[3].u = right;
        vertices[0].v = vertices[1].v = top;
        vertices[2].v = vertices[3].v = bottom;
    }
    m_drawCalls += 1;
    m_drawnTriangles += 2;
    updateTexture();
    drawVertices(vertices, 4, TriangleStrip, true);
    // Cleared at once, or the next effect draw would take this sprite's bounds for its own.
    m_spriteBoundsOverride = false;
}

void PainterKorin::drawRepeatedTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src)
{
    if(!dest.isValid() || !src.isValid() || isEmptyTexture(texture.get()))
        return;
    setTexture(texture);
    // Passing false asks for the texture's own storage size, not that of an animation's current
    // frame.
    const Size size = textureSizeOf(texture.get(), false);
    const float tw = static_cast<float>(size.width());
    const float th = static_cast<float>(size.height());
    const std::uint32_t color = currentPackedColor();
    const float u1 = static_cast<float>(src.left()) / tw;
    const float v1 = static_cast<float>(src.top()) / th;

    // Rounds up so that a partly covered tile counts: dest 100 wide over src 32 wide gives 131 /
    // 32 = 4 columns. The loops below take the same number of steps, so the vertices written
    // exactly fill the count reserved.
    const int columns = (dest.width() + src.width() - 1) / src.width();
    const int rows = (dest.height() + src.height() - 1) / src.height();
    const int count = columns * rows * 6;
    KorinVertex* vertices = scratchVertices(count);
    int written = 0;
    for(int y = dest.top(); y <= dest.bottom(); y += src.height()) {
        // The last row and column are cut to what is left of dest. With dest ending at 99 and a
        // tile starting at 96, min(3, 31) + 1 leaves 4 pixels.
        const int tileHeight = std::min(dest.bottom() - y, src.bottom() - src.top()) + 1;
        for(int x = dest.left(); x <= dest.right(); x += src.width()) {
            const int tileWidth = std::min(dest.right() - x, src.right() - src.left()) + 1;
            const float left = static_cast<float>(x);
            const float top = static_cast<float>(y);
            const float right = static_cast<float>(x + tileWidth);
            const float bottom = static_cast<float>(y + tileHeight);
            // The texture end follows the cut size, so a cut tile shows part of the source at full
            // scale instead of squeezing all of it in.
            const float u2 = static_cast<float>(src.left() + tileWidth) / tw;
            const float v2 = static_cast<float>(src.top() + tileHeight) / th;
            const KorinVertex topLeft = vertexAt(m_transformMatrix, left, top, color, u1, v1);
            const KorinVertex topRight = vertexAt(m_transformMatrix, right, top, color, u2, v1);
            const KorinVertex bottomLeft = vertexAt(m_transformMatrix, left, bottom, color, u1, v2);
            const KorinVertex bottomRight = vertexAt(m_transformMatrix, right, bottom, color, u2, v2);
            // Separate tiles can't share one strip, so each becomes two list triangles that meet
            // along the top-right to bottom-left diagonal.
            for(const KorinVertex& vertex : {topLeft, topRight, bottomLeft, topRight, bottomRight, bottomLeft})
                vertices[written++] = vertex;
        }
    }
    m_drawCalls += 1;
    m_drawnTriangles += count / 3;
    updateTexture();
    drawVertices(vertices, count, Triangles, true);
}

void PainterKorin::drawTextureCoords(CoordsBuffer& coordsBuffer, const TexturePtr& texture)
{
    // Only an existing but empty texture is refused. Null goes on to setTexture, and drawCoords
    // fills with the plain colour when no texture is set.
    if(texture && texture->isEmpty())
        return;
    setTexture(texture);
    drawCoords(coordsBuffer, Triangles);
}

void PainterKorin::drawCoords(CoordsBuffer& coordsBuffer, DrawMode drawMode)
{
    const VertexArray& positions = coordsBuffer.getVertexArray();
    const int positionFloats = static_cast<int>(positions.size());
    if(!m_context || positionFloats < 2)
        return;
    // Two floats make a vertex, and an odd last one is dropped: 5 floats give 2 vertices.
    const int count = positionFloats / 2;
    const VertexArray& texCoords = coordsBuffer.getTextureCoordArray();
    // Texturing needs both coordinates and a current texture; lacking either, the shape is drawn
    // in the painter's colour.
    const bool textured = texCoords.size() > 1 && m_texture;
    if(textured && m_texture->isEmpty())
        return;

    KorinVertex* vertices = scratchVertices(count);
    const std::uint32_t color = currentPackedColor();
    const float* xy = positions.vertices();
    if(textured) {
        const Size size = textureSizeOf(m_texture.get());
        const float tw = static_cast<float>(size.width());
        const float th = static_cast<float>(size.height());
        const float* uv = texCoords.vertices();
        // There may be fewer texture coordinates than positions; the vertices beyond them get (0,
        // 0) instead of reading past the array.
        const int texCount = static_cast<int>(texCoords.size() / 2);
        for(int i = 0; i < count; ++i) {
            const float u = i < texCount ? uv[2 * i] / tw : 0.0f;
            const float v = i < texCount ? uv[2 * i + 1] / th : 0.0f;
            vertices[i] = vertexAt(m_transformMatrix, xy[2 * i], xy[2 * i + 1], color, u, v);
        }
    } else {
        for(int i = 0; i < count; ++i)
            vertices[i] = vertexAt(m_transformMatrix, xy[2 * i], xy[2 * i + 1], color);
    }

    m_drawCalls += 1;
    // A list uses six floats per triangle, so 12 floats count as 2. A strip of n vertices makes n
    // - 2, and a single vertex is left out because it would count as -1.
    if(drawMode == Triangles)
        m_drawnTriangles += positionFloats / 6;
    else if(drawMode == TriangleStrip && count != 1)
        m_drawnTriangles += count - 2;
    if(textured) {
        updateTexture();
        drawVertices(vertices, count, drawMode, true);
    } else {
        drawVerticesWithShader(vertices, count, drawMode, m_psColor);
    }
}

KorinVertex* PainterKorin::scratchVertices(int count)
{
    // Grows and never shrinks. Old contents remain, so callers must write all count vertices, and
    // a later call that grows the vector invalidates pointers handed out before.
    if(m_scratchVertices.size() < static_cast<std::size_t>(count))
        m_scratchVertices.resize(static_cast<std::size_t>(count));
    return m_scratchVertices.data();
}

void PainterKorin::setDrawCacheTexture(const gpu::ShaderResourceViewPtr& view, int sideLength)
{
    // The reference held here keeps the view alive between batches. The side length must belong to
    // the same texture, as drawCache divides by it.
    m_cacheView = view;
    m_cacheSideLength = sideLength;
}

void PainterKorin::drawCache(const float* positions, const float* texCoords, const float* colors, int count)
{
    if(!m_context || !m_psCache || count <= 0 || !m_cacheView || m_cacheSideLength <= 0)
        return;
    KorinVertex* vertices = scratchVertices(count);
    // Texture coordinates arrive in texels: 512 in an atlas of side 2048 becomes 0.25.
    const float scale = 1.0f / static_cast<float>(m_cacheSideLength);
    for(int i = 0; i < count; ++i) {
        // Each vertex brings its own four colour floats, which replace the painter's colour; only
        // the painter's opacity still applies, so alpha 0.5 at opacity 0.5 is packed as 0.25.
        const float* rgba = colors + 4 * i;
        const std::uint32_t color = packColor(rgba[0], rgba[1], rgba[2], rgba[3] * m_opacity);
        vertices[i] = vertexAt(m_transformMatrix, positions[2 * i], positions[2 * i + 1], color,
                               texCoords[2 * i] * scale, texCoords[2 * i + 1] * scale);
    }
    // Binds the atlas past updateTexture, with the point sampler so that neighbouring atlas texels
    // don't mix. The remembered binding no longer matches the device, hence forgetBoundTexture;
    // otherwise the next draw of the previous texture could skip its bind and sample the atlas.
    m_context->setShaderResource(gpu::ShaderStage::Pixel, 0, m_cacheView);
    m_context->setSampler(gpu::ShaderStage::Pixel, 0, m_pointSampler);
    forgetBoundTexture();
    drawVerticesWithShader(vertices, count, Triangles, m_psCache);
    m_drawCalls += 1;
    m_drawnTriangles += count / 3;
}

void PainterKorin::drawExternalSRV(const gpu::ShaderResourceViewPtr& view, const Rect& dest, const Rect& src,
                                   const Size& size)
{
    if(!m_context || !view || !dest.isValid() || !src.isValid())
        return;
    KorinVertex vertices[4];
    // A fresh matrix and opaque white stand in for the painter's transform and colour.
    buildQuad(vertices, Matrix3f(), dest, src, size, 0xFFFFFFFFu, false);
    m_context->setShaderResource(gpu::ShaderStage::Pixel, 0, view);
    m_context->setSampler(gpu::ShaderStage::Pixel, 0, m_linearSampler);
    forgetBoundTexture();
    // The view is not the painter's current texture, so measuring that one would give the effect a
    // wrong texel size. A 256 by 128 view gives 1 / 256 and 1 / 128, and an empty side gives 0.
    // The override holds for this one submission.
    m_texelSizeOverride = true;
    m_texelSize = {size.width() > 0 ? 1.0f / static_cast<float>(size.width()) : 0.0f,
                   size.height() > 0 ? 1.0f / static_cast<float>(size.height()) : 0.0f};
    m_drawCalls += 1;
    m_drawnTriangles += 2;
    drawVertices(vertices, 4, TriangleStrip, true);
    m_texelSizeOverride = false;
}
