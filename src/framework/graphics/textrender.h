#pragma once

#include <framework/const.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/texture.h>
#include <framework/util/color.h>
#include <framework/util/point.h>
#include <framework/util/size.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// One laid-out text: its glyph quads in the rect (0, 0) to (width − 1, height − 1).
struct TextRenderCache {
    TexturePtr texture;
    CoordsBuffer coords;
    // g_clock milliseconds of the last draw (of the layout, when never drawn).
    int64_t lastUse = 0;
};

// The layouts behind recorded text: the recording thread lays a text out once and keeps a key, the graphics
// thread draws by key. Layouts not drawn for a while are evicted, one shard per frame.
//
// Threads: addText runs on whichever thread records; drawText, poll and terminate on the graphics thread. Each
// shard's map is touched only under its own mutex; layouts are built outside any lock, and entries are shared
// so that eviction never frees one being drawn.
class TextRender {
public:
    static constexpr int ShardCount = 10;

    void init() {}
    // 0 (nothing to draw) for a null font, an empty text or a negative size; otherwise the key of the text's
    // layout in size with align, made now unless it already exists.
    uint64_t addText(const BitmapFontPtr& font, const std::string& text, const Size& size, Fw::AlignmentFlag align);
    // Draws the layout with its top-left at point; a shadow is a black copy one pixel right and down, drawn
    // first. Nothing for key 0 or an evicted key.
    void drawText(const Point& point, uint64_t key, const Color& color, bool shadow);
    // Once per frame: sweeps one shard.
    void poll();
    void terminate();

    // The same text in the same font, size and alignment always gives the same key within one run.
    static uint64_t layoutKey(const BitmapFont& font, const std::string& text, const Size& size,
                              Fw::AlignmentFlag align);
    std::size_t size() const;

private:
    struct Shard {
        mutable std::mutex mutex;
        std::map<uint64_t, std::shared_ptr<TextRenderCache>> entries;
    };

    Shard& shardOf(uint64_t key) { return m_shards[key % ShardCount]; }

    std::array<Shard, ShardCount> m_shards;
    int m_iteration = 0;
};

extern TextRender g_text;
