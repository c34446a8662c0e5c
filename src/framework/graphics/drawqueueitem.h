#pragma once

#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/declarations.h>
#include <framework/graphics/effectfx.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texture.h>
#include <framework/util/color.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>

#include <cstdint>

// One recorded draw of a DrawQueue. draw replays it through the batcher or the painter; cache offers it to the
// draw cache (through the texture atlas when it has an image) and reports whether it went there, in which case
// it is drawn later with everything else the cache holds.
//
// Threads: recorded on the recording thread, replayed on the graphics thread; never both at once.
class DrawQueueItem {
public:
    DrawQueueItem(const TexturePtr& texture, const Color& color) : m_color(color), m_texture(texture) {}
    virtual ~DrawQueueItem() = default;
    DrawQueueItem(const DrawQueueItem&) = delete;
    DrawQueueItem& operator=(const DrawQueueItem&) = delete;

    virtual void draw() {}
    virtual bool cache() { return false; }

    const TexturePtr& getTexture() const { return m_texture; }

    // Public: a widget drawn with reduced opacity multiplies the alpha of every item it recorded.
    Color m_color;

protected:
    TexturePtr m_texture;
};

class DrawQueueItemTexturedRect : public DrawQueueItem {
public:
    // With a shader, the item keeps it and the outfit effect parameters in force now.
    DrawQueueItemTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color,
                              bool multiply = false, const PainterShaderProgramPtr& shader = nullptr);

    void draw() override;
    bool cache() override;

    // The atlas key of a part of a texture: the mixed id, corner and size.
    static std::uint64_t atlasKey(std::uint64_t uniqueId, const Rect& src);

    const Rect& getDest() const { return m_dest; }
    const Rect& getSrc() const { return m_src; }
    bool isMultiply() const { return m_multiply; }
    const PainterShaderProgramPtr& getShader() const { return m_shader; }
    const EffectFx& getEffectFx() const { return m_effectFx; }

private:
    Rect m_dest;
    Rect m_src;
    bool m_multiply;
    PainterShaderProgramPtr m_shader;
    EffectFx m_effectFx;
};

class DrawQueueItemFilledRect : public DrawQueueItem {
public:
    DrawQueueItemFilledRect(const Rect& dest, const Color& color) : DrawQueueItem(nullptr, color), m_dest(dest) {}

    void draw() override;
    bool cache() override;

    const Rect& getDest() const { return m_dest; }

private:
    Rect m_dest;
};

// Untextured triangles. The buffer is one the queue keeps (DrawQueue::addFillCoords).
class DrawQueueItemFillCoords : public DrawQueueItem {
public:
    DrawQueueItemFillCoords(CoordsBuffer& buffer, const Color& color) : DrawQueueItem(nullptr, color), m_buffer(buffer)
    {
    }

    void draw() override;
    bool cache() override;

private:
    CoordsBuffer& m_buffer;
};

// Triangles textured from a whole texture, which goes into the atlas in one slot. The buffer is one the queue
// keeps (DrawQueue::addTextureCoords).
class DrawQueueItemTextureCoords : public DrawQueueItem {
public:
    DrawQueueItemTextureCoords(CoordsBuffer& buffer, const TexturePtr& texture, const Color& color)
        : DrawQueueItem(texture, color), m_buffer(buffer)
    {
    }

    void draw() override;
    bool cache() override;

    static std::uint64_t atlasKey(std::uint64_t uniqueId);

private:
    CoordsBuffer& m_buffer;
};

// A text laid out by the text render cache on the recording thread and drawn from there by its key; the texture
// is the font's glyph texture. Never goes into the draw cache.
class DrawQueueItemText : public DrawQueueItem {
public:
    DrawQueueItemText(const Point& point, const TexturePtr& texture, std::uint64_t key, const Color& color, bool shadow,
                      const PainterShaderProgramPtr& shader)
        : DrawQueueItem(texture, color), m_point(point), m_key(key), m_shadow(shadow), m_shader(shader)
    {
    }

    void draw() override;

    const Point& getPoint() const { return m_point; }

private:
    Point m_point;
    std::uint64_t m_key;
    bool m_shadow;
    PainterShaderProgramPtr m_shader;
};
