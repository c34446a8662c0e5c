// The binary map file.
#include "map.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/housemanager.h>
#include <client/world/item.h>
#include <client/world/safefilesave.h>
#include <client/world/townmanager.h>

#include <framework/app/graphicalapplication.h>
#include <framework/core/binarynodereader.h>
#include <framework/core/logger.h>
#include <framework/core/outputbinarytree.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace {

// Every node begins with one of these bytes; the reader takes it right after enter() and throws
// where a type is not expected. Tiles and house tiles sit in tile areas, items in tiles or in
// other items, and areas, towns and waypoints in the map data.
enum Node : std::uint8_t {
    NodeRoot = 0,
    NodeMapData = 2,
    NodeTileArea = 4,
    NodeTile = 5,
    NodeItem = 6,
    NodeTowns = 12,
    NodeTown = 13,
    NodeHouseTile = 14,
    NodeWaypoints = 15,
    NodeWaypoint = 16,
};

// Records in a tile node's own bytes, ahead of its child nodes: TileFlags is followed by a 32-bit
// flag word, TileItem by the 16-bit server id of an item without attributes.
enum TileRecord : std::uint8_t { TileFlags = 3, TileItem = 9 };

// A file with a higher version is refused before anything in the map is changed. The writer itself
// produces only 1 or 2.
constexpr std::uint32_t lastReadVersion = 3;
// Below this version a waypoints node is an unknown node to the reader, and the writer leaves the
// waypoints out.
constexpr std::uint32_t waypointsVersion = 2;
// A KRB major version above this makes the file version 2, any other makes it 1; with major 9 the
// waypoints are therefore not saved.
constexpr std::uint32_t waypointsDatabaseMajor = 9;
// Written for both width and height, so a map read back from a saved file gets 65535 for each,
// whatever it had before.
constexpr std::uint16_t unknownSize = 65535;
// Tiles store their offset within the area in one byte per axis, which reaches exactly 256 columns
// and rows.
constexpr int areaSpan = 256;

// The flags a tile keeps of the file's flag word: one of the three zone bits (the first present) and the two
// marks that combine with them.
tileflags_t mapTileFlags(std::uint32_t value)
{
    // For example 0x34 holds the zones 0x04 and 0x10 and the mark 0x20: the loop stops at 0x04 and
    // the result is 0x24. Bits outside the five named here are dropped.
    tileflags_t flags = 0;
    for(tileflags_t zone : {0x01u, 0x04u, 0x10u})
        if(value & zone) {
            flags = zone;
            break;
        }
    return flags | (value & (0x08u | 0x20u));
}

Position readPosition(BinaryNodeReader& node)
{
    const std::uint16_t x = node.getU16();
    const std::uint16_t y = node.getU16();
    const std::uint8_t z = node.getU8();
    return {x, y, z};
}

// Leaves the entered node, passing over the children nobody reads.
void leaveNode(BinaryNodeReader& node)
{
    // A false answer from nextChild is itself what leaves the node, so the next call speaks for
    // the parent. A node whose children are not all consumed would hand them to the caller's loop
    // as siblings.
    while(node.nextChild())
        node.skipChild();
}

void writePosition(const OutputBinaryTreePtr& out, const Position& position)
{
    out->addPos(static_cast<std::uint16_t>(position.x), static_cast<std::uint16_t>(position.y),
                static_cast<std::uint8_t>(position.z));
}

