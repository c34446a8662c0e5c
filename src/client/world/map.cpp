/*
 * Keeps a game world in memory and answers questions about it, such as who is in range or what
 * covers a square. Tiles lie in blocks of 32 by 32 squares per floor; a slot may be deferred,
 * holding just an item's data until a reader goes through tileInSlot, which makes the tile. Things
 * enter by addThing and leave by removeThing, which pass the change to the map views and the
 * minimap. Known creatures are listed by id apart from the tiles, so one that leaves the aware
 * area can still be found. Path facts are cached per slot and dropped when they may have changed.
 */
#include "map.h"

#include <client/appearance/auramanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/animatedtext.h>
#include <client/world/creature.h>
#include <client/world/creaturemanager.h>
#include <client/world/housemanager.h>
#include <client/world/item.h>
#include <client/world/localplayer.h>
#include <client/world/mapviewlink.h>
#include <client/world/missile.h>
#include <client/world/statictext.h>
#include <client/world/tile.h>
#include <client/world/townmanager.h>
#include <client/world/worldhost.h>

#include <framework/core/adaptiverenderer.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/graphics/painter.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

Map g_map;
// Null while no minimap is attached; notificateTileUpdate tests it before each use.
MinimapLink* g_minimapLink = nullptr;

namespace {

// Over a snapshot of the creatures g_map knows, each held while it is re-made.
void reloadCreatureAuras()
{
    std::vector<CreaturePtr> creatures;
    for(const auto& [id, creature] : g_map.getKnownCreatures())
        creatures.push_back(creature);
    for(const CreaturePtr& creature : creatures) {
        // Handing a creature the id of its own aura re-makes that aura. A creature without an aura
        // in the slot is skipped.
        if(const AuraPtr bottom = creature->getBottomAura())
            creature->set_bottom_aura_id(bottom->get_id());
        if(const AuraPtr top = creature->getTopAura())
            creature->set_top_aura_id(top->get_id());
    }
}

// The constant exists for its initialiser: the comma expression installs the hook during static
// initialisation and then yields true.
[[maybe_unused]] const bool auraReloadInstalled = (g_auraReloadHook = &reloadCreatureAuras, true);

}

// Zone colours, flags and opacity are static, so a change made through one map shows in all of
// them.
std::unordered_map<tileflags_t, Color> Map::s_zoneColors;
tileflags_t Map::s_zoneFlags = 0;
float Map::s_zoneOpacity = 1.0f;

namespace {

// The getters return references, so "no tile" and "no missiles" need objects that outlive the
// call.
const TilePtr nullTile;
const std::vector<MissilePtr> noMissiles;

// Bits 0 and 6, used by setShowZones when no zone has been picked.
constexpr tileflags_t defaultShownZones = 0x41;
constexpr int textLineHeight = 12;
// Eleven text lines of 12. Texts at or past this offset are ignored when a new one looks for a
// free place.
constexpr int textStackHeight = 132;
constexpr std::size_t maxStackedTexts = 32;
// The largest offset a new text may start at. What exceeds it is turned into a delay, up to the
// two caps below.
constexpr int textRiseLimit = 48;
constexpr int numericDelayCap = 250;
constexpr int otherDelayCap = 1500;
constexpr int minimumOtherTextsCap = 24;
constexpr int minimumTextsListCap = 200;

// Erases the first match and keeps the order of the rest. The animated texts depend on that order,
// since their front is taken to be the oldest.
template <typename T> bool eraseFrom(std::vector<T>& list, const ThingPtr& thing)
{
    const auto it = std::find(list.begin(), list.end(), thing);
    if(it == list.end())
        return false;
    list.erase(it);
    return true;
}

// Takes 64-bit coordinates so that callers can add a step to a 32-bit value without overflow
// before the test. Both limits, 65535 and MaxFloor, are inside the range.
bool inRange(std::int64_t x, std::int64_t y, int z)
{
    return x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && z >= 0 && z <= Map::MaxFloor;
}

}

Map::Map() = default;

// Tiles that others still hold fall back to g_map instead of pointing at a map that is gone.
Map::~Map()
{
    // The getMap test leaves alone a tile that has since been given to another map.
    for(auto& floor : m_tileBlocks)
        for(auto& [key, block] : floor)
            for(const TilePtr& tile : block.tiles)
                if(tile && tile->getMap() == this)
                    tile->setMap(nullptr);
}

Map& Map::operator=(Map&& other) noexcept = default;

// Numbers the blocks of one floor row by row, 65536 / 32 = 2048 to a row. Square (100, 200) lies
// in block column 3, row 6, so its key is 6 * 2048 + 3 = 12291. The floor is not part of the key,
// as each floor has its own table. Coordinates must be valid, or keys collide.
std::uint32_t Map::blockKey(const Position& position)
{
    return static_cast<std::uint32_t>(position.y >> 5) * 2048u + static_cast<std::uint32_t>(position.x >> 5);
}

