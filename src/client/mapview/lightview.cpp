/*
 * Renders lights into a small frame buffer and darkens or tints the drawn map with it.
 * addLightSource turns each light into a colour, centre and radius in frame-buffer pixels and
 * collects them in m_sources; draw lays down the ambient light, blends one scaled bubble per
 * source over it and multiplies the destination by the result. Pixels become light-map pixels only
 * when a source is culled or drawn. resize has to come before draw, and until then no source is
 * culled either.
 */
#include <client/mapview/graphicsframebuffer.h>
#include <client/mapview/lightview.h>

#include <framework/core/clock.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/image.h>
#include <framework/graphics/texturekorin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// The light map is this many times smaller than the frame buffer in each direction.
constexpr int LightMapDivisor = 4;
// How far a glitching light stretches at most.
constexpr float GlitchStretch = 0.12f;
// Radians per second of a glitching light's wobble.
constexpr double GlitchSpeed = 0.55;

int quarter(int side)
{
    // 8 gives 2 and 7 gives 1. Sides below 4, zero included, also give 1, so the light map never
    // becomes empty.
    return side > 7 ? side / LightMapDivisor : 1;
}

// Packs the channels as red, green, blue, alpha from the highest byte down. Fractions are cut off,
// 0.5 becoming 127, so colours that differ by less than a byte step can pack to the same value.
std::uint32_t packed(const Color& color)
{
    const auto byte = [](float channel) { return static_cast<std::uint32_t>(channel * 255.0f) & 0xFFu; };
    return byte(color.rF()) << 24 | byte(color.gF()) << 16 | byte(color.bF()) << 8 | byte(color.aF());
}

// Half the side and the side of the square a source of that radius covers on the light map.
std::pair<int, int> bubbleExtent(int radius)
{
    // Radius 160 gives 40 and 80. Below 8 the result is 1 and 2, so a source of radius 0 still
    // covers a small square.
    const int r = radius >= 8 ? radius / LightMapDivisor : 1;
    return {r, radius >= 8 ? 2 * r : 2};
}

}

LightView::LightView() : LightView(generateLightBubble(0.1f)) {}

LightView::LightView(const TexturePtr& bubble) : m_lightTexture(bubble), m_lightMap(makeGraphicsFrameBuffer()) {}

Color LightView::colorOf(int colorByte)
{
    if(colorByte < 1 || colorByte > 215)
        return Color(0.0f, 0.0f, 0.0f, 1.0f);
    // The byte is a three-digit number in base 6, and each step adds 51 of 255. 180 gives steps 5,
    // 0, 0, which is pure red, and 215 gives 5, 5, 5, which is white.
    const auto channel = [](int step) { return static_cast<float>(step * 51) / 255.0f; };
    return Color(channel(colorByte / 36), channel((colorByte / 6) % 6), channel(colorByte % 6), 1.0f);
}

