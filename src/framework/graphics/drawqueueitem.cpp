/*
 * Replays recorded draws in one of two ways. cache tries to move the item into the shared draw
 * cache: an image first gets a slot in the texture atlas, is copied there if the slot is not
 * filled yet, and then only vertices pointing at the slot are added. When cache gives false, no
 * vertices were added and the item is left to draw. draw hands plain rectangles to the batcher and
 * the rest straight to the painter, pausing or flushing the batcher first. The shader and
 * composition mode an item sets are put back before it returns, because the following items use
 * the same painter.
 */
#include <framework/graphics/drawqueueitem.h>

#include <framework/graphics/atlas.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawcache.h>
#include <framework/graphics/drawemit.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/textrender.h>
#include <framework/graphics/texture.h>

namespace {

// Room the replay leaves in the draw cache: a rect needs six vertices.
constexpr int MaxVerticesBeforeRect = DrawCache::Capacity - 7;
// Both limits stop the cache at Capacity - 1 vertices: a rect accepted at Capacity - 7 adds six
// and ends there, and a whole buffer is accepted when its own count brings the total no higher.
constexpr int MaxCacheVertices = DrawCache::Capacity - 1;

// The SplitMix64 finaliser.
std::uint64_t mix(std::uint64_t x)
{
    // Each step can be undone, so two different inputs never give the same result; zero stays
    // zero.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

std::uint64_t pack(int high, int low)
{
    // Going through 32 unsigned bits stops a negative low from spreading its sign over the high
    // half: pack(1, -1) gives 0x00000001FFFFFFFF.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | static_cast<std::uint32_t>(low);
}

// A texture without pixels yet would leave in its slot whatever the slot held before.
bool atlasTakes(const TexturePtr& texture)
{
    return g_atlas.hasFrameBuffer() && g_atlas.isEnabled() && g_painter && g_painter->hasDrawCache() && texture &&
           texture->isAtlasEligible() && !texture->isEmpty();
}

// Copies src of the texture into the atlas slot, as it is: white, opaque, replacing what was there.
void copyIntoAtlas(const Point& slot, const TexturePtr& texture, const Rect& src)
{
    // The slot is reused under its key by later draws, so an opacity in force at this moment must
    // not be baked into the copy; opacity and colour reach the image through the vertices instead.
    const float opacity = g_painter->getOpacity();
    g_atlas.bind();
    g_painter->setOpacity(1.0f);
    g_painter->setColor(Color::white);
    g_painter->drawTexturedRect(Rect(slot, src.size()), texture, src);
    g_painter->setOpacity(opacity);
    g_atlas.release();
}

}

DrawQueueItemTexturedRect::DrawQueueItemTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src,
                                                     const Color& color, bool multiply,
                                                     const PainterShaderProgramPtr& shader)
    : DrawQueueItem(texture, color), m_dest(dest), m_src(src), m_multiply(multiply), m_shader(shader)
{
    // Taken at recording time because the global may hold another outfit's parameters by the time
    // the item is replayed.
    if(m_shader)
        m_effectFx = g_outfitShaderFx;
}

std::uint64_t DrawQueueItemTexturedRect::atlasKey(std::uint64_t uniqueId, const Rect& src)
{
    // Mixing each part before the XOR keeps small numbers from cancelling bit by bit: unmixed, id
    // 3 at top 0 and id 2 at top 1 would both come to 3.
    return mix(uniqueId) ^ mix(pack(src.left(), src.top())) ^ mix(pack(src.width(), src.height()));
}

void DrawQueueItemTexturedRect::draw()
{
    // The batcher call carries neither a shader nor a composition mode, so only items without both
    // can take this path.
    if(!m_multiply && !m_shader) {
        g_batcher.addTexturedRect(m_dest, m_texture, m_src, m_color);
        return;
    }
    const Painter::CompositionMode mode = g_painter->getCompositionMode();
    // The painter's state is changed only between pause and resume, so the batcher's quads do not
    // mix with this item's mode and shader.
    g_batcher.pause();
    if(m_multiply)
        g_painter->setCompositionMode(Painter::CompositionMultiply);
    if(m_shader) {
        g_painter->setShaderProgram(m_shader.get());
        g_painter->m_effectFx = m_effectFx;
    }
    g_painter->setColor(m_color);
    g_painter->drawTexturedRect(m_dest, m_texture, m_src);
    if(m_shader) {
        // Without this reset the next item drawn by the painter would inherit the shader and its
        // effect parameters.
        g_painter->setShaderProgram(nullptr);
        g_painter->m_effectFx = EffectFx();
    }
    if(m_multiply)
        g_painter->setCompositionMode(mode);
    g_batcher.resume();
}