// The folder part of a file name, with its last slash; empty without one.
std::string folderOf(const std::string& fileName)
{
    // "maps/town/a.krbm" gives "maps/town/".
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& fileName)
{
    // The counterpart of folderOf. Saving stores only this part of the spawn and house file names,
    // and loading puts the map's own folder in front, so the companion files are looked for beside
    // the map even after the folder has moved.
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// Enters the item node nextChild announced and reads the item, with its contents when it is a container
// (nested containers too, without recursion); the node is left behind it. failure names a node of another type.
ItemPtr readItem(BinaryNodeReader& node, const char* failure)
{
    node.enter();
    if(node.getU8() != NodeItem)
        throw stdext::exception(failure);
    const ItemPtr item = Item::createFromKrb(node.getU16());
    // This must come before the container test below, because the attribute that marks a container
    // is read from the node here.
    item->unserializeItem(node);
    if(!item->hasAttribute(Item::AttrContainerItems)) {
        leaveNode(node);
        return item;
    }
    // The open containers from the outermost to the innermost. Raw pointers are enough: the first
    // is held by item, each inner one by the container it was added to. With a box holding a coin,
    // then a rope, inside a bag, the list goes bag; bag, box; bag again when the box ends; and
    // empty when the bag ends.
    std::vector<Item*> open{item.get()};
    while(!open.empty()) {
        if(!node.nextChild()) {
            // The false answer has already left this container's node, so dropping it here keeps
            // the list level with the reader.
            open.pop_back();
            continue;
        }
        node.enter();
        if(node.getU8() != NodeItem)
            throw stdext::exception("invalid container item node");
        const ItemPtr inner = Item::createFromKrb(node.getU16());
        inner->unserializeItem(node);
        // The inner item is handed to its parent before its own contents are read, which keeps it
        // alive while it is on the open list and keeps the file's order.
        open.back()->addContainerItem(inner);
        if(inner->hasAttribute(Item::AttrContainerItems))
            open.push_back(inner.get());
        else
            leaveNode(node);
    }
    return item;
}

// Items come back on a tile by stack priority: those below creatures after the ones of their priority,
// common items before theirs. Written in this order, a tile is read back with its stack as it was.
template <typename Fn> void forEachItemInReadOrder(const Tile& tile, Fn&& fn)
{
    const ThingStack& stack = tile.stack();
    // A priority above 4 is what counts as a common item here. The ground is left out because the
    // caller writes it first by itself, and creatures are not part of the file.
    const auto written = [](Thing* thing, bool common) {
        return thing->isItem() && !thing->isGround() && (thing->getStackPriority() > 4) == common;
    };
    for(const ThingPtr& thing : stack)
        if(written(thing.get(), false))
            fn(static_cast<Item*>(thing.get()));
    // Each common item goes in before those already there, so they are written from the back: with
    // A before B in the stack, B is written first, and reading A afterwards puts it before B
    // again.
    for(auto it = stack.rbegin(); it != stack.rend(); ++it)
        if(written(it->get(), true))
            fn(static_cast<Item*>(it->get()));
}

}

