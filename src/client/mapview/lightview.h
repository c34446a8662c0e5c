#pragma once

#include <client/appearance/light.h>

#include <framework/core/luaobject.h>
#include <framework/util/point.h>

#include <vector>

// The light map of one map view. Things add the light they give off while they are drawn; the view composes
// the sources into its light texture. Drawing thread only.
class LightView : public LuaObject {
public:
    struct LightSource {
        Point center;
        float scale = 1.0f;
        Light light;
    };

    // One source of the light's intensity and colour centred at a screen point, with the draw scale.
    void addLightSource(const Point& center, float scale, const Light& light);
    const std::vector<LightSource>& getLightSources() const { return m_sources; }
    // Forgets the sources of the previous frame.
    void reset() { m_sources.clear(); }

private:
    std::vector<LightSource> m_sources;
};
