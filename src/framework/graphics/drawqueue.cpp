#include <framework/graphics/drawqueue.h>

#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawcache.h>
#include <framework/graphics/drawemit.h>
#include <framework/graphics/textrender.h>

#include <algorithm>

DrawQueuePtr g_drawQueue;
MapRenderBundleList* g_mapBundleSink = nullptr;

namespace {
// Past this the draw cache is drawn within a replay.
constexpr int CacheDrawThreshold = 32767;

// Before a condition changes the painter's state, everything gathered so far is drawn under the old one.
void drawPending()
{
    g_drawCache.draw();
    g_batcher.flush();
}
}

DrawQueue::DrawQueue(std::size_t reservedItems) : m_itemArena(&m_arena), m_arena(reservedItems * ArenaBytesPerItem)
{
    m_items.reserve(reservedItems);
}

DrawQueue::DrawQueue(std::size_t reservedItems, DrawQueueArena& arena, std::vector<DrawQueue*>* used)
    : m_itemArena(&arena), m_used(used), m_arena(DrawQueueArena::MinimumBlockSize)
{
    m_items.reserve(reservedItems);
}

DrawQueue::~DrawQueue()
{
    clear();
}

CoordsBuffer& DrawQueue::nextCoords()
{
    if(m_coordsUsed == m_coords.size())
        m_coords.push_back(std::make_unique<CoordsBuffer>());
    return *m_coords[m_coordsUsed++];
}

void DrawQueue::addFillCoords(const CoordsBuffer& buffer, const Color& color)
{
    // Assignment refills the kept arrays, which grow only when this buffer is larger than any before.
    CoordsBuffer& kept = nextCoords();
    kept = buffer;
    addItem<DrawQueueItemFillCoords>(kept, color);
}

void DrawQueue::addTextureCoords(const CoordsBuffer& buffer, const TexturePtr& texture, const Color& color)
{
    CoordsBuffer& kept = nextCoords();
    kept = buffer;
    addItem<DrawQueueItemTextureCoords>(kept, texture, color);
}

void DrawQueue::addText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                        const Color& color, bool shadow)
{
    if(!font || text.empty() || !rect.isValid())
        return;
    const uint64_t key = g_text.addText(font, text, rect.size(), align);
    if(key == 0)
        return;
    addItem<DrawQueueItemText>(rect.topLeft(), font->getTexture(), key, color, shadow, g_nameShader);
}

void DrawQueue::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color)
{
    if(a == b || b == c || a == c)
        return;
    CoordsBuffer& buffer = nextCoords();
    buffer.clear();
    buffer.addTriangle(a, b, c);
    addItem<DrawQueueItemFillCoords>(buffer, color);
}

void DrawQueue::multiplyOpacity(std::size_t firstItem, float opacity)
{
    for(std::size_t i = firstItem; i < m_items.size(); ++i) {
        Color& color = m_items[i]->m_color;
        color.setAlpha(color.aF() * opacity);
    }
}

void DrawQueue::draw(int drawType)
{
    drawRange(0, m_items.size());
    if(drawType == DrawAndClear && m_clearAfterDraw)
        clear();
}

void DrawQueue::drawSegment(std::size_t segment)
{
    const std::size_t count = m_items.size();
    // Past the last mark every index means the tail after it.
    const std::size_t marksBefore = std::min(segment, m_segmentMarks.size());
    std::size_t begin = marksBefore == 0 ? 0 : m_segmentMarks[marksBefore - 1];
    std::size_t end = segment < m_segmentMarks.size() ? m_segmentMarks[segment] : count;
    begin = std::min(begin, count);
    end = std::min(end, count);
    if(begin < end)
        drawRange(begin, end);
}

void DrawQueue::drawRange(std::size_t begin, std::size_t end)
{
    // Outer ranges first among those starting together, so that they nest.
    std::stable_sort(m_conditions.begin(), m_conditions.end(), [](const auto& a, const auto& b) {
        if(a->getBegin() != b->getBegin())
            return a->getBegin() < b->getBegin();
        return a->getEnd() > b->getEnd();
    });
    if(begin >= end) {
        g_drawCache.draw();
        return;
    }
    std::vector<DrawQueueCondition*> active;
    std::size_t nextCondition = 0;
    for(std::size_t i = begin;;) {
        // A condition that began before this range and still covers it is started before its first item, so a
        // segment replayed alone keeps the clips and rotations of the widgets around it.
        while(nextCondition < m_conditions.size() && m_conditions[nextCondition]->getBegin() <= i) {
            DrawQueueCondition* condition = m_conditions[nextCondition++];
            if(condition->getEnd() <= i)
                continue;
            drawPending();
            condition->start();
            active.push_back(condition);
        }
        replayItem(*m_items[i]);
        if(g_drawCache.getVertexCount() > CacheDrawThreshold)
            g_drawCache.draw();
        ++i;
        if(i == end)
            break;
        while(!active.empty() && active.back()->getEnd() <= i) {
            drawPending();
            active.back()->end();
            active.pop_back();
        }
    }
    g_drawCache.draw();
    while(!active.empty()) {
        g_batcher.flush();
        active.back()->end();
        active.pop_back();
    }
}

void DrawQueue::replayItem(DrawQueueItem& item)
{
    if(!m_useCache) {
        item.draw();
        return;
    }
    bool cached = item.cache();
    if(!cached) {
        // The cache may only have been full.
        g_drawCache.draw();
        cached = item.cache();
    }
    if(!cached) {
        item.draw();
        return;
    }
    // Quads queued before this item must not end up over it.
    g_batcher.flushQueued();
}

void DrawQueue::clear()
{
    for(DrawQueueItem* item : m_items)
        item->~DrawQueueItem();
    for(DrawQueueCondition* condition : m_conditions)
        condition->~DrawQueueCondition();
    m_items.clear();
    m_conditions.clear();
    m_segmentMarks.clear();
    m_coordsUsed = 0;
    if(m_itemArena == &m_arena)
        m_arena.reset();
}