// The square's place inside its block, row by row: (100, 200) gives 8 * 32 + 4 = 260. A negative
// coordinate would give a negative remainder, so callers test the position first.
std::size_t Map::blockSlot(const Position& position)
{
    return static_cast<std::size_t>(position.y % BlockSize) * BlockSize +
           static_cast<std::size_t>(position.x % BlockSize);
}

// The inverse of blockKey and blockSlot: key 12291 with slot 260 gives x = 3 * 32 + 4 = 100 and y
// = 6 * 32 + 8 = 200. A change to the block layout must be made in all three.
Position Map::slotPosition(std::uint32_t key, std::size_t slot, int z)
{
    const int x = static_cast<int>(key % 2048u) * BlockSize + static_cast<int>(slot % BlockSize);
    const int y = static_cast<int>(key / 2048u) * BlockSize + static_cast<int>(slot / BlockSize);
    return Position(x, y, z);
}

// Makes the tile and its single item without going through addThing, so no view is notified about
// a square that already counted as present. The caller stores the result and clears the deferred
// bit. The const_cast is needed because tile and item keep a pointer to a map they may change.
TilePtr Map::buildDeferredTile(const TileBlock& block, std::size_t slot, const Position& position) const
{
    Map* const self = const_cast<Map*>(this);
    const TilePtr tile(new Tile(position));
    tile->setMap(self);
    const ItemPtr item = Item::createResolved(block.deferredItems[slot]);
    item->setMap(self, self->weak_from_this());
    tile->placeFirstThing(item);
    return tile;
}

// A slot is in one of three states: it holds a tile, it is deferred, or it is empty. The result
// refers to the slot itself, so after a deferred tile is made the same reference shows it; for an
// empty slot it refers to a null pointer.
const TilePtr& Map::tileInSlot(const TileBlock& block, std::size_t slot, const Position& position) const
{
    const TilePtr& tile = block.tiles[slot];
    if(tile || !block.deferred.test(slot))
        return tile;
    // Making the tile changes nothing a reader sees: it was there all along.
    TileBlock& writable = const_cast<TileBlock&>(block);
    // The tile is stored before the bit is cleared, so an exception while it is built leaves the
    // slot deferred and its item data in use.
    writable.tiles[slot] = buildDeferredTile(block, slot, position);
    writable.deferred.reset(slot);
    return tile;
}

// Drops what comes and goes during play, and the effects laid over the map, but keeps the tiles
// and waypoints.
void Map::cleanDynamicThings()
{
    // The session ends first, so that scripts told of it still find the creatures.
    resetCorruptionSession();
    // removeThing takes a creature off its tile but not out of this list, which is emptied in one
    // go after the loop.
    for(const auto& [id, creature] : m_knownCreatures) {
        creature->clearRecolor();
        removeThing(creature);
    }
    m_knownCreatures.clear();
    for(auto& missiles : m_floorMissiles)
        missiles.clear();
    cleanTexts();
    clearWorldShader(0);
    clearMaterialCorruption();
    clearLightOverride();
}

// Also empties the houses, towns and spawns. Those are global and not owned by this map, which is
// why cleanForStream leaves them alone.
void Map::clean()
{
    cleanForStream();
    g_houses.clear();
    g_towns.clear();
    g_creatures.clearSpawns();
}

void Map::cleanForStream()
{
    // Creatures are taken off their tiles, so this has to come before the blocks are dropped.
    cleanDynamicThings();
    for(auto& floor : m_tileBlocks)
        floor.clear();
    m_waypoints.clear();
}

// The map stores plain pointers and calls through them, so a view must be removed before it is
// destroyed. Removing a view that is not listed does nothing.
void Map::removeMapView(MapViewLink* view)
{
    const auto it = std::find(m_mapViews.begin(), m_mapViews.end(), view);
    if(it != m_mapViews.end())
        m_mapViews.erase(it);
}

bool Map::isFollowingCreature(const CreaturePtr& creature) const
{
    return std::any_of(m_mapViews.begin(), m_mapViews.end(),
                       [&](MapViewLink* view) { return view->getFollowingCreature() == creature; });
}

void Map::notificateTileUpdate(const Position& position)
{
    // The floor indexes an array below, so an invalid position has to be turned away first.
    if(!position.isValid())
        return;
    for(MapViewLink* view : m_mapViews)
        view->onTileUpdate(position);
    if(!g_minimapLink)
        return;
    // A deferred square is told by its item, so that the minimap does not make every tile of a loaded map.
    const auto& blocks = m_tileBlocks[position.z];
    // Looks the block up with find instead of the index operator, so that telling about an empty
    // square does not create a block for it.
    const auto it = blocks.find(blockKey(position));
    const std::size_t slot = blockSlot(position);
    if(it != blocks.end() && it->second.deferred.test(slot))
        g_minimapLink->updateItemTile(position, it->second.deferredItems[slot].clientId);
    else
        g_minimapLink->updateTile(position, it == blocks.end() ? nullTile : it->second.tiles[slot]);
}

