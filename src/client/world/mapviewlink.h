#pragma once

#include <client/world/declarations.h>
#include <client/world/position.h>

#include <framework/util/size.h>

// What a map needs of a view that draws it: told of every tile change and of every move of the map's centre,
// asked which creature it follows and how large it draws a tile. A view registers itself with the map and
// unregisters before it goes away.
class MapViewLink {
public:
    virtual ~MapViewLink() = default;

    virtual void onTileUpdate(const Position& /*position*/) {}
    virtual void onMapCenterChange(const Position& /*position*/) {}
    virtual CreaturePtr getFollowingCreature() const { return nullptr; }
    // Pixels per tile; a size that is not positive in both dimensions counts as none.
    virtual Size getTileSize() const { return Size(); }
};
