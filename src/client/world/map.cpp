#include "map.h"

#include <client/world/animatedtext.h>
#include <client/world/missile.h>
#include <client/world/statictext.h>
#include <client/world/tile.h>

#include <framework/util/stdext/string.h>

#include <algorithm>

Map g_map;

std::unordered_map<tileflags_t, Color> Map::s_zoneColors;
tileflags_t Map::s_zoneFlags = 0;
float Map::s_zoneOpacity = 1.0f;

namespace {

const TilePtr nullTile;
const std::vector<MissilePtr> noMissiles;

template <typename T> bool eraseFrom(std::vector<T>& list, const ThingPtr& thing)
{
    const auto it = std::find(list.begin(), list.end(), thing);
    if(it == list.end())
        return false;
    list.erase(it);
    return true;
}

}

Map::Map() = default;

Map::~Map() = default;

Map& Map::operator=(Map&& other) noexcept = default;

const TilePtr& Map::getTile(const Position& position) const
{
    const auto it = m_tiles.find(position);
    return it == m_tiles.end() ? nullTile : it->second;
}

const TilePtr& Map::createTile(const Position& position)
{
    if(!position.isValid())
        return nullTile;
    TilePtr& tile = m_tiles[position];
    tile = TilePtr(new Tile(position));
    tile->setMap(this);
    return tile;
}

const TilePtr& Map::getOrCreateTile(const Position& position)
{
    if(const TilePtr& tile = getTile(position))
        return tile;
    return createTile(position);
}

void Map::cleanTile(const Position& position)
{
    if(!position.isValid())
        return;
    if(const TilePtr tile = getTile(position)) {
        tile->clean();
        removeTileIfErasable(position);
    }
}

void Map::removeTileIfErasable(const Position& position)
{
    const auto it = m_tiles.find(position);
    if(it != m_tiles.end() && it->second->canErase())
        m_tiles.erase(it);
}

void Map::addThing(const ThingPtr& thing, const Position& position, int stackPos)
{
    if(!thing)
        return;
    thing->setMap(this, weak_from_this());

    if(thing->isMissile()) {
        if(position.z >= 0 && position.z <= MaxFloor)
            m_floorMissiles[position.z].emplace_back(static_cast<Missile*>(thing.get()));
        return;
    }
    if(thing->isStaticText()) {
        StaticTextPtr text(static_cast<StaticText*>(thing.get()));
        for(const StaticTextPtr& other : m_staticTexts)
            if(other->getPosition() == position &&
               other->addMessage(text->getName(), text->getMessageMode(), text->getLastMessage()))
                return;
        m_staticTexts.push_back(text);
        text->setPosition(position);
        text->onAppear();
        return;
    }
    if(thing->isAnimatedText()) {
        m_animatedTexts.emplace_back(static_cast<AnimatedText*>(thing.get()));
        thing->setPosition(position);
        thing->onAppear();
        return;
    }
    if(const TilePtr& tile = getOrCreateTile(position))
        tile->addThing(thing, stackPos);
}

bool Map::removeThing(const ThingPtr& thing)
{
    if(!thing)
        return false;
    if(thing->isMissile()) {
        const int z = thing->getPosition().z;
        return z >= 0 && z <= MaxFloor && eraseFrom(m_floorMissiles[z], thing);
    }
    if(thing->isStaticText())
        return eraseFrom(m_staticTexts, thing);
    if(thing->isAnimatedText())
        return eraseFrom(m_animatedTexts, thing);
    if(const TilePtr tile = getTile(thing->getPosition()))
        return tile->removeThing(thing);
    return false;
}

ThingPtr Map::getThing(const Position& position, int stackPos) const
{
    const TilePtr& tile = getTile(position);
    return tile ? tile->getThing(stackPos) : nullptr;
}

const std::vector<MissilePtr>& Map::getFloorMissiles(int z) const
{
    return z >= 0 && z <= MaxFloor ? m_floorMissiles[z] : noMissiles;
}

std::vector<std::string> Map::getDescriptions() const
{
    return stdext::split(m_attribs.get<std::string>(AttrDescription), "\n");
}

Size Map::getSize() const
{
    return Size(m_attribs.get<std::uint16_t>(AttrWidth), m_attribs.get<std::uint16_t>(AttrHeight));
}

Color Map::getZoneColor(tileflags_t flag)
{
    const auto it = s_zoneColors.find(flag);
    return it == s_zoneColors.end() ? Color(1.0f, 1.0f, 1.0f, 1.0f) : it->second;
}

void Map::setZoneColor(tileflags_t flag, const Color& color)
{
    s_zoneColors[flag] = color;
}

void Map::setShowZone(tileflags_t flag, bool show)
{
    if(show)
        s_zoneFlags |= flag;
    else
        s_zoneFlags &= ~flag;
}