// Returns a reference to the slot, not a copy: a later createTile or removeTileIfErasable on that
// square changes what it shows. Callers that need the tile to outlive such a change must copy the
// pointer, as cleanTile does. Reading a deferred square makes its tile.
const TilePtr& Map::getTile(const Position& position) const
{
    if(!position.isValid())
        return nullTile;
    const auto& blocks = m_tileBlocks[position.z];
    const auto it = blocks.find(blockKey(position));
    return it == blocks.end() ? nullTile : tileInSlot(it->second, blockSlot(position), position);
}

// Fills count entries, which the caller must provide. Each entry points to a TilePtr, so the entry
// itself is not null while the tile it leads to may be. The entries refer to slots of the map and
// hold no ownership, so they are for use before the map changes.
void Map::getTileRow(const Position& start, int count, const TilePtr** tiles) const
{
    if(start.z < 0 || start.z > MaxFloor) {
        // A negative count is raised to 0, since the end of the fill may not lie before its start.
        std::fill(tiles, tiles + std::max(count, 0), &nullTile);
        return;
    }
    const auto& blocks = m_tileBlocks[start.z];
    // Looks up one block per pass instead of one per square. A row of 40 from x = 100 takes 32 - 4
    // = 28 squares from the first block and the remaining 12 from the next.
    for(int i = 0; i < count;) {
        Position position(start.x + i, start.y, start.z);
        // Squares outside the map are passed one at a time, so the block arithmetic sees valid
        // coordinates.
        if(!position.isValid()) {
            tiles[i++] = &nullTile;
            continue;
        }
        // The squares up to the block's east edge: one slot after the other, of which only the map's east edge
        // may fall outside.
        const int end = std::min(count, i + BlockSize - position.x % BlockSize);
        const auto it = blocks.find(blockKey(position));
        const TileBlock* block = it == blocks.end() ? nullptr : &it->second;
        // Inside a block a step east is the next slot. The loop stops at the block's east edge,
        // where the next slot would belong to the row below.
        for(std::size_t slot = blockSlot(position); i < end; ++i, ++position.x, ++slot) {
            if(!block || !position.isValid())
                tiles[i] = &nullTile;
            else if(const TilePtr& tile = block->tiles[slot]; tile)
                tiles[i] = &tile;
            else
                tiles[i] = &tileInSlot(*block, slot, position);
        }
    }
}

// Replaces whatever the slot held, a made tile or a deferred item, with an empty tile. Views are
// not told; that is left to the caller. An invalid position yields the null tile.
const TilePtr& Map::createTile(const Position& position)
{
    if(!position.isValid())
        return nullTile;
    TileBlock& block = m_tileBlocks[position.z][blockKey(position)];
    TilePtr& tile = block.tiles[blockSlot(position)];
    tile = TilePtr(new Tile(position));
    tile->setMap(this);
    // Without this reset getTileCount would count the square twice and the minimap would still be
    // shown the old item. The cached path facts described the old content and go as well.
    block.deferred.reset(blockSlot(position));
    block.pathFacts[blockSlot(position)] = CachedPathFacts();
    return tile;
}

// Unlike getTile, this creates the block when there is none. A deferred tile is made and kept with
// its item; a fresh empty tile goes into an empty slot only.
const TilePtr& Map::getOrCreateTile(const Position& position)
{
    if(!position.isValid())
        return nullTile;
    TileBlock& block = m_tileBlocks[position.z][blockKey(position)];
    // The reference follows the slot, so after the assignment below it shows the new tile and the
    // last two lines need no second lookup.
    const TilePtr& tile = tileInSlot(block, blockSlot(position), position);
    if(!tile) {
        block.tiles[blockSlot(position)] = TilePtr(new Tile(position));
        // The cache may have recorded that there was no tile here.
        block.pathFacts[blockSlot(position)] = CachedPathFacts();
    }
    tile->setMap(this);
    return tile;
}

// Adds the deferred squares to the made tiles. None is counted twice, because tileInSlot clears
// the deferred bit once it has filled the slot.
std::size_t Map::getTileCount() const
{
    std::size_t count = 0;
    for(const auto& floor : m_tileBlocks)
        for(const auto& [key, block] : floor)
            count += block.deferred.count() +
                     static_cast<std::size_t>(std::count_if(block.tiles.begin(), block.tiles.end(),
                                                            [](const TilePtr& tile) { return tile != nullptr; }));
    return count;
}

void Map::cleanTile(const Position& position)
{
    // A copy of the pointer, as removeTileIfErasable may empty the slot while the tile is still in
    // use here.
    if(const TilePtr tile = getTile(position)) {
        tile->clean();
        removeTileIfErasable(position);
        notificateTileUpdate(position);
    }
    // Runs even where there is no tile. Only texts without a message mode go; spoken ones stay.
    m_staticTexts.removeAt(position,
                           [](const StaticTextPtr& text) { return text->getMessageMode() == Krc::MessageNone; });
}

