/*
 * Supplies the defaults for things without an appearance of their own and ties a thing to its map
 * and position. Lookups go through the map that added the thing, or g_map, except for positions
 * that name a slot, which are decoded from the coordinates. Removal first secures a reference to a
 * map owned by shared pointers, so queued work does not touch one that is gone.
 */
#include "thing.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/container.h>
#include <client/world/map.h>
#include <client/world/tile.h>
#include <client/world/worldhost.h>

#include <framework/core/logger.h>

namespace {

// x of a position that names an inventory slot or a container slot, and the bit of y that marks a container.
constexpr std::int32_t slotPositionX = 65535;
// A y of 66 has this bit set and names container 2.
constexpr std::int32_t containerSlotBit = 64;

}

Thing::~Thing() = default;

void Thing::draw(const Point&, float, bool, LightSink*) {}

ThingTypePtr Thing::getThingType()
{
    return g_things.getNullThingType();
}

ThingType* Thing::rawGetThingType()
{
    return g_things.rawGetNullThingType();
}

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    return rawGetThingType()->getExactSize(layer, xPattern, yPattern, zPattern, animationPhase);
}

int Thing::getMaxHeight(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    return rawGetThingType()->getMaxHeight(layer, xPattern, yPattern, zPattern, animationPhase);
}

void Thing::setPosition(const Position& position)
{
    if(position == m_position)
        return;
    const Position oldPosition = m_position;
    // Stored before the hook runs, so getPosition already gives the new value there.
    m_position = position;
    onPositionChange(position, oldPosition);
}

Map* Thing::getMap() const
{
    return m_map ? m_map : &g_map;
}

bool Thing::isMapGone() const
{
    // An empty reference (g_map, or a map no shared pointer owns) shares no owner with anything.
    const std::weak_ptr<Map> none;
    // An expired test alone is also true for a reference that was never set; comparing owners
    // tells the two apart.
    const bool shared = m_mapRef.owner_before(none) || none.owner_before(m_mapRef);
    return shared && m_mapRef.expired();
}

void Thing::setMap(Map* map, std::weak_ptr<Map> mapRef)
{
    m_map = map;
    m_mapRef = std::move(mapRef);
}

void Thing::removeFromMap(const std::shared_ptr<Map>& lockedMap)
{
    // Keeps the thing alive while the map drops its own reference.
    ThingPtr self(this);
    // The reference locked by the caller comes first, then the thing's own. If both are null and
    // the thing was added by a map other than g_map, nothing happens, as m_map may no longer be
    // valid.
    if(const std::shared_ptr<Map> map = lockedMap ? lockedMap : m_mapRef.lock())
        map->removeThing(self);
    else if(!m_map || m_map == &g_map)
        g_map.removeThing(self);
}

TilePtr Thing::getTile() const
{
    return getMap()->getTile(m_position);
}

int Thing::getStackPos()
{
    if(m_position.x == slotPositionX && isItem())
        return m_position.z;
    // Without a tile at the position the error is logged and -1 returned.
    if(const TilePtr& tile = getMap()->getTile(m_position))
        return tile->getThingStackPos(ThingPtr(this));
    g_logger.logFunc(Fw::LogError, "got a thing with invalid stackpos", "int Thing::getStackPos()");
    return -1;
}

ContainerPtr Thing::getParentContainer()
{
    if(m_position.x == slotPositionX && (m_position.y & containerSlotBit))
        return g_worldHost ? g_worldHost->getContainer(m_position.y & ~containerSlotBit) : nullptr;
    return nullptr;
}
