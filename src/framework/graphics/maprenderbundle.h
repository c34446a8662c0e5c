#pragma once

#include <functional>
#include <memory>
#include <vector>

// A map draw deferred out of a recorded frame: the graphics thread runs it once, between two segments of the
// frame's draw queue. The map view fills these in; this is all the frame loop needs of one.
struct MapRenderBundle {
    std::function<void(MapRenderBundle&)> draw;
    // Set by the map view when the map must be rendered again into its frame buffer; cleared after the draw.
    bool pending = false;
};

using MapRenderBundlePtr = std::shared_ptr<MapRenderBundle>;
using MapRenderBundleList = std::vector<MapRenderBundlePtr>;