// Reads the header, the map's attributes and then its areas, towns and waypoints in whatever order
// they come. A failure is logged and ends the load without undoing it: sizes, tiles, houses and
// towns read up to that point remain, and the caller gets no result to tell it so.
void Map::loadKrbm(const std::string& fileName)
{
    try {
        const FileStreamPtr fin = g_resources.openFile(fileName);
        fin->cache();
        // Items are stored by server id, which can only be turned into things once the KRB is
        // loaded.
        if(!g_things.isKrbLoaded())
            throw stdext::exception("KRB isn't loaded yet to load a map.");
        // These four bytes stand before the node tree and must be zero, as saveKrbm writes them.
        if(fin->getU32() != 0)
            throw stdext::exception("Unknown file version detected");

        BinaryNodeReader node(fin);
        node.enter();
        if(node.getU8() != NodeRoot)
            throw stdext::exception("could not read root property!");
        const std::uint32_t version = node.getU32();
        if(version > lastReadVersion)
            throw stdext::exception(stdext::format("Unknown KRBM version detected: %u.", version));
        setWidth(node.getU16());
        setHeight(node.getU16());
        const std::uint32_t major = node.getU8();
        // A newer major version is refused, while a newer minor version further down only brings a
        // warning and the load goes on.
        if(major > g_things.getKrbMajorVersion())
            throw stdext::exception(
                stdext::format("This map was saved with different KRB version. read %d what it's supposed to be: %d",
                               major, g_things.getKrbMajorVersion()));
        // The major version is saved as a 32-bit number, but only its first byte was taken above;
        // the other three are passed over to reach the minor version.
        node.skip(3);
        const std::uint32_t minor = node.getU32();
        if(minor > g_things.getKrbMinorVersion())
            g_logger.warning(
                stdext::format("This map needs an updated KRB. read %d what it's supposed to be: %d or less", minor,
                               g_things.getKrbMinorVersion()));

        // The first child of the root holds the map; later ones are not read.
        if(!node.nextChild())
            throw stdext::exception("Could not read root data node");
        node.enter();
        if(node.getU8() != NodeMapData)
            throw stdext::exception("Could not read root data node");
        // Here eof ends the node's own bytes, not the file: attributes first, child nodes after
        // them.
        while(!node.eof()) {
            const std::uint8_t id = node.getU8();
            const std::string value = node.getString();
            // The description may come as several records, since saveKrbm writes one for each
            // line; each goes to setDescription in file order.
            if(id == AttrDescription)
                setDescription(value);
            else if(id == AttrSpawnFile)
                setSpawnFile(folderOf(fileName) + value);
            else if(id == AttrHouseFile)
                setHouseFile(folderOf(fileName) + value);
            else
                throw stdext::exception(stdext::format("Invalid attribute '%d'", int(id)));
        }

        // Taken once for all items of the load. It is empty when no shared pointer owns the map,
        // which is why place passes the plain pointer as well.
        const std::weak_ptr<Map> self = weak_from_this();
        // Kept across the whole load, so that neighbouring squares of one block need a single
        // lookup in deferItem.
        BlockCursor lastBlock;
        while(node.nextChild()) {
            node.enter();
            const std::uint8_t type = node.getU8();
            if(type == NodeTileArea) {
                const Position base = readPosition(node);
                while(node.nextChild()) {
                    node.enter();
                    const std::uint8_t tileType = node.getU8();
                    if(tileType != NodeTile && tileType != NodeHouseTile)
                        throw stdext::exception(stdext::format("invalid node tile type %d", int(tileType)));
                    // The offset is added to the area's corner and wrapped to 16 bits: 1024 and 5
                    // give 1029, while 65500 and 100 give 64.
                    const int x = (base.x + node.getU8()) & 0xFFFF;
                    const int y = (base.y + node.getU8()) & 0xFFFF;
                    const Position position(x, y, base.z);
                    const bool houseTile = tileType == NodeHouseTile;

                    // As addThing: the tile is made by the first item (or the house), one lookup serving the
                    // whole node; a position no map holds takes nothing.
                    TilePtr tile;
                    // Every path that puts an item on this square goes through here. The item
                    // learns its map before it joins the tile, and the views are told after it
                    // has, so they see the new stack.
                    const auto place = [&](const ItemPtr& item) {
                        item->setMap(this, self);
                        if(!tile && !(tile = getOrCreateTile(position)))
                            return;
                        tile->addThing(item, -1);
                        notificateTileUpdate(position);
                    };

                    HousePtr house;
                    if(houseTile) {
                        const std::uint32_t houseId = node.getU32();
                        // A house tile is made at once, even if no item follows, because the house
                        // needs it. For the same reason its items are never held back.
                        tile = getOrCreateTile(position);
                        house = g_houses.getHouse(houseId);
                        // A house not registered yet gets an entry with this id, no name and a
                        // default position, so that the tile can be tied to it.
                        if(!house) {
                            house = HousePtr(new House(houseId, std::string(), Position()));
                            g_houses.addHouse(house);
                        }
                        house->setTile(tile);
                    }

                    // A node of one plain item and nothing else leaves its square deferred (see deferItem); the
                    // item is held while the node may still add to the square, and placed as soon as it does.
                    std::optional<Item::KrbIds> held;
                    // The exchange empties held before the item is placed, so a second call does
                    // nothing. That is why each path may call it without asking first, including
                    // the catch below when the fault came from placing that very item.
                    const auto placeHeld = [&] {
                        if(held)
                            place(Item::createResolved(*std::exchange(held, std::nullopt)));
                    };
                    tileflags_t flags = 0;
                    try {
                        while(!node.eof()) {
                            const std::uint8_t record = node.getU8();
                            if(record == TileFlags)
                                flags = mapTileFlags(node.getU32());
                            else if(record == TileItem) {
                                const Item::KrbIds ids = Item::resolveKrb(node.getU16());
                                // The held item goes first to keep the file's order. For a ground
                                // followed by a stone, the ground is held; the stone's record
                                // places it, which makes the tile, and the stone is then placed
                                // directly.
                                placeHeld();
                                if(!tile && !houseTile)
                                    held = ids;
                                else
                                    place(Item::createResolved(ids));
                            } else
                                throw stdext::exception(stdext::format("invalid tile attribute %d at pos %s",
                                                                       int(record), stdext::to_string(position)));
                        }

                        while(node.nextChild()) {
                            // A child node means the square holds more than one plain item, so it
                            // can no longer be deferred.
                            placeHeld();
                            const ItemPtr item = readItem(node, "invalid item node");
                            if(houseTile && item->isMoveable()) {
                                g_logger.warning(
                                    stdext::format("Moveable item found in house: %d at pos %s - escaping...",
                                                   int(item->getId()), stdext::to_string(position)));
                                // The item is dropped. Its node was already left by readItem, so
                                // the reader stands ready for the next child.
                                continue;
                            }
                            place(item);
                        }
                    } catch(...) {
                        // What was read before the fault stays, as when every item is placed as it is read.
                        placeHeld();
                        throw;
                    }

                    // held is still set only if the node had a single TileItem record and nothing
                    // after it. Flags need a real tile to carry them. deferItem is asked last
                    // because it changes the map when it agrees; when it refuses, the item is
                    // placed in the ordinary way.
                    if(held && flags == 0 && deferItem(position, *held, lastBlock))
                        continue;
                    placeHeld();
                    // A node that placed nothing makes no tile, but one already standing on the
                    // square still takes this node's flags.
                    if(!tile)
                        tile = getTile(position);
                    if(tile) {
                        if(houseTile)
                            tile->setHouseId(house->getId());
                        // The house mark is added from the node type, whatever the flag word said.
                        tile->setFlags(flags | (houseTile ? House::TileFlag : 0));
                    }
                }
            } else if(type == NodeTowns) {
                while(node.nextChild()) {
                    node.enter();
                    if(node.getU8() != NodeTown)
                        throw stdext::exception("invalid town node.");
                    const std::uint32_t id = node.getU32();
                    const std::string name = node.getString();
                    const Position temple = readPosition(node);
                    // A town already registered under this id is kept and the file's entry is
                    // ignored, after its fields have been read.
                    if(!g_towns.getTown(id))
                        g_towns.addTown(TownPtr(new Town(id, name, temple)));
                    leaveNode(node);
                }
            } else if(type == NodeWaypoints && version >= waypointsVersion) {
                while(node.nextChild()) {
                    node.enter();
                    if(node.getU8() != NodeWaypoint)
                        throw stdext::exception("invalid waypoint node.");
                    const std::string name = node.getString();
                    const Position position = readPosition(node);
                    // Waypoints without a name or at the default position are left out.
                    if(position != Position() && !name.empty())
                        m_waypoints.emplace(position, name);
                    leaveNode(node);
                }
            } else
                throw stdext::exception(stdext::format("Unknown map data node %d", int(type)));
        }
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", fileName, e.what()));
    }
}

