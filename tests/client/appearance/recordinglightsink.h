/*
 * Stores each light source passed to addLightSource in call order, so that a test can inspect
 * centre, scale and light afterwards.
 */
#pragma once

#include <client/appearance/lightsink.h>

#include <vector>

// Keeps what drawing hands it.
class RecordingLightSink : public LightSink {
public:
    struct Source {
        Point center;
        float scale;
        Light light;
    };
    void addLightSource(const Point& center, float scale, const Light& light) override
    {
        sources.push_back({center, scale, light});
    }
    std::vector<Source> sources;
};
