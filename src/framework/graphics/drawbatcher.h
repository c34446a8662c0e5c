#pragma once

#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/declarations.h>
#include <framework/util/color.h>
#include <framework/util/rect.h>

#include <cstdint>
#include <vector>

// Merges the many small quads of a map draw into few painter calls: between begin() and flush() quads are
// queued, and a run of neighbours sharing a texture and a colour is drawn with one call. Outside that window,
// or while paused, every quad is drawn at once. The order of quads is never changed, so overlaps stay right.
//
// Every draw the batcher makes uses opacity 1: callers bake their opacity into the colour's alpha.
//
// Threads: the graphics thread only.
class DrawBatcher {
public:
    // The texture index of a filled quad.
    static constexpr std::uint16_t FilledQuad = 0xFFFF;

    struct BatchQuad {
        std::int32_t destX, destY, destWidth, destHeight;
        std::int32_t srcX, srcY, srcWidth, srcHeight;
        std::uint8_t red, green, blue, alpha;
        std::uint16_t textureIndex;
    };

    DrawBatcher();

    void begin();
    void flush();
    // Draws what is queued before the caller's own draw; pauses nest.
    void pause();
    void resume();

    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color);
    void addFilledRect(const Rect& dest, const Color& color);
    // Draws and empties the queue; the texture table is emptied even when nothing was queued. Quads are only
    // ever queued while batching and not paused, so outside that this draws nothing.
    void flushQueued();

    bool isBatching() const { return m_batching; }
    bool hasQueued() const { return !m_quads.empty(); }
    std::size_t getQueuedCount() const { return m_quads.size(); }

private:
    // The texture's index in the table, appended when new.
    std::uint16_t internTexture(const TexturePtr& texture);
    bool queues() const { return m_batching && m_pauseDepth <= 0; }
    void drawRun(std::size_t first, std::size_t end);

    std::vector<BatchQuad> m_quads;
    std::vector<TexturePtr> m_textures;
    // Kept between runs so that its arrays stop growing.
    CoordsBuffer m_runBuffer;
    int m_pauseDepth = 0;
    bool m_batching = false;
};

extern DrawBatcher g_batcher;