// Records the square as one item instead of making its tile. False means nothing was recorded and
// the caller has to place the item; the position is checked first, since its floor indexes the
// block table below.
bool Map::deferItem(const Position& position, const Item::KrbIds& item, BlockCursor& cursor)
{
    // A translucent item asks for light on the floor below when it is placed: such a square is made at once.
    if(!position.isValid() || g_things.rawGetThingType(item.clientId, ThingCategoryItem)->hasAttr(ThingAttrTranslucent))
        return false;
    const std::uint32_t key = blockKey(position);
    // The key does not tell the floor, so both have to match before the remembered block is used
    // again.
    if(!cursor.block || cursor.key != key || cursor.z != position.z) {
        // The block is created here when this is its first square.
        cursor.block = &m_tileBlocks[position.z][key];
        cursor.key = key;
        cursor.z = position.z;
    }
    TileBlock& block = *cursor.block;
    const std::size_t slot = blockSlot(position);
    // A square that already holds a tile or a deferred item is refused, so that a second node for
    // the same position adds to it instead of replacing what is there.
    if(block.tiles[slot] || block.deferred.test(slot))
        return false;
    // The bit says that the item in the same slot counts. The path facts are cleared along with
    // it, because those cached for the empty square no longer hold.
    block.deferred.set(slot);
    block.deferredItems[slot] = item;
    block.pathFacts[slot] = CachedPathFacts();
    notificateTileUpdate(position);
    return true;
}

