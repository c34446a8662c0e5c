/*
 * Lays text out into glyph quads once, keeps them under a 64-bit hash and draws them later from
 * that hash alone. addText builds a layout when its shard has none; drawText finds it in the same
 * shard, renews its last use and paints it; poll visits the shards in turn and drops idle layouts.
 * A key does not keep its layout alive, so text must be added again once its layout is gone.
 */
#include <framework/graphics/textrender.h>

#include <framework/core/clock.h>
#include <framework/core/threadvalidation.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/painter.h>

TextRender g_text;

namespace {

// A shard under this many entries keeps them all; the fuller it gets, the shorter the idle time it tolerates.
constexpr std::size_t SweepThreshold = 100;

int64_t idleLimit(std::size_t entries)
{
    if(entries <= 250)
        return 1000;
    if(entries <= 500)
        return 100;
    return 10;
}

}

uint64_t TextRender::layoutKey(const BitmapFont& font, const std::string& text, const Size& size,
                               Fw::AlignmentFlag align)
{
    uint64_t hash = 1125899906842597ULL;
    // The cast makes bytes above 127 add the same value whether char is signed or not. Unsigned
    // arithmetic wraps, so long texts overflow harmlessly.
    for(const char c : text)
        hash = hash * 31 + static_cast<unsigned char>(c);
    hash = hash * 31 + static_cast<uint64_t>(size.width());
    hash = hash * 31 + static_cast<uint64_t>(size.height());
    hash = hash * 31 + static_cast<uint64_t>(align);
    return hash * 31 + font.getId();
}

uint64_t TextRender::addText(const BitmapFontPtr& font, const std::string& text, const Size& size,
                             Fw::AlignmentFlag align)
{
    if(!font || text.empty() || size.width() < 0 || size.height() < 0)
        return 0;
    const uint64_t key = layoutKey(*font, text, size, align);
    Shard& shard = shardOf(key);
    {
        std::lock_guard lock(shard.mutex);
        if(shard.entries.contains(key))
            return key;
    }

    auto entry = std::make_shared<TextRenderCache>();
    entry->texture = font->getTexture();
    // Left at 0, the entry would look long idle, and a sweep could drop it before its first draw.
    entry->lastUse = g_clock.millis();
    // Laying out at the origin keeps the position out of the key, so one layout serves every place
    // the text is drawn; drawText adds the offset.
    font->calculateDrawTextCoords(entry->coords, text, Rect(0, 0, size.width(), size.height()), align);

    std::lock_guard lock(shard.mutex);
    // Another recorder may have made the same layout meanwhile; the first one stays.
    shard.entries.emplace(key, std::move(entry));
    return key;
}

void TextRender::drawText(const Point& point, uint64_t key, const Color& color, bool shadow)
{
    VALIDATE_GRAPHICS_THREAD();
    if(key == 0)
        return;
    std::shared_ptr<TextRenderCache> entry;
    {
        Shard& shard = shardOf(key);
        std::lock_guard lock(shard.mutex);
        const auto it = shard.entries.find(key);
        if(it == shard.entries.end())
            return;
        it->second->lastUse = g_clock.millis();
        entry = it->second;
    }
    if(!entry->texture || entry->coords.getVertexCount() == 0)
        return;

    const auto drawAt = [&](int x, int y, const Color& drawColor) {
        // Push and pop confine the offset to one copy. For point (10, 20) the shadow goes to (11,
        // 21); without the pop, the text would then land at (21, 41).
        g_painter->pushTransformMatrix();
        g_painter->translate(static_cast<float>(x), static_cast<float>(y));
        g_painter->setColor(drawColor);
        g_painter->drawTextureCoords(entry->coords, entry->texture);
        g_painter->popTransformMatrix();
    };
    // Quads the batcher holds are drawn first, so the text lands over them.
    g_batcher.pause();
    if(shadow)
        drawAt(point.x + 1, point.y + 1, Color::black);
    drawAt(point.x, point.y, color);
    g_batcher.resume();
}

void TextRender::poll()
{
    VALIDATE_GRAPHICS_THREAD();
    // Each shard gets its turn once in ten polls, so an idle layout can outlive its limit by
    // several frames.
    Shard& shard = m_shards[m_iteration % ShardCount];
    m_iteration = (m_iteration + 1) % ShardCount;

    std::lock_guard lock(shard.mutex);
    if(shard.entries.size() < SweepThreshold)
        return;
    // With 300 entries the limit is 100 ms: at clock 5000 the cutoff is 4900, so a layout last
    // used at 4899 goes and one used at 4900 stays.
    const int64_t cutoff = g_clock.millis() - idleLimit(shard.entries.size());
    std::erase_if(shard.entries, [cutoff](const auto& entry) { return entry.second->lastUse < cutoff; });
}

void TextRender::terminate()
{
    for(Shard& shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        shard.entries.clear();
    }
}

std::size_t TextRender::size() const
{
    // Shards are locked one after another, so the sum may mix moments while another thread adds
    // text.
    std::size_t count = 0;
    for(const Shard& shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        count += shard.entries.size();
    }
    return count;
}