bool DrawQueueItemTexturedRect::cache()
{
    // Cached vertices are drawn later together with others, with no place for a mode or shader of
    // their own.
    if(!atlasTakes(m_texture) || m_multiply || m_shader)
        return false;
    // Scaled up, the copy would be sampled differently from the original.
    if(m_dest.width() > m_src.width() || m_dest.height() > m_src.height())
        return false;
    if(!m_dest.isValid() || !m_src.isValid())
        return false;
    bool needsDraw = false;
    const std::uint64_t uniqueId = m_texture->getUniqueId();
    // A negative x means the atlas gave no slot; needsDraw tells whether the image still has to be
    // copied into the one it gave.
    const Point slot = g_atlas.cache(atlasKey(uniqueId, m_src), m_src.size(), needsDraw, uniqueId);
    if(slot.x < 0)
        return false;
    // The copy comes before the check for room, so the slot holds its image even when this item is
    // then refused.
    if(needsDraw)
        copyIntoAtlas(slot, m_texture, m_src);
    if(g_drawCache.getVertexCount() > MaxVerticesBeforeRect)
        return false;
    // The source is now the slot, not the original corner: a 32x32 part at (64, 0) given slot
    // (128, 256) is sampled from (128, 256), size 32x32.
    g_drawCache.addTexturedRect(m_dest, Rect(slot, m_src.size()), m_color);
    return true;
}

void DrawQueueItemFilledRect::draw()
{
    g_batcher.addFilledRect(m_dest, m_color);
}

bool DrawQueueItemFilledRect::cache()
{
    if(g_drawCache.getVertexCount() > MaxVerticesBeforeRect)
        return false;
    g_drawCache.addRect(m_dest, m_color);
    return true;
}

void DrawQueueItemFillCoords::draw()
{
    // Queued quads are drawn before this draw of its own.
    g_batcher.flushQueued();
    g_painter->setColor(m_color);
    g_painter->drawCoords(m_buffer, Painter::Triangles);
}

bool DrawQueueItemFillCoords::cache()
{
    // A buffer goes in whole or not at all; a total of exactly Capacity - 1 still fits.
    if(m_buffer.getVertexCount() + g_drawCache.getVertexCount() > MaxCacheVertices)
        return false;
    g_drawCache.addCoords(m_buffer, m_color);
    return true;
}

std::uint64_t DrawQueueItemTextureCoords::atlasKey(std::uint64_t uniqueId)
{
    // The id alone is enough, since the slot holds the whole texture and items with different
    // buffers can share it.
    return mix(uniqueId);
}

void DrawQueueItemTextureCoords::draw()
{
    // Queued quads are drawn before this draw of its own.
    g_batcher.flushQueued();
    g_painter->setColor(m_color);
    g_painter->drawTextureCoords(m_buffer, m_texture);
}

bool DrawQueueItemTextureCoords::cache()
{
    if(!atlasTakes(m_texture))
        return false;
    bool needsDraw = false;
    const std::uint64_t uniqueId = m_texture->getUniqueId();
    const Point slot = g_atlas.cache(atlasKey(uniqueId), m_texture->getSize(), needsDraw, uniqueId);
    if(slot.x < 0)
        return false;
    if(needsDraw)
        copyIntoAtlas(slot, m_texture, Rect(Point(0, 0), m_texture->getSize()));
    if(m_buffer.getVertexCount() + g_drawCache.getVertexCount() > MaxCacheVertices)
        return false;
    // The buffer's texture coordinates refer to the texture itself, as draw uses them, so the slot
    // is passed along to place them in the atlas.
    g_drawCache.addTexturedCoords(m_buffer, slot, m_color);
    return true;
}

void DrawQueueItemText::draw()
{
    // Queued quads are drawn before this draw of its own.
    g_batcher.flushQueued();
    if(m_shader)
        g_painter->setShaderProgram(m_shader.get());
    // The colour is read at replay, so an alpha changed after recording still takes effect.
    g_text.drawText(m_point, m_key, m_color, m_shadow);
    if(m_shader) {
        g_painter->setShaderProgram(nullptr);
        g_painter->m_effectFx = EffectFx();
    }
}
