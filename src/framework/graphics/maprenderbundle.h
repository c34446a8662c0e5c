#pragma once

#include <framework/core/luaobject.h>
#include <framework/graphics/effectfx.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/util/rect.h>

#include <functional>
#include <memory>
#include <span>
#include <vector>

class DrawQueue;

// A map draw deferred out of a recorded frame: the graphics thread runs it between two segments of the frame's
// draw queue. The map view records into it what the graphics thread needs (the recorded tile passes, the
// overlay, the rectangles, the shaders and their parameters); the frame loop only runs draw and then clears
// redraw, so a bundle presented again only composes.
struct MapRenderBundle {
    std::function<void(MapRenderBundle&)> draw;
    // Keeps the map view that recorded the bundle alive until the bundle goes.
    LuaObjectPtr view;
    // The recorded frame-buffer passes, replayed in order when redraw is set. The list and the queues are
    // borrowed from passStorage: hold them no longer than the bundle.
    std::span<DrawQueue* const> passes;
    // Keeps what the passes are recorded in.
    std::vector<std::shared_ptr<void>> passStorage;
    // Creature information, the light map and the texts, replayed after the composition.
    std::shared_ptr<DrawQueue> overlay;
    Rect destination;
    Rect source;
    // The frame buffer must be rendered again from the passes; cleared after the draw.
    bool redraw = false;
    // Fill the frame buffer with black before the passes.
    bool clean = false;
    Size frameBufferSize;
    float fadeOpacity = 1.0f;
    // The light map the passes filled, owned by the bundle so that no later recording refills it meanwhile;
    // resized to the frame-buffer size before the passes.
    LuaObjectPtr lightView;
    PainterShaderProgramPtr mapShader;
    PainterShaderProgramPtr worldShader;
    EffectFx worldShaderFx;
};

using MapRenderBundlePtr = std::shared_ptr<MapRenderBundle>;
using MapRenderBundleList = std::vector<MapRenderBundlePtr>;
