#pragma once

#include <client/appearance/light.h>

#include <framework/util/point.h>

// Where drawn things hand the light they give off: the map view's light map implements it, so that the
// appearances and the world draw without knowing the view.
class LightSink {
public:
    // One source of the light's intensity and colour centred at a frame-buffer point; scale is the view's tile
    // size / 32.
    virtual void addLightSource(const Point& center, float scale, const Light& light) = 0;

protected:
    ~LightSink() = default;
};
