#pragma once

#include <framework/const.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/drawqueuearena.h>
#include <framework/graphics/drawqueuecondition.h>
#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/maprenderbundle.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A recorded list of draws, replayed later, possibly on another thread. The map view records a floor into one
// and replays it at once, letting the replay move textured quads into the atlas and draw them through the draw
// cache in one call; the render worker records a whole frame into one for the graphics thread, split into
// segments by the map draws it deferred (segment k ends at mark k, where bundle k runs).
//
// Items and conditions live in the queue's arena and the coordinates of coordinate items in its buffers; both
// stay from one clear to the next, so a queue recorded frame after frame makes no heap allocation per item once
// it reached its working size.
//
// Threads: recorded by one thread, then replayed by the graphics thread; never both at once.
class DrawQueue {
public:
    enum DrawType {
        // Replay, then empty the queue when it clears after drawing.
        DrawAndClear = 0,
    };

    explicit DrawQueue(std::size_t reservedItems);
    // Items and conditions go into arena, which the caller resets after clearing every queue that shares it and
    // keeps until they have gone. With used, the queue puts itself there when it first records anything after it
    // was made or taken off the list, so that the owner of many queues clears only those.
    DrawQueue(std::size_t reservedItems, DrawQueueArena& arena, std::vector<DrawQueue*>* used = nullptr);
    ~DrawQueue();
    DrawQueue(const DrawQueue&) = delete;
    DrawQueue& operator=(const DrawQueue&) = delete;

    // A T made from the arguments, in the queue until it is cleared.
    template <typename T, typename... Args> T& addItem(Args&&... args)
    {
        static_assert(std::is_base_of_v<DrawQueueItem, T>);
        T* item = new(m_itemArena->allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        noteUse();
        m_items.push_back(item);
        return *item;
    }
    template <typename T, typename... Args> T& addCondition(Args&&... args)
    {
        static_assert(std::is_base_of_v<DrawQueueCondition, T>);
        T* condition = new(m_itemArena->allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        noteUse();
        m_conditions.push_back(condition);
        return *condition;
    }
    // Coordinate items keep a copy of the buffer in the queue's own buffers.
    void addFillCoords(const CoordsBuffer& buffer, const Color& color);
    void addTextureCoords(const CoordsBuffer& buffer, const TexturePtr& texture, const Color& color);
    // Records that a map draw was deferred here: the next segment starts after the items recorded so far.
    void addSegmentMark()
    {
        noteUse();
        m_segmentMarks.push_back(m_items.size());
    }
    // The text laid out in rect by the text render cache, drawn at rect's top-left with the current name shader.
    // Nothing for a null font, an empty text or an empty rect.
    void addText(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                 const Color& color, bool shadow);
    // Nothing for two equal points.
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color);
    // Multiplies the alpha of the items from the first given on, as a widget drawn at reduced opacity does with
    // everything it and its descendants recorded; nested widgets so multiply their opacities, as the painter's
    // opacity does when drawing at once.
    void multiplyOpacity(std::size_t firstItem, float opacity);

    void draw(int drawType = DrawAndClear);
    // Segment k: from mark k - 1 (0 for the first) to mark k (the end for k at or past the number of marks).
    void drawSegment(std::size_t segment);
    void drawRange(std::size_t begin, std::size_t end);
    void clear();
    // Off the owner's list of used queues: the next recording puts the queue there again.
    void unlist() { m_listed = false; }

    void setClearAfterDraw(bool clear) { m_clearAfterDraw = clear; }
    void setUseCache(bool use) { m_useCache = use; }
    std::size_t getItemCount() const { return m_items.size(); }
    // Nothing recorded since the last clear.
    bool isEmpty() const { return m_items.empty() && m_conditions.empty() && m_segmentMarks.empty(); }
    std::size_t getConditionCount() const { return m_conditions.size(); }
    const std::vector<std::uint64_t>& getSegmentMarks() const { return m_segmentMarks; }
    DrawQueueItem* getItem(std::size_t index) const { return m_items[index]; }

private:
    // The arena's first block per reserved item; a queue that outgrows it takes more blocks.
    static constexpr std::size_t ArenaBytesPerItem = 128;

    // Inlined: it runs with every item recorded.
    [[gnu::always_inline]] void noteUse()
    {
        if(m_used && !m_listed) {
            m_listed = true;
            m_used->push_back(this);
        }
    }
    void replayItem(DrawQueueItem& item);
    // The next of the kept buffers, as its last user left it.
    CoordsBuffer& nextCoords();

    // What a clear touches comes first. The queue's own arena, or the one it shares.
    DrawQueueArena* m_itemArena;
    std::vector<DrawQueueItem*> m_items;
    // Read with every item recorded.
    std::vector<DrawQueue*>* m_used = nullptr;
    bool m_listed = false;
    std::vector<DrawQueueCondition*> m_conditions;
    std::vector<std::uint64_t> m_segmentMarks;
    // Each buffer on its own, so that it stays where it is as more are added; none until the first coordinate
    // item. The first m_coordsUsed are in use.
    std::vector<std::unique_ptr<CoordsBuffer>> m_coords;
    std::size_t m_coordsUsed = 0;
    bool m_clearAfterDraw = true;
    bool m_useCache = true;
    DrawQueueArena m_arena;
};

using DrawQueuePtr = std::shared_ptr<DrawQueue>;

// The queue being recorded, or empty: then every draw goes to the painter at once.
extern DrawQueuePtr g_drawQueue;
// Receives the map draws deferred while the render worker records a frame; null otherwise.
extern MapRenderBundleList* g_mapBundleSink;