// The position must be valid, since its floor is used as an index without a test. A deferred slot
// holds no tile yet and is left as it is, and the block stays even when its last tile goes.
void Map::removeTileIfErasable(const Position& position)
{
    auto& blocks = m_tileBlocks[position.z];
    const auto it = blocks.find(blockKey(position));
    if(it == blocks.end())
        return;
    TilePtr& tile = it->second.tiles[blockSlot(position)];
    if(tile && tile->canErase()) {
        tile = nullptr;
        it->second.pathFacts[blockSlot(position)] = CachedPathFacts();
    }
}

// Returns false, leaving facts untouched, when the square has no tile. Otherwise it answers from
// the slot's cache and asks the tile only the first time.
bool Map::getPathFacts(const Position& position, Tile::PathFacts& facts) const
{
    if(!position.isValid())
        return false;
    const auto& blocks = m_tileBlocks[position.z];
    const auto it = blocks.find(blockKey(position));
    if(it == blocks.end())
        return false;
    const TileBlock& block = it->second;
    // The facts depend on the thing types. When these have a new generation, each block drops its
    // cache the first time it is asked, so no pass over the whole map is needed.
    if(block.pathFactsGeneration != g_things.getGeneration()) {
        block.pathFacts.fill(CachedPathFacts());
        block.pathFactsGeneration = g_things.getGeneration();
    }
    const std::size_t slot = blockSlot(position);
    CachedPathFacts& cached = block.pathFacts[slot];
    if(!(cached.flags & CachedPathFacts::Known)) {
        // Set before the tile is looked for, so that the absence of a tile is remembered too:
        // Known without HasTile answers false at once next time.
        cached.flags = CachedPathFacts::Known;
        if(const TilePtr& tile = tileInSlot(block, slot, position)) {
            const Tile::PathFacts fresh = tile->getPathFacts();
            // Lets the tile know that a copy of its facts exists, which invalidatePathFacts can
            // drop.
            tile->notePathFactsCached();
            cached.flags |= CachedPathFacts::HasTile | (fresh.creature ? CachedPathFacts::Creature : 0) |
                            (fresh.walkableWithoutCreatures ? CachedPathFacts::Walkable : 0) |
                            (fresh.pathable ? CachedPathFacts::Pathable : 0);
            cached.groundSpeed = static_cast<std::uint16_t>(fresh.groundSpeed);
        }
    }
    if(!(cached.flags & CachedPathFacts::HasTile))
        return false;
    facts.creature = cached.flags & CachedPathFacts::Creature;
    facts.walkableWithoutCreatures = cached.flags & CachedPathFacts::Walkable;
    facts.pathable = cached.flags & CachedPathFacts::Pathable;
    facts.groundSpeed = cached.groundSpeed;
    return true;
}

// Compares the given tile with the one in the slot and does not read through the pointer. A tile
// that createTile has replaced therefore cannot drop the facts of its successor.
void Map::invalidatePathFacts(const Position& position, const Tile* tile)
{
    if(!position.isValid())
        return;
    auto& blocks = m_tileBlocks[position.z];
    const auto it = blocks.find(blockKey(position));
    if(it != blocks.end() && it->second.tiles[blockSlot(position)].get() == tile)
        it->second.pathFacts[blockSlot(position)] = CachedPathFacts();
}

// Items, creatures and effects go onto a tile, made if needed; missiles and texts go into lists of
// the map. A text may instead be absorbed by one already shown, and then the new object is not
// kept.
void Map::addThing(const ThingPtr& thing, const Position& position, int stackPos)
{
    if(!thing)
        return;
    thing->setMap(this, weak_from_this());

    if(thing->isItem() || thing->isCreature() || thing->isEffect()) {
        // An invalid position gives the null tile, so the thing is placed nowhere and no view is
        // told.
        if(const TilePtr& tile = getOrCreateTile(position)) {
            tile->addThing(thing, stackPos);
            notificateTileUpdate(position);
        }
        return;
    }
    if(thing->isMissile()) {
        if(position.z >= 0 && position.z <= MaxFloor)
            m_floorMissiles[position.z].emplace_back(static_cast<Missile*>(thing.get()));
    } else if(thing->isAnimatedText()) {
        // False means that an existing text took over the value, so the new one gets neither a
        // position nor onAppear.
        if(!placeAnimatedText(AnimatedTextPtr(static_cast<AnimatedText*>(thing.get())), position)) {
            notificateTileUpdate(position);
            return;
        }
    } else if(thing->isStaticText()) {
        StaticTextPtr text(static_cast<StaticText*>(thing.get()));
        // A text already on the square may accept the message as a further line, in which case
        // there is nothing to add.
        for(const StaticTextPtr& other : m_staticTexts.at(position))
            if(other->addMessage(text->getName(), text->getMessageMode(), text->getLastMessage()))
                return;
        m_staticTexts.add(text, position);
    }
    // These kinds have no tile to place them, so their position and onAppear are handled here,
    // once they are in their list.
    thing->setPosition(position);
    thing->onAppear();
    notificateTileUpdate(position);
}

