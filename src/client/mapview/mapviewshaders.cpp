// The map shader with its fade, the lights switch and the world shader's per-frame parameters.
#include <client/effectsruntime/shadermanager.h>
#include <client/mapview/mapview.h>
#include <client/world/map.h>

#include <framework/core/clock.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/painter.h>

#include <algorithm>
#include <cmath>

namespace {

// World offsets wrap at this many pixels, so that the shader's noise never runs out of float precision.
constexpr double WorldWrap = 5120.0;
// Pulse ages from this many seconds on count as no pulse.
constexpr float PulseAgeLimit = 2.54f;

// Maps 0..1 to 0..255 with rounding: 0.5 gives floor(128.0) = 128. Values outside are clamped
// first; NaN would pass through the clamp, so callers filter it out.
int packByte(float value)
{
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    return static_cast<int>(std::floor(clamped * 255.0f + 0.5f));
}

double wrapWorld(double value)
{
    // fmod keeps the sign of its input, so -100 stays -100 and needs one more period to become
    // 5020.
    double wrapped = std::fmod(value, WorldWrap);
    if(wrapped < 0.0)
        wrapped += WorldWrap;
    return wrapped;
}

}

float worldShaderPack(float hi, float lo)
{
    // A NaN clamps to nothing useful: count it as 0 like a negative value.
    const auto byte = [](float value) { return std::isnan(value) ? 0 : packByte(value); };
    // The high byte is worth 256: (1.0, 0.5) gives 255 * 256 + 128 = 65408. The largest result,
    // 65535, is still exact in a float, so both bytes can be recovered.
    return static_cast<float>(byte(hi) * 256 + byte(lo));
}

void MapView::setShader(const PainterShaderProgramPtr& shader, float fadeIn, float fadeOut)
{
    // Asking again for the shader that is already shown, or already waiting, must not restart the
    // fade.
    if((shader == m_shader && m_shaderSwitchDone) || (shader == m_nextShader && !m_shaderSwitchDone))
        return;
    // A fade-out keeps the old shader in m_shader until fadeOpacity finds the time used up. With
    // no shader to fade, or no fade-out time, the new one takes over at once.
    if(fadeOut > 0.0f && m_shader) {
        m_nextShader = shader;
        m_shaderSwitchDone = false;
    } else {
        m_shader = shader;
        m_nextShader = nullptr;
        m_shaderSwitchDone = true;
    }
    m_fadeTimer.restart();
    m_fadeInTime = fadeIn;
    m_fadeOutTime = fadeOut;
}

// Besides returning the opacity, this carries out the switch that setShader left pending, so the
// waiting shader appears only if this keeps being called.
float MapView::fadeOpacity()
{
    float value = 1.0f;
    const auto seconds = [this] { return static_cast<float>(m_fadeTimer.ticksElapsed()) / 1000.0f; };
    if(!m_shaderSwitchDone && m_fadeOutTime > 0.0f) {
        value = 1.0f - seconds() / m_fadeOutTime;
        if(value < 0.0f) {
            m_shader = m_nextShader;
            m_nextShader = nullptr;
            m_shaderSwitchDone = true;
            // The fade-in counts from the switch, not from the setShader call. With 0.5 s out and
            // 1 s in, full opacity returns about 1.5 s after the call.
            m_fadeTimer.restart();
        }
    }
    if(m_shaderSwitchDone && m_shader && m_fadeInTime > 0.0f)
        value = std::min(seconds() / m_fadeInTime, 1.0f);
    // The frame in which a fade-out ends has gone past 0; an opacity never leaves 0..1.
    return std::clamp(value, 0.0f, 1.0f);
}

void MapView::setDrawLights(bool enable)
{
    if(enable == m_drawLights)
        return;
    m_lightView = enable ? LightViewPtr(new LightView) : nullptr;
    m_drawLights = enable;
}

bool MapView::lightsEnabled() const
{
    // A light override from the map outranks the view's own switch, once the map reports it ready.
    if(m_map->isCorruptionReady() && m_map->hasLightOverride())
        return m_map->getLightOverride().lightsOn != 0;
    return m_drawLights;
}

float MapView::effectiveMinimumAmbientLight() const
{
    // The override is in percent: 25 becomes 0.25.
    if(m_map->isCorruptionReady() && m_map->hasLightOverride())
        return static_cast<float>(m_map->getLightOverrideAmbient()) / 100.0f;
    return m_minimumAmbientLight;
}

float MapView::lightGlitch() const
{
    if(m_map->isCorruptionReady() && m_map->hasLightOverride())
        return static_cast<float>(m_map->getLightOverrideGlitch()) / 255.0f;
    return 0.0f;
}

// Gathers the shader and its parameters for one frame. On false, shader and fx are left untouched,
// since they are written only after the last test.
bool MapView::captureWorldShader(PainterShaderProgramPtr& shader, EffectFx& fx, const Position& camera,
                                 float scale) const
{
    if(!m_map->isCorruptionReady() || m_viewMode != NearView || !camera.isValid())
        return false;
    if(!g_shaders.canUseOutfitShaders())
        return false;
    Map::WorldShaderFrame frame;
    if(!m_map->getWorldShaderFrame(frame) || !frame.program)
        return false;
    shader = frame.program;

    const double inverse = scale > 0.0f ? 1.0 / static_cast<double>(scale) : 1.0;
    const Point move = getMoveOffset(scale);
    const double t = static_cast<double>(g_clock.millis()) / 1000.0 * static_cast<double>(frame.flowSpeed);
    // World position in unscaled pixels, 32 per tile, plus a drift that grows with time and flow
    // speed. Doubles hold the large sum until it is wrapped.
    const double wx = static_cast<double>(camera.x - m_virtualCenterOffset.x) * 32.0 + move.x * inverse + 0.96 * t;
    const double wy = static_cast<double>(camera.y - m_virtualCenterOffset.y) * 32.0 + move.y * inverse - 0.42 * t;
    // Age in hundredths of a second: 1.2 becomes 120. The limit keeps real ages at 254 or below,
    // leaving 255 to mean no pulse; negative and NaN ages end there too.
    const int ageCode = frame.pulseAge >= 0.0f && frame.pulseAge < PulseAgeLimit
                            ? static_cast<int>(std::floor(frame.pulseAge * 100.0f + 0.5f))
                            : 255;

    fx = EffectFx();
    fx.params[0] = worldShaderPack(frame.intensity, frame.fog);
    fx.params[1] = worldShaderPack(frame.glitch, frame.storm);
    fx.params[2] = static_cast<float>(wrapWorld(wx));
    fx.params[3] = static_cast<float>(wrapWorld(wy));
    fx.params[4] = static_cast<float>(inverse);
    fx.params[5] = 0.0f;
    // Half the flow speed is packed, so speeds up to 2 fit the 0..1 range.
    fx.params[6] = worldShaderPack(frame.extra, 0.5f * frame.flowSpeed);
    fx.params[7] = static_cast<float>((frame.pulseValue & 0xFF) + 256 * ageCode);
    fx.colors = frame.colors;
    return true;
}

void MapView::applyWorldShader(const PainterShaderProgramPtr& shader, const EffectFx& fx)
{
    g_painter->setShaderProgram(shader.get());
    g_painter->m_effectFx = fx;
}

bool MapView::mapShaderApplies() const
{
    // The map shader also needs the near view; in other view modes it stays set but does not
    // apply.
    return m_shader && g_painter->hasShaders() && g_graphics.shouldUseShaders() && m_viewMode == NearView;
}
