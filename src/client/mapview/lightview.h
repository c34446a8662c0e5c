#pragma once

#include <client/appearance/lightsink.h>

#include <framework/core/luaobject.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/declarations.h>
#include <framework/graphics/framebufferkorin.h>
#include <framework/graphics/painter.h>
#include <framework/util/color.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>

#include <memory>
#include <vector>

class LightView;
using LightViewPtr = stdext::shared_object_ptr<LightView>;

// The light map of one map view. Things add the light they give off while the view draws its tiles; the view
// then sets the ambient light, and the composition renders the light map at a quarter of the frame buffer's
// resolution (the ambient light, then one soft bubble per source) and multiplies the map image by it.
//
// Threads: sources are added on the thread that draws or records the tiles; resize and draw run on the
// graphics thread. A light view filled for a recorded frame belongs to that frame until it is drawn.
class LightView : public LuaObject, public LightSink {
public:
    struct LightSource {
        Color color;
        Point center;
        int radius = 0;
    };

    // Side of the bubble image, and the largest intensity that still grows a light.
    static constexpr int BubbleSize = 512;
    static constexpr int MaxIntensity = 8;

    LightView();
    // Shares the bubble of another light view instead of generating one.
    explicit LightView(const TexturePtr& bubble);

    // Forgets the sources of the previous frame.
    void reset() { m_sources.clear(); }
    void setGlobalLight(const Light& light) { m_globalLight = light; }
    const Light& getGlobalLight() const { return m_globalLight; }
    void setGlitch(float glitch) { m_glitch = glitch; }
    float getGlitch() const { return m_glitch; }
    void setBlendEquation(Painter::BlendEquation equation) { m_blendEquation = equation; }
    Painter::BlendEquation getBlendEquation() const { return m_blendEquation; }

    // Repeats of the last source (add equation) and sources wholly off the light map are dropped.
    void addLightSource(const Point& center, float scale, const Light& light) override;
    const std::vector<LightSource>& getLightSources() const { return m_sources; }

    // The light map becomes a quarter of the frame-buffer size (at least 1 × 1).
    void resize(const Size& size);
    const Size& getLightMapSize() const { return m_lightMapSize; }
    // Renders the light map and multiplies the widget area dest by its part that matches the frame-buffer
    // rectangle src. Nothing before the first resize.
    void draw(const Rect& dest, const Rect& src);

    // The colour of a light colour byte: a cell of the 6 × 6 × 6 cube for 1..215, black otherwise.
    static Color colorOf(int colorByte);
    // A BubbleSize square whose grey falls off with the square of the distance outside the centre.
    static TexturePtr generateLightBubble(float centerFactor);
    static std::vector<std::uint8_t> lightBubblePixels(float centerFactor);
    const TexturePtr& getBubble() const { return m_lightTexture; }

private:
    void drawGlobalLight(const Light& light);
    void drawLightSource(const Point& center, const Color& color, int radius);
    void drawDistortedLightSource(const LightSource& source, double time);
    void drawLightSources();

    Painter::BlendEquation m_blendEquation = Painter::BlendEquationAdd;
    TexturePtr m_lightTexture;
    // Released on the graphics thread, wherever the light view goes.
    std::shared_ptr<FrameBufferKorin> m_lightMap;
    Light m_globalLight{0, 215};
    std::vector<LightSource> m_sources;
    float m_glitch = 0.0f;
    // The quad of the wobbling draw, refilled for every source.
    CoordsBuffer m_coordsBuffer;
    Size m_lightMapSize{-1, -1};
};