// Returns whether the thing was found and removed. A creature leaves its tile but stays among the
// known creatures until removeCreatureById or a clean.
bool Map::removeThing(const ThingPtr& thing)
{
    if(!thing)
        return false;
    notificateTileUpdate(thing->getPosition());
    if(thing->isMissile()) {
        // The list is chosen by the missile's own position, so it must still be on the floor where
        // it was added to be found.
        const int z = thing->getPosition().z;
        return z >= 0 && z <= MaxFloor && eraseFrom(m_floorMissiles[z], thing);
    }
    if(thing->isAnimatedText())
        return eraseFrom(m_animatedTexts, thing);
    if(thing->isStaticText())
        return m_staticTexts.remove(static_cast<const StaticText*>(thing.get()));
    if(const TilePtr tile = thing->getTile())
        return tile->removeThing(thing);
    return false;
}

bool Map::removeThingByPos(const Position& position, int stackPos)
{
    const TilePtr& tile = getTile(position);
    // removeThing refuses a null thing, so an empty stack position needs no test of its own.
    return tile && removeThing(tile->getThing(stackPos));
}

ThingPtr Map::getThing(const Position& position, int stackPos) const
{
    const TilePtr& tile = getTile(position);
    return tile ? tile->getThing(stackPos) : nullptr;
}

// Only makes the creature known by its id; addThing is what puts it on a tile. A second creature
// with the same id takes the place of the first.
void Map::addCreature(const CreaturePtr& creature)
{
    if(!creature)
        return;
    creature->setMap(this, weak_from_this());
    m_knownCreatures[creature->getId()] = creature;
}

CreaturePtr Map::getCreatureById(std::uint32_t id) const
{
    const auto it = m_knownCreatures.find(id);
    return it == m_knownCreatures.end() ? nullptr : it->second;
}

// Forgets the creature without taking it off its tile. Id 0 is ignored.
void Map::removeCreatureById(std::uint32_t id)
{
    if(id != 0)
        m_knownCreatures.erase(id);
}

// Finds a starting offset at which the new text overlaps no other, in four steps: merge, gather
// neighbours, drop old texts over the caps, then search for a gap. Returns false when the text was
// merged. The merge comes first, so a merged text pushes no other out.
bool Map::placeAnimatedText(const AnimatedTextPtr& text, const Position& position)
{
    // Distances between squares are measured in pixels of the first view that has a size; 32 by 32
    // serves when there is none.
    Size tileSize(32, 32);
    for(MapViewLink* view : m_mapViews) {
        const Size size = view->getTileSize();
        if(size.width() > 0 && size.height() > 0) {
            tileSize = size;
            break;
        }
    }

    const bool numeric = text->isNumeric();
    const int width = text->getTextSize().width();
    int sameGroup = 0;
    std::vector<std::pair<float, AnimatedText*>> heights;
    for(const AnimatedTextPtr& other : m_animatedTexts) {
        // Counted before the floor test, because the caps hold for the whole list and not for one
        // floor.
        if(other->isNumeric() == numeric)
            ++sameGroup;
        const Position otherPos = other->getPosition();
        if(otherPos.z != position.z)
            continue;
        const int dx = otherPos.x - position.x;
        const int dy = otherPos.y - position.y;
        if(dx == 0 && dy == 0) {
            if(other->merge(text))
                return false;
        } else if((width + other->getTextSize().width()) / 2 + 1 < std::abs(dx) * tileSize.width()) {
            // Too far apart sideways to touch. With tiles 32 wide and one square between them,
            // widths 30 and 20 give 26 < 32 and are skipped, while 40 and 30 give 36 and are kept
            // as neighbours.
            continue;
        }
        // The other text's offset as seen from the new one's square: one square further in y with
        // a layout offset of 5 gives 32 + 5 = 37. Only those that reach into the band from 0 to
        // textStackHeight matter.
        const float height = static_cast<float>(dy * tileSize.height()) + other->getLayoutY();
        if(height + textLineHeight > 0.0f && height < textStackHeight && heights.size() < maxStackedTexts)
            heights.emplace_back(height, other.get());
    }

    const int limit = g_adaptiveRenderer.textsLimit();
    const int cap = numeric ? limit : std::max(limit, minimumOtherTextsCap);
    // The new text counts as one more: with 24 of its kind present and a cap of 24, the excess is
    // 1 and the oldest of that kind goes.
    for(int excess = sameGroup + 1 - cap; excess > 0; --excess) {
        const auto oldest = std::find_if(m_animatedTexts.begin(), m_animatedTexts.end(),
                                         [&](const AnimatedTextPtr& other) { return other->isNumeric() == numeric; });
        if(oldest == m_animatedTexts.end())
            break;
        // The dropped text must leave the neighbours too, or it would go on blocking a place and
        // its plain pointer would dangle.
        std::erase_if(heights, [&](const auto& entry) { return entry.second == oldest->get(); });
        m_animatedTexts.erase(oldest);
    }
    const std::size_t listCap = static_cast<std::size_t>(std::max(2 * limit, minimumTextsListCap));
    // A second cap for both kinds together, which drops from the front whatever the kind. Using >=
    // leaves room for the text added at the end.
    while(m_animatedTexts.size() >= listCap) {
        std::erase_if(heights, [&](const auto& entry) { return entry.second == m_animatedTexts.front().get(); });
        m_animatedTexts.erase(m_animatedTexts.begin());
    }

    // Sorted so that one pass finds the first gap of a full line. For offsets 0, 10 and 40 the
    // start moves to 12, then to 22, and stops there, because 40 leaves room for 22 + 12 = 34.
    std::sort(heights.begin(), heights.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    float offset = 0.0f;
    for(const auto& [height, other] : heights) {
        if(height >= offset + textLineHeight)
            break;
        if(height + textLineHeight > offset)
            offset = std::ceil(height + textLineHeight);
    }
    int delay = 0;
    // An offset past the limit becomes waiting time, 1000 for each 48. Offset 60 gives 12 * 1000 /
    // 48 = 250, which a numeric text still accepts; 72 gives 500, so a numeric text starts with no
    // delay and may overlap, while another kind waits.
    if(offset > textRiseLimit) {
        delay = static_cast<int>(std::ceil((offset - textRiseLimit) * 1000.0f / textRiseLimit));
        if(delay > (numeric ? numericDelayCap : otherDelayCap))
            delay = 0;
        offset = textRiseLimit;
    }
    text->setLayout(Point(0, static_cast<int>(offset)), delay);
    // Added at the back, which keeps the oldest text in front for the caps above.
    m_animatedTexts.push_back(text);
    return true;
}

void Map::cleanTexts()
{
    m_animatedTexts.clear();
    m_staticTexts.clear();
}

StaticTextPtr Map::getStaticText(const Position& position) const
{
    const std::span<const StaticTextPtr> texts = m_staticTexts.at(position);
    return texts.empty() ? nullptr : texts.front();
}

// A creature is not coloured itself: the colour goes to the top thing of its tile if that is an
// item. Other kinds are ignored.
void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if(!thing)
        return;
    if(thing->isItem()) {
        static_cast<Item*>(thing.get())->setColorOverride(color);
    } else if(thing->isCreature()) {
        const TilePtr tile = thing->getTile();
        const ThingPtr top = tile ? tile->getTopThing() : nullptr;
        if(top && top->isItem())
            static_cast<Item*>(top.get())->setColorOverride(color);
    }
}