// Writes what loadKrbm reads, in the same field order. Unlike the loader it catches nothing, so an
// exception reaches the caller and commit, the last step, is not reached.
void Map::saveKrbm(const std::string& fileName)
{
    SafeFileSave save(fileName);
    const FileStreamPtr& fin = save.stream();
    fin->cache();

    const std::uint32_t major = g_things.getKrbMajorVersion();
    const std::uint32_t version = major > waypointsDatabaseMajor ? 2 : 1;
    std::string spawnFile = getSpawnFile();
    std::string houseFile = getHouseFile();
    // "maps/a.krbm" gives "maps/a", so the unnamed house file becomes "maps/a-houses.xml", of
    // which "a-houses.xml" is stored.
    const std::string base = fileName.ends_with(".krbm") ? fileName.substr(0, fileName.rfind('.')) : std::string();
    if(houseFile.empty())
        houseFile = base + "-houses.xml";
    if(spawnFile.empty())
        spawnFile = base + "-spawns.xml";

    fin->addU32(0);
    const OutputBinaryTreePtr out(new OutputBinaryTree(fin, true));
    out->addU32(version);
    out->addU16(unknownSize);
    out->addU16(unknownSize);
    out->addU32(major);
    out->addU32(g_things.getKrbMinorVersion());

    out->startNode(NodeMapData);
    for(const std::string& piece : stdext::split(m_attribs.get<std::string>(AttrDescription), "\n")) {
        out->addU8(AttrDescription);
        out->addString(piece);
    }
    out->addU8(AttrDescription);
    out->addString(stdext::format("Saved with %s v%s", g_app.getName(), g_app.getVersion()));
    out->addU8(AttrSpawnFile);
    out->addString(baseNameOf(spawnFile));
    out->addU8(AttrHouseFile);
    out->addString(baseNameOf(houseFile));

    // The area stays open from one square, block and floor to the next, until a written square
    // falls outside it.
    bool areaOpen = false;
    Position area;
    // Floors, sorted keys and slots give a fixed order, so the squares do not depend on how the
    // blocks are stored.
    for(int z = 0; z <= MaxFloor; ++z) {
        for(std::uint32_t key : sortedBlockKeys(z)) {
            const TileBlock& block = m_tileBlocks[z].at(key);
            for(std::size_t slot = 0; slot < block.tiles.size(); ++slot) {
                const auto enterArea = [&](const Position& position) {
                    if(areaOpen && position.x >= area.x && position.x < area.x + areaSpan && position.y >= area.y &&
                       position.y < area.y + areaSpan && position.z == area.z)
                        return;
                    if(areaOpen)
                        out->endNode();
                    // The corner is the position with the low byte of each axis cleared; that byte
                    // is what the tile stores. Square 1029, 515 opens the area at 1024, 512 and is
                    // written with the offsets 5 and 3.
                    area = Position(position.x & 0xFF00, position.y & 0xFF00, position.z);
                    out->startNode(NodeTileArea);
                    writePosition(out, area);
                    areaOpen = true;
                };
                // A deferred square is written as its tile would be, without making the tile; a lone ground
                // takes the short form.
                TilePtr deferredTile;
                if(block.deferred.test(slot)) {
                    const Item::KrbIds& ids = block.deferredItems[slot];
                    const Position position = slotPosition(key, slot, z);
                    if(g_things.rawGetThingType(ids.clientId, ThingCategoryItem)->hasAttr(ThingAttrGround)) {
                        enterArea(position);
                        out->startNode(NodeTile);
                        out->addU8(static_cast<std::uint8_t>(position.x & 0xFF));
                        out->addU8(static_cast<std::uint8_t>(position.y & 0xFF));
                        out->addU8(TileItem);
                        // The server id, not the client id used for the lookup above: the loader
                        // resolves this number through the KRB.
                        out->addU16(ids.serverId);
                        out->endNode();
                        continue;
                    }
                    deferredTile = buildDeferredTile(block, slot, position);
                }
                const TilePtr& tile = deferredTile ? deferredTile : block.tiles[slot];
                // An empty tile is written only when it belongs to a house.
                if(!tile || (tile->isEmpty() && !tile->hasFlag(House::TileFlag)))
                    continue;
                const Position& position = tile->getPosition();
                enterArea(position);

                const bool houseTile = tile->hasFlag(House::TileFlag);
                out->startNode(houseTile ? NodeHouseTile : NodeTile);
                out->addU8(static_cast<std::uint8_t>(position.x & 0xFF));
                out->addU8(static_cast<std::uint8_t>(position.y & 0xFF));
                // The house id stands between the offsets and the records, where the loader takes
                // it before its record loop.
                if(houseTile)
                    out->addU32(tile->getHouseId());
                if(tile->getFlags() != 0) {
                    out->addU8(TileFlags);
                    out->addU32(tile->getFlags());
                }
                const ThingStack& stack = tile->stack();
                Thing* const bottom = stack.empty() ? nullptr : stack.front().get();
                // The ground goes out ahead of all other items, and forEachItemInReadOrder passes
                // over it, so it is written once.
                if(bottom && bottom->isGround() && bottom->isItem()) {
                    Item* const ground = static_cast<Item*>(bottom);
                    // The short form carries nothing but the server id.
                    if(ground->getAttributes().size() == 0 && ground->getContainerItems().empty() &&
                       ground->getStoredCount() == 1) {
                        out->addU8(TileItem);
                        out->addU16(ground->getServerId());
                    } else
                        ground->serializeItem(out);
                }
                forEachItemInReadOrder(*tile, [&](Item* item) { item->serializeItem(out); });
                out->endNode();
            }
        }
    }
    if(areaOpen)
        out->endNode();

    out->startNode(NodeTowns);
    for(const TownPtr& town : g_towns.getTowns()) {
        out->startNode(NodeTown);
        out->addU32(town->getId());
        out->addString(town->getName());
        writePosition(out, town->getPos());
        out->endNode();
    }
    out->endNode();

    if(version >= waypointsVersion) {
        out->startNode(NodeWaypoints);
        // In position order, so that a map is always written the same way.
        const std::map<Position, std::string> waypoints(m_waypoints.begin(), m_waypoints.end());
        for(const auto& [position, name] : waypoints) {
            out->startNode(NodeWaypoint);
            out->addString(name);
            writePosition(out, position);
            out->endNode();
        }
        out->endNode();
    }

    // Two closings: the map data node, and the root, which has no startNode call of its own here.
    out->endNode();
    out->endNode();
    out->flush();
    save.commit();
}

// Both map formats write their blocks in this order. The keys are a copy, each one present in
// m_tileBlocks[z], which lets the callers use at().
std::vector<std::uint32_t> Map::sortedBlockKeys(int z) const
{
    std::vector<std::uint32_t> keys;
    keys.reserve(m_tileBlocks[z].size());
    for(const auto& [key, block] : m_tileBlocks[z])
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}
