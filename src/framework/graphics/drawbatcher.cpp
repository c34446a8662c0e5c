/*
 * Queues coloured quads and passes them to the painter in the order they came, joining neighbours
 * that share a texture index and colour bytes. begin opens the window, the two add methods queue a
 * quad or draw it immediately, and flushQueued cuts the queue into runs for drawRun. A queued quad
 * names its texture by its index in a table that is emptied together with the queue, so no index
 * outlives a flush. A textured run of several quads becomes one painter call, while filled quads
 * are still drawn one by one under a single colour change.
 */
#include <framework/graphics/drawbatcher.h>

#include <framework/graphics/painter.h>
#include <framework/graphics/texture.h>

DrawBatcher g_batcher;

namespace {

constexpr std::size_t ReservedQuads = 2048;
constexpr std::size_t ReservedTextures = 256;

// The float component as a byte the way queued colours keep it: times 255, toward zero, low 8 bits.
std::uint8_t quantise(float component)
{
    // Going through a 64-bit integer keeps the narrowing defined for components somewhat outside 0
    // to 1, which a direct cast from float would not. 0.5 gives 127.5 and is kept as 127.
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(component * 255.0f));
}

Rect destOf(const DrawBatcher::BatchQuad& quad)
{
    return Rect(quad.destX, quad.destY, quad.destWidth, quad.destHeight);
}

Rect srcOf(const DrawBatcher::BatchQuad& quad)
{
    return Rect(quad.srcX, quad.srcY, quad.srcWidth, quad.srcHeight);
}

bool sameRun(const DrawBatcher::BatchQuad& a, const DrawBatcher::BatchQuad& b)
{
    // Colours are compared as stored bytes, so 0.5 and 0.501 both count as 127 and can join one
    // run.
    return a.textureIndex == b.textureIndex && a.red == b.red && a.green == b.green && a.blue == b.blue &&
           a.alpha == b.alpha;
}

// Draws one quad at once with opacity 1 and the quad's float colour.
template <typename Draw> void drawAtOnce(const Color& color, Draw draw)
{
    // The painter's opacity is put back afterwards, but its colour stays that of the quad.
    const float opacity = g_painter->getOpacity();
    g_painter->setOpacity(1.0f);
    g_painter->setColor(color);
    draw();
    g_painter->setOpacity(opacity);
}

}

DrawBatcher::DrawBatcher()
{
    m_quads.reserve(ReservedQuads);
    m_textures.reserve(ReservedTextures);
}

void DrawBatcher::begin()
{
    m_quads.clear();
    m_textures.clear();
    m_batching = true;
    m_pauseDepth = 0;
}

void DrawBatcher::flush()
{
    flushQueued();
    m_batching = false;
    m_pauseDepth = 0;
}

void DrawBatcher::pause()
{
    // Only the outermost pause can have something to draw, since quads added at a depth above zero
    // bypass the queue.
    if(m_pauseDepth == 0 && m_batching)
        flushQueued();
    ++m_pauseDepth;
}

void DrawBatcher::resume()
{
    if(m_pauseDepth > 0)
        --m_pauseDepth;
    if(m_pauseDepth == 0) {
        m_quads.clear();
        m_textures.clear();
    }
}

void DrawBatcher::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
{
    if(!texture || texture->isEmpty() || !dest.isValid() || !src.isValid())
        return;
    if(!queues()) {
        drawAtOnce(color, [&] { g_painter->drawTexturedRect(dest, texture, src); });
        return;
    }
    // The table is full: what is queued goes out first, so the index stays within 16 bits.
    if(m_textures.size() >= FilledQuad)
        flushQueued();
    // The texture is looked up after the flush above, because flushing empties the table and would
    // void an index taken earlier.
    m_quads.push_back({dest.left(), dest.top(), dest.width(), dest.height(), src.left(), src.top(), src.width(),
                       src.height(), quantise(color.rF()), quantise(color.gF()), quantise(color.bF()),
                       quantise(color.aF()), internTexture(texture)});
}

void DrawBatcher::addFilledRect(const Rect& dest, const Color& color)
{
    if(!dest.isValid())
        return;
    if(!queues()) {
        drawAtOnce(color, [&] { g_painter->drawFilledRect(dest); });
        return;
    }
    m_quads.push_back({dest.left(), dest.top(), dest.width(), dest.height(), 0, 0, 0, 0, quantise(color.rF()),
                       quantise(color.gF()), quantise(color.bF()), quantise(color.aF()), FilledQuad});
}

std::uint16_t DrawBatcher::internTexture(const TexturePtr& texture)
{
    for(std::size_t i = 0; i < m_textures.size(); ++i) {
        if(m_textures[i] == texture)
            return static_cast<std::uint16_t>(i);
    }
    m_textures.push_back(texture);
    return static_cast<std::uint16_t>(m_textures.size() - 1);
}

void DrawBatcher::flushQueued()
{
    if(m_quads.empty()) {
        m_textures.clear();
        return;
    }
    const float opacity = g_painter->getOpacity();
    g_painter->setOpacity(1.0f);
    std::size_t first = 0;
    // With equal colours and textures A, A, B, A the runs are [0, 2), [2, 3) and [3, 4). The last
    // A stays apart, because drawing it with the first two would put it under B.
    while(first < m_quads.size()) {
        std::size_t end = first + 1;
        while(end < m_quads.size() && sameRun(m_quads[first], m_quads[end]))
            ++end;
        drawRun(first, end);
        first = end;
    }
    m_quads.clear();
    m_textures.clear();
    g_painter->setOpacity(opacity);
}

void DrawBatcher::drawRun(std::size_t first, std::size_t end)
{
    const BatchQuad& head = m_quads[first];
    g_painter->setColor(Color(head.red / 255.0f, head.green / 255.0f, head.blue / 255.0f, head.alpha / 255.0f));
    if(head.textureIndex == FilledQuad) {
        for(std::size_t i = first; i < end; ++i)
            g_painter->drawFilledRect(destOf(m_quads[i]));
        return;
    }
    const TexturePtr& texture = m_textures[head.textureIndex];
    if(end - first == 1) {
        g_painter->drawTexturedRect(destOf(head), texture, srcOf(head));
        return;
    }
    // The buffer still holds the previous textured run, whose rects would be drawn again without
    // this.
    m_runBuffer.clear();
    for(std::size_t i = first; i < end; ++i)
        m_runBuffer.addRect(destOf(m_quads[i]), srcOf(m_quads[i]));
    g_painter->drawTextureCoords(m_runBuffer, texture);
}