void Map::removeThingColor(const ThingPtr& thing)
{
    colorizeThing(thing, Color::alpha);
}

// Returns at most one item per tile, the first match in its stack, so max limits tiles and not
// items. Blocks are visited in hash order, so which tiles are found when max cuts the search short
// is not fixed; the result is sorted by position.
std::map<Position, ItemPtr> Map::findItemsById(std::uint16_t clientId, std::uint32_t max) const
{
    std::map<Position, ItemPtr> found;
    // The limit below is tested after an insertion, so without this a max of 0 would still return
    // one item.
    if(max == 0)
        return found;
    for(int z = 0; z <= MaxFloor; ++z)
        for(const auto& [key, block] : m_tileBlocks[z])
            for(std::size_t slot = 0; slot < block.tiles.size(); ++slot) {
                // A deferred slot's tile is made only when its item is one of those asked for.
                if(block.deferred.test(slot) && block.deferredItems[slot].clientId != clientId)
                    continue;
                const TilePtr& tile = tileInSlot(block, slot, slotPosition(key, slot, z));
                if(!tile || tile->isEmpty())
                    continue;
                for(const ItemPtr& item : tile->getItems())
                    if(item->getId() == clientId) {
                        found.emplace(tile->getPosition(), item);
                        if(found.size() >= max)
                            return found;
                        break;
                    }
            }
    return found;
}

const std::vector<MissilePtr>& Map::getFloorMissiles(int z) const
{
    return z >= 0 && z <= MaxFloor ? m_floorMissiles[z] : noMissiles;
}

void Map::setCentralPosition(const Position& position)
{
    if(position == m_centralPosition)
        return;
    // Set before the clean-up, which measures against the new centre.
    m_centralPosition = position;
    removeUnawareThings();
    // A map owned by shared pointers may be gone when the check runs; g_map never is.
    const std::weak_ptr<Map> weak = weak_from_this();
    const bool shared = !weak.expired();
    // Runs later from the dispatcher. The player may have been put on a tile by then, and in that
    // case the check changes nothing.
    g_dispatcher.addEvent([this, weak, shared] {
        if(!shared)
            checkLocalPlayerInStep();
        else if(const std::shared_ptr<Map> self = weak.lock())
            self->checkLocalPlayerInStep();
    });
    for(MapViewLink* view : m_mapViews)
        view->onMapCenterChange(position);
}

