#pragma once

#include <client/world/declarations.h>
#include <client/world/position.h>

#include <cstdint>

// What the minimap remembers of one square: flag bits (1 seen, 2 not pathable, 4 not walkable), a colour of
// the 6 × 6 × 6 colour cube (255 none) and the ground speed in tens. A square it never stored answers no flag,
// no colour and speed 10. Three bytes, in the order the minimap file stores them.
struct MinimapTile {
    static constexpr std::uint8_t Seen = 1;
    static constexpr std::uint8_t NotPathable = 2;
    static constexpr std::uint8_t NotWalkable = 4;

    bool wasSeen() const { return (flags & (Seen | NotPathable | NotWalkable)) != 0; }

    std::uint8_t flags = 0;
    std::uint8_t color = 255;
    std::uint8_t speed = 10;
};
static_assert(sizeof(MinimapTile) == 3);

// What maps need of the minimap: told of every tile change, asked what it remembers beyond the aware window.
// The minimap installs itself in g_minimapLink; without one, changes go nowhere and every square is unknown.
class MinimapLink {
public:
    virtual ~MinimapLink() = default;
    virtual void updateTile(const Position& position, const TilePtr& tile) = 0;
    // A square the map keeps as the client id of its one item, with no tile made yet: what a tile holding that
    // item alone would tell, without making it.
    virtual void updateItemTile(const Position& position, std::uint16_t clientId) = 0;
    virtual MinimapTile getTile(const Position& position) const = 0;
};

extern MinimapLink* g_minimapLink;
