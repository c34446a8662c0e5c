#pragma once

#include "scenefonts.h"

#include <framework/graphics/atlas.h>
#include <framework/graphics/cachedtext.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texturekorin.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A frame that uses every kind of draw the frame loop replays: fills, textured rects, triangles, a clip,
// nested opacity, an effect shader, text in two fonts (plain, aligned, faded, clipped, with the name shader), and
// a map pass whose sprites go through the batcher, the atlas and the draw cache with a name among them. It draws
// the way widgets do: recorded when g_drawQueue records (the map pass then deferred as a map bundle), at once
// through the painter otherwise, so both ways must give the same pixels.
//
// The fonts of sceneFontFiles() must be stored at the root of the virtual file system when the scene is made.
class TestScene {
public:
    // Without text, every text is drawn in a font that was never loaded, which draws nothing.
    explicit TestScene(bool withText = true)
    {
        for(const SceneFont& font : sceneFonts()) {
            if(withText)
                g_fonts.importFont(std::string("/") + font.name + ".krfont");
            m_fonts.push_back(withText ? g_fonts.getFont(font.name) : BitmapFontPtr(new BitmapFont(font.name)));
        }
        m_name.setFont(m_fonts[1]);
        m_name.setText("Name\nof it");
        m_name.setAlign(Fw::AlignTopCenter);
        m_name.update();
        m_mapName.setFont(m_fonts[0]);
        m_mapName.setText("on the map");
        m_mapName.update();
        for(int i = 0; i < 6; ++i)
            m_sprites.push_back(patternTexture(i < 3 ? Size(16, 16) : Size(32, 24), static_cast<std::uint8_t>(i * 40)));
        m_picture = patternTexture(Size(48, 40), 99);
        m_shader = PainterShaderProgramPtr(new PainterShaderProgram);
        // Swaps red and green and keeps a sprite's alpha.
        m_shader->addShaderFromSourceCode(PainterShaderProgram::Fragment, R"(
float4 calculatePixel()
{
    float4 sprite = u_Tex0.Sample(u_Smp0, v_TexCoord);
    return float4(sprite.g, sprite.r, sprite.b, sprite.a) * u_Color;
}
)");
    }

    void draw(const Size& size)
    {
        fill(Rect(Point(0, 0), size), Color(20, 30, 60));
        fill(Rect(8, 6, 70, 30), Color(1.0f, 0.5f, 0.25f, 0.6f));
        image(Rect(4, 44, 48, 40), m_picture, Rect(0, 0, 48, 40), Color::white);
        text(m_fonts[0], "Plain Text 09\n{[|]} &", Point(10, 8), Color(0.9f, 0.9f, 0.5f, 1.0f));
        withOpacity(0.5f, [&] {
            fill(Rect(60, 40, 40, 30), Color::green);
            withOpacity(0.5f, [&] { image(Rect(70, 50, 48, 40), m_picture, Rect(0, 0, 48, 40), Color::white); });
            text(m_fonts[1], "Faded\nright", Rect(56, 36, 60, 44), Fw::AlignBottomRight, Color::white);
            withOpacity(0.5f, [&] { text(m_fonts[0], "twice", Point(62, 60), Color(0.3f, 1.0f, 1.0f, 1.0f)); });
        });
        withClip(Rect(Point(20, 90), Point(79, 109)), [&] {
            image(Rect(10, 80, 48, 40), m_picture, Rect(0, 0, 48, 40), Color(1.0f, 1.0f, 1.0f, 0.8f));
            triangle(Point(40, 85), Point(100, 110), Point(30, 118), Color::yellow);
            text(m_fonts[1], "Clipped text", Point(12, 94), Color::white);
        });
        effect(Rect(110, 4, 32, 24), m_sprites[4], Rect(0, 0, 32, 24));
        // As world-drawing code fades its texts: through the emit opacity. A name drawn with the name shader (red
        // and green swapped) over the effect sprite.
        emitSetOpacity(0.75f);
        g_nameShader = m_shader;
        m_name.draw(Rect(100, 2, 58, 40), Color(1.0f, 0.8f, 0.6f, 0.9f));
        g_nameShader = nullptr;
        text(m_fonts[1], "Faint", Point(60, 104), Color(1.0f, 0.7f, 0.7f, 1.0f));
        emitResetOpacity();
        mapPass();
        fill(Rect(150, 100, 6, 6), Color::red);
    }

    // The map pass alone, recorded into a floor queue of its own and replayed with batching, as the map view
    // draws a floor.
    void drawMap() { replayMap(*recordMap()); }

private:
    // Kept after a replay, so that a frame drawn again draws its map again.
    DrawQueuePtr recordMap()
    {
        auto floor = std::make_shared<DrawQueue>(512);
        floor->setClearAfterDraw(false);
        const DrawQueuePtr saved = g_drawQueue;
        g_drawQueue = floor;
        for(int i = 0; i < 24; ++i) {
            const TexturePtr& sprite = m_sprites[i % m_sprites.size()];
            const Rect src = i % 4 == 3 ? Rect(4, 4, 8, 8) : Rect(Point(0, 0), sprite->getSize());
            const Rect dest(120 + (i % 6) * 6, 40 + (i / 6) * 12, src.width(), src.height());
            const Color color = i % 5 == 0 ? Color(1.0f, 0.0f, 1.0f, 1.0f) : Color::white;
            floor->addItem<DrawQueueItemTexturedRect>(dest, sprite, src, color);
            if(i == 10)
                floor->addItem<DrawQueueItemFilledRect>(Rect(118, 70, 30, 6), Color::blue);
            // A name among the sprites, over those before it and under those after, as the map view records
            // creature names.
            if(i == 7)
                m_mapName.draw(Rect(112, 50, 48, 16), Color::white);
        }
        // Drawn larger than its source: never taken into the atlas.
        floor->addItem<DrawQueueItemTexturedRect>(Rect(100, 70, 20, 20), m_sprites[0], Rect(0, 0, 10, 10),
                                                  Color::white);
        CoordsBuffer coords;
        coords.addRect(Rect(130, 90, 16, 16), Rect(0, 0, 16, 16));
        floor->addTextureCoords(coords, m_sprites[1], Color::white);
        floor->addFilledTriangle(Point(150, 80), Point(159, 95), Point(140, 99), Color::teal);
        g_drawQueue = saved;
        return floor;
    }