// The server moved the centre away from where the player stands on this map: the player joins the centre.
void Map::checkLocalPlayerInStep()
{
    const LocalPlayerPtr player = g_worldHost ? g_worldHost->getLocalPlayer() : nullptr;
    if(!player || player->getPosition() == m_centralPosition)
        return;
    // The player's own tile, in the map that holds the player: a stream session's map does not.
    if(const TilePtr tile = player->getTile(); tile && tile->hasThing(player))
        return;
    // The player disappears while it still has the old position and appears once it has the new
    // one.
    if(!player->isRemoved())
        player->onDisappear();
    player->setPosition(m_centralPosition);
    player->onAppear();
    g_logger.debug("forced player position update");
}

// A narrower range removes things at once; a wider one brings nothing back by itself.
void Map::setAwareRange(const AwareRange& range)
{
    m_awareRange = range;
    removeUnawareThings();
}

// A square on another floor is first shifted along the diagonal to the centre's floor, one square
// in x and y per floor, and then compared with the range. With the centre on floor 7, (102, 102,
// 5) becomes (101, 101, 6) and then (100, 100, 7).
bool Map::isAwareOfPosition(const Position& position) const
{
    const int cz = m_centralPosition.z;
    std::int64_t x = position.x;
    std::int64_t y = position.y;
    int z = position.z;
    // From a centre at or above the sea floor, all floors down to it are in reach. Below it, only
    // those within AwareUndergroundFloorRange either way are, and none past MaxFloor.
    if(cz <= SeaFloor
           ? (z < 0 || z > SeaFloor)
           : (z < cz - AwareUndergroundFloorRange || z > std::min(cz + AwareUndergroundFloorRange, MaxFloor)))
        return false;
    while(z != cz) {
        const int step = z > cz ? 1 : -1;
        // The diagonal would leave the map. The loop then ends with z still different from cz,
        // which the final test reports as not aware.
        if(step > 0 ? (x == 65535 || y == 65535) : (x == 0 || y == 0))
            break;
        if(!inRange(x + step, y + step, z - step))
            break;
        x += step;
        y += step;
        z -= step;
    }
    return z == cz && x >= m_centralPosition.x - m_awareRange.left && x <= m_centralPosition.x + m_awareRange.right &&
           y >= m_centralPosition.y - m_awareRange.top && y <= m_centralPosition.y + m_awareRange.bottom;
}

// This and getLastAwareFloor give the same floor limits that isAwareOfPosition applies, so a
// change to one must be made in the others.
int Map::getFirstAwareFloor() const
{
    return m_centralPosition.z > SeaFloor ? m_centralPosition.z - AwareUndergroundFloorRange : 0;
}

int Map::getLastAwareFloor() const
{
    return m_centralPosition.z > SeaFloor ? std::min(m_centralPosition.z + AwareUndergroundFloorRange, MaxFloor)
                                          : SeaFloor;
}

void Map::removeUnawareThings()
{
    // removeThing leaves the list of known creatures alone, so the loop may go on over it, and a
    // creature out of range can still be looked up by id.
    for(const auto& [id, creature] : m_knownCreatures)
        if(!isAwareOfPosition(creature->getPosition()))
            removeThing(creature);
    m_staticTexts.removeIf([&](const StaticText& text, const Position& square) {
        return text.getMessageMode() == Krc::MessageNone && !isAwareOfPosition(square);
    });
}

std::vector<CreaturePtr> Map::getSpectators(const Position& centre, bool multiFloor) const
{
    return getSpectatorsInRangeEx(centre, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                                  m_awareRange.bottom);
}

std::vector<CreaturePtr> Map::getSightSpectators(const Position& centre, bool multiFloor) const
{
    // Narrower than the aware range by one square to the west and north and by two to the east and
    // south: a left of 8 and a right of 9 become 7 on either side.
    return getSpectatorsInRangeEx(centre, multiFloor, m_awareRange.left - 1, m_awareRange.right - 2,
                                  m_awareRange.top - 1, m_awareRange.bottom - 2);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centre, bool multiFloor, int xRange,
                                                   int yRange) const
{
    return getSpectatorsInRangeEx(centre, multiFloor, xRange, xRange, yRange, yRange);
}