std::vector<std::uint8_t> LightView::lightBubblePixels(float centerFactor)
{
    constexpr int half = BubbleSize / 2;
    // centerFactor must stay below 1, or the divisor below reaches zero. With 0.1 the centre
    // radius is 25: pixels up to 25 from the middle are white, one at 140 gets (116 / 231) squared
    // times 255, cut to 64, and from 256 outwards, corners included, the clamp gives black.
    const int centerRadius = static_cast<int>(centerFactor * static_cast<float>(half));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(BubbleSize) * BubbleSize * 4);
    for(int y = 0; y < BubbleSize; ++y) {
        for(int x = 0; x < BubbleSize; ++x) {
            const float d = std::sqrt(static_cast<float>((half - x) * (half - x) + (half - y) * (half - y)));
            const float intensity =
                std::clamp((static_cast<float>(half) - d) / static_cast<float>(half - centerRadius), 0.0f, 1.0f);
            const auto v = static_cast<std::uint8_t>(static_cast<int>(intensity * intensity * 255.0f));
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * BubbleSize + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    return pixels;
}

TexturePtr LightView::generateLightBubble(float centerFactor)
{
    const std::vector<std::uint8_t> pixels = lightBubblePixels(centerFactor);
    const ImagePtr image(new Image(Size(BubbleSize, BubbleSize), 4, pixels.data()));
    TexturePtr texture(new TextureKorin(image, false, false));
    texture->setSmooth(true);
    return texture;
}

void LightView::addLightSource(const Point& center, float scale, const Light& light)
{
    const int intensity = std::min<int>(light.intensity, MaxIntensity);
    // The scale loses its fraction, so 1.9 counts as 1 and anything between 0 and 1 as 0. Scale 1
    // with intensity 5 gives radius 160 and brightness 0.8125; intensity 8 gives 256 and full
    // brightness.
    const int n = static_cast<int>(scale);
    const int radius = n * intensity * 32;
    const float brightness = 0.5f + static_cast<float>(intensity) * 0.125f * 0.5f;
    Color color = colorOf(light.color);
    color = Color(color.rF() * brightness, color.gF() * brightness, color.bF() * brightness, 1.0f);

    // Adding the same bubble twice would brighten it twice. Only the newest source is compared, so
    // a repeat with another source in between is kept.
    if(m_blendEquation == Painter::BlendEquationAdd && !m_sources.empty()) {
        const LightSource& last = m_sources.back();
        if(last.center == center && last.radius == radius && packed(last.color) == packed(color))
            return;
    }
    if(m_lightMapSize.width() >= 0 && m_lightMapSize.height() >= 0) {
        // This is the radius in light-map pixels, at least 1, and so agrees with the half side
        // bubbleExtent returns.
        int cull = std::max(n * intensity * 8, 1);
        // A wobbling light grows by at most 1 / (1 - 0.12) in one direction, so the margin has to
        // grow too, or lights would vanish at the edges. At full glitch a margin of 40 becomes 46,
        // plus 1 for rounding.
        if(m_glitch > 0.0f)
            cull = static_cast<int>(
                       std::ceil(static_cast<float>(cull) / (1.0f - GlitchStretch * std::min(m_glitch, 1.0f)))) +
                   1;
        const int cx = center.x / LightMapDivisor;
        const int cy = center.y / LightMapDivisor;
        const int left = cx - cull;
        const int top = cy - cull;
        const int side = 2 * cull;
        // A square that only touches an edge covers no pixel and counts as outside.
        if(left + side <= 0 || top + side <= 0 || left >= m_lightMapSize.width() || top >= m_lightMapSize.height())
            return;
    }
    m_sources.push_back({color, center, radius});
}

void LightView::resize(const Size& size)
{
    m_lightMapSize = Size(quarter(size.width()), quarter(size.height()));
    m_lightMap->resize(m_lightMapSize);
}

void LightView::draw(const Rect& dest, const Rect& src)
{
    if(m_lightMapSize.width() < 0)
        return;
    // The batcher stays paused while the painter's state is changed directly, and resumes only
    // once the saved state is back.
    g_batcher.pause();
    g_painter->saveAndResetState();
    m_lightMap->bind(true);
    // The ambient rectangle covers the whole light map in replace mode, so it also overwrites what
    // the previous frame left there. It must come before the sources, which blend onto it.
    g_painter->setCompositionMode(Painter::CompositionReplace);
    drawGlobalLight(m_globalLight);
    g_painter->setBlendEquation(m_blendEquation);
    g_painter->setCompositionMode(Painter::CompositionAdd);
    drawLightSources();
    m_lightMap->release();

    const Rect lightSource(src.left() / LightMapDivisor, src.top() / LightMapDivisor, quarter(src.width()),
                           quarter(src.height()));
    // The widget may have left the max equation set; multiplying the map by the light map under it would
    // keep the brighter of the two instead, so the composition always adds.
    g_painter->setBlendEquation(Painter::BlendEquationAdd);
    g_painter->setCompositionMode(Painter::CompositionModulate);
    m_lightMap->draw(dest, lightSource);
    g_painter->restoreSavedState();
    g_batcher.resume();
}

void LightView::drawGlobalLight(const Light& light)
{
    const Color base = colorOf(light.color);
    // Ambient intensity is measured against 255, not against MaxIntensity as for sources: 51 with
    // white gives a grey of 0.2.
    const float factor = static_cast<float>(light.intensity) / 255.0f;
    g_painter->setColor(Color(base.rF() * factor, base.gF() * factor, base.bF() * factor, 1.0f));
    g_painter->drawFilledRect(Rect(Point(0, 0), m_lightMapSize));
}

void LightView::drawLightSources()
{
    if(m_glitch > 0.0f) {
        // The time is read once, so all sources of a frame wobble from the same moment.
        const double time = static_cast<double>(g_clock.millis()) / 1000.0;
        for(const LightSource& source : m_sources)
            drawDistortedLightSource(source, time);
        return;
    }
    for(const LightSource& source : m_sources)
        drawLightSource(source.center, source.color, source.radius);
}

void LightView::drawLightSource(const Point& center, const Color& color, int radius)
{
    const auto [r, side] = bubbleExtent(radius);
    const int cx = center.x / LightMapDivisor;
    const int cy = center.y / LightMapDivisor;
    g_painter->setColor(color);
    g_painter->drawTexturedRect(Rect(cx - r, cy - r, side, side), m_lightTexture, Rect(0, 0, BubbleSize, BubbleSize));
}

void LightView::drawDistortedLightSource(const LightSource& source, double time)
{
    const auto [r, side] = bubbleExtent(source.radius);
    const int cx = source.center.x / LightMapDivisor;
    const int cy = source.center.y / LightMapDivisor;
    float k = 1.0f;
    if(m_glitch > 0.0f) {
        // The colour is hashed into a starting phase between 0 and one full turn. Lights of
        // different colours mostly wobble out of step, while equal colours move together. One
        // swing takes 2 pi / 0.55, about 11.4 seconds.
        std::uint32_t h = packed(source.color);
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        const double phase = static_cast<double>(h & 0xFFFFu) * 2.0 * std::numbers::pi / 65536.0 + time * GlitchSpeed;
        // Glitch values above 1 count as 1, which keeps k between 0.88 and 1.12; 0.5 gives 0.94 to
        // 1.06.
        k = 1.0f + GlitchStretch * std::min(m_glitch, 1.0f) * static_cast<float>(std::sin(phase));
    }
    // The stretch keeps the quad a rectangle: wider by k about its centre, and lower by the same factor. The
    // corners stay in float: rounded to light-map pixels, a quarter-resolution wobble would step four
    // frame-buffer pixels at a time.
    m_coordsBuffer.clear();
    m_coordsBuffer.addRect(Rect(cx - r, cy - r, side, side), Rect(0, 0, BubbleSize, BubbleSize));
    m_coordsBuffer.scaleVertices(static_cast<float>(cx), static_cast<float>(cy), k, 1.0f / k);
    g_painter->setColor(source.color);
    g_painter->drawTextureCoords(m_coordsBuffer, m_lightTexture);
}