    // On the graphics thread.
    static void replayMap(DrawQueue& floor)
    {
        g_atlas.flushClear();
        g_batcher.begin();
        floor.draw(DrawQueue::DrawAndClear);
        g_batcher.flush();
    }

    static TexturePtr patternTexture(const Size& size, std::uint8_t seed)
    {
        ImagePtr image(new Image(size));
        std::vector<std::uint8_t>& pixels = image->getPixels();
        for(std::size_t i = 0; i < pixels.size(); i += 4) {
            const int x = static_cast<int>(i / 4) % size.width(), y = static_cast<int>(i / 4) / size.width();
            pixels[i] = static_cast<std::uint8_t>(x * 13 + seed);
            pixels[i + 1] = static_cast<std::uint8_t>(y * 17 + seed * 3);
            pixels[i + 2] = static_cast<std::uint8_t>((x ^ y) * 9);
            // Some see-through texels, so blending shows.
            pixels[i + 3] = (x + y) % 7 == 0 ? 0 : 255;
        }
        return TexturePtr(new TextureKorin(image));
    }

    static bool recording() { return static_cast<bool>(g_drawQueue); }

    void fill(const Rect& rect, const Color& color)
    {
        if(recording()) {
            g_drawQueue->addItem<DrawQueueItemFilledRect>(rect, color);
            return;
        }
        g_painter->setColor(color);
        g_painter->drawFilledRect(rect);
    }

    void image(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
    {
        if(recording()) {
            g_drawQueue->addItem<DrawQueueItemTexturedRect>(dest, texture, src, color);
            return;
        }
        g_painter->setColor(color);
        g_painter->drawTexturedRect(dest, texture, src);
    }

    // Fonts draw in the emit colour: the painter's when drawing at once, the recording one otherwise.
    static void text(const BitmapFontPtr& font, const std::string& text, const Point& point, const Color& color)
    {
        emitSetColor(color);
        font->drawText(text, point);
        emitResetColor();
    }
    static void text(const BitmapFontPtr& font, const std::string& text, const Rect& rect, Fw::AlignmentFlag align,
                     const Color& color)
    {
        emitSetColor(color);
        font->drawText(text, rect, align);
        emitResetColor();
    }

    void triangle(const Point& a, const Point& b, const Point& c, const Color& color)
    {
        if(recording()) {
            g_drawQueue->addFilledTriangle(a, b, c, color);
            return;
        }
        g_painter->setColor(color);
        g_painter->drawFilledTriangle(a, b, c);
    }

    void effect(const Rect& dest, const TexturePtr& texture, const Rect& src)
    {
        if(recording()) {
            g_drawQueue->addItem<DrawQueueItemTexturedRect>(dest, texture, src, Color::white, false, m_shader);
            return;
        }
        g_painter->setShaderProgram(m_shader.get());
        g_painter->setColor(Color::white);
        g_painter->drawTexturedRect(dest, texture, src);
        g_painter->setShaderProgram(nullptr);
    }

    // Recorded, the group's items get their alpha multiplied afterwards; at once, the painter's opacity is the
    // product of the groups' opacities while the group draws.
    void withOpacity(float opacity, const std::function<void()>& drawGroup)
    {
        if(recording()) {
            const std::size_t first = g_drawQueue->getItemCount();
            drawGroup();
            g_drawQueue->multiplyOpacity(first, opacity);
            return;
        }
        const float saved = g_painter->getOpacity();
        g_painter->setOpacity(saved * opacity);
        drawGroup();
        g_painter->setOpacity(saved);
    }

    void withClip(const Rect& clip, const std::function<void()>& drawGroup)
    {
        if(recording()) {
            const std::size_t first = g_drawQueue->getItemCount();
            drawGroup();
            g_drawQueue->addCondition<DrawQueueConditionClip>(first, g_drawQueue->getItemCount(), clip);
            return;
        }
        const Rect saved = g_painter->getClipRect();
        g_painter->setClipRect(clip);
        drawGroup();
        g_painter->setClipRect(saved);
    }

    // Recorded by the render worker, the map's floor is recorded now and replayed by the graphics thread as a
    // bundle between two segments of the frame.
    void mapPass()
    {
        if(recording() && g_mapBundleSink) {
            DrawQueuePtr floor = recordMap();
            g_drawQueue->addSegmentMark();
            auto bundle = std::make_shared<MapRenderBundle>();
            bundle->draw = [floor](MapRenderBundle&) { replayMap(*floor); };
            g_mapBundleSink->push_back(bundle);
            return;
        }
        drawMap();
    }

    std::vector<TexturePtr> m_sprites;
    TexturePtr m_picture;
    PainterShaderProgramPtr m_shader;
    std::vector<BitmapFontPtr> m_fonts;
    CachedText m_name;
    CachedText m_mapName;
};