// Collects creatures row by row, west to east, on the centre's floor or, with multiFloor, from
// that floor to MaxFloor. The order of the result follows from this.
std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int minXRange,
                                                     int maxXRange, int minYRange, int maxYRange) const
{
    std::vector<CreaturePtr> creatures;
    const int floors = multiFloor ? MaxFloor + 1 : 1;
    const int width = minXRange + maxXRange + 1;
    // The ranges may be negative: getSightSpectators with an aware range of 0 asks for -1 and -2,
    // a width of -2, which could not size the row.
    if(width < 1)
        return creatures;
    std::vector<const TilePtr*> row(static_cast<std::size_t>(width));
    for(int dz = 0; dz < floors && centre.z + dz <= MaxFloor; ++dz)
        for(int dy = -minYRange; dy <= maxYRange; ++dy) {
            getTileRow(Position(centre.x - minXRange, centre.y + dy, static_cast<std::int16_t>(centre.z + dz)), width,
                       row.data());
            for(const TilePtr* tile : row) {
                if(!*tile)
                    continue;
                // Each tile's creatures from the top of its stack down.
                const auto& stack = (*tile)->stack();
                for(auto it = stack.end(); it != stack.begin();) {
                    const ThingPtr& thing = *--it;
                    if(thing->isCreature())
                        creatures.push_back(CreaturePtr(static_cast<Creature*>(thing.get())));
                }
            }
        }
    return creatures;
}

// Going up one floor shifts the view by one square in x and y. From (100, 100, 7) with firstFloor
// 5 the squares tried are (101, 101, 6) and (102, 102, 5); a single full ground among them is
// enough.
bool Map::isCovered(const Position& position, int firstFloor) const
{
    std::int64_t x = position.x;
    std::int64_t y = position.y;
    int z = position.z;
    while(inRange(x + 1, y + 1, z - 1) && z - 1 >= firstFloor) {
        ++x, ++y, --z;
        const TilePtr& tile =
            getTile(Position(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int16_t>(z)));
        if(tile && tile->isFullGround())
            return true;
    }
    return false;
}

// Stricter than isCovered: one floor must hide the square with four fully opaque tiles. For (100,
// 100, 7) these are (101, 101), (101, 100), (100, 101) and (100, 100) on floor 6. If one is
// missing, the next floor up is tried.
bool Map::isCompletelyCovered(const Position& position, int firstFloor) const
{
    const TilePtr& base = getTile(position);
    std::int64_t x = position.x;
    std::int64_t y = position.y;
    int z = position.z;
    while(inRange(x + 1, y + 1, z - 1) && z - 1 >= firstFloor) {
        ++x, ++y, --z;
        bool covered = true;
        bool done = false;
        const std::int64_t offsets[4][2] = {{0, 0}, {0, -1}, {-1, 0}, {-1, -1}};
        for(const auto& offset : offsets) {
            const TilePtr& tile =
                getTile(Position(static_cast<std::int32_t>(x + offset[0]), static_cast<std::int32_t>(y + offset[1]),
                                 static_cast<std::int16_t>(z)));
            if(!tile || !tile->isFullyOpaque()) {
                covered = false;
                break;
            }
            // When the base tile is absent or covers a single square, the first of the four tiles
            // hides it alone and the other three are not needed.
            if(offset[0] == 0 && offset[1] == 0 && (!base || base->isSingleDimension())) {
                done = true;
                break;
            }
        }
        if(done || covered)
            return true;
    }
    return false;
}

bool Map::isLookPossible(const Position& position) const
{
    const TilePtr& tile = getTile(position);
    return tile && tile->isLookPossible();
}

std::vector<std::string> Map::getDescriptions() const
{
    return stdext::split(m_attribs.get<std::string>(AttrDescription), "\n");
}

Size Map::getSize() const
{
    return Size(m_attribs.get<std::uint16_t>(AttrWidth), m_attribs.get<std::uint16_t>(AttrHeight));
}

// White stands in for a flag that has been given no colour.
Color Map::getZoneColor(tileflags_t flag)
{
    const auto it = s_zoneColors.find(flag);
    return it == s_zoneColors.end() ? Color(1.0f, 1.0f, 1.0f, 1.0f) : it->second;
}

void Map::setZoneColor(tileflags_t flag, const Color& color)
{
    // A colour for a zone that is not shown is ignored, so the zone has to be shown before its
    // colour is set.
    if(showZone(flag))
        s_zoneColors[flag] = color;
}

// Hiding a zone clears its bits but keeps its colour for the next time it is shown.
void Map::setShowZone(tileflags_t flag, bool show)
{
    if(show)
        s_zoneFlags |= flag;
    else
        s_zoneFlags &= ~flag;
}

// Hiding forgets which zones were picked. Showing keeps an existing choice and falls back to the
// default only when there is none.
void Map::setShowZones(bool show)
{
    if(!show)
        s_zoneFlags = 0;
    else if(s_zoneFlags == 0)
        s_zoneFlags = defaultShownZones;
}

// The opacity stays on the painter until endGhostMode, so the two calls belong together around the
// drawing.
void Map::beginGhostMode(float opacity)
{
    if(g_painter)
        g_painter->setOpacity(opacity);
}

// Goes back to full opacity, not to the value before beginGhostMode, so these pairs do not nest.
void Map::endGhostMode()
{
    if(g_painter)
        g_painter->setOpacity(1.0f);
}

PathFindRoute Map::findPath(const Position& start, const Position& goal, int maxComplexity, int flags) const
{
    return PathFinder(*this).find(start, goal, maxComplexity, flags);
}
