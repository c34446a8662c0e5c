// The binary map file.
#include "map.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/housemanager.h>
#include <client/world/item.h>
#include <client/world/safefilesave.h>
#include <client/world/townmanager.h>

#include <framework/app/graphicalapplication.h>
#include <framework/core/binarytree.h>
#include <framework/core/logger.h>
#include <framework/core/outputbinarytree.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <map>

namespace {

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

enum TileRecord : std::uint8_t { TileFlags = 3, TileItem = 9 };

constexpr std::uint32_t lastReadVersion = 3;
constexpr std::uint32_t waypointsVersion = 2;
constexpr std::uint32_t waypointsDatabaseMajor = 9;
constexpr std::uint16_t unknownSize = 65535;
constexpr int areaSpan = 256;

// The flags a tile keeps of the file's flag word: one of the three zone bits (the first present) and the two
// marks that combine with them.
tileflags_t mapTileFlags(std::uint32_t value)
{
    tileflags_t flags = 0;
    for(tileflags_t zone : {0x01u, 0x04u, 0x10u})
        if(value & zone) {
            flags = zone;
            break;
        }
    return flags | (value & (0x08u | 0x20u));
}

Position readPosition(const BinaryTreePtr& node)
{
    const std::uint16_t x = node->getU16();
    const std::uint16_t y = node->getU16();
    const std::uint8_t z = node->getU8();
    return {x, y, z};
}

void writePosition(const OutputBinaryTreePtr& out, const Position& position)
{
    out->addPos(static_cast<std::uint16_t>(position.x), static_cast<std::uint16_t>(position.y),
                static_cast<std::uint8_t>(position.z));
}

// The folder part of a file name, with its last slash; empty without one.
std::string folderOf(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

ItemPtr readItem(const BinaryTreePtr& node)
{
    const ItemPtr item = Item::createFromKrb(node->getU16());
    item->unserializeItem(node);
    return item;
}

// The contents of a container item, nested containers included, read without recursion.
void readContents(const ItemPtr& container, const BinaryTreePtr& node)
{
    std::vector<std::pair<ItemPtr, BinaryTreePtr>> pending{{container, node}};
    while(!pending.empty()) {
        const auto [item, itemNode] = pending.back();
        pending.pop_back();
        for(const BinaryTreePtr& child : itemNode->getChildren()) {
            if(child->getU8() != NodeItem)
                throw stdext::exception("invalid container item node");
            const ItemPtr inner = readItem(child);
            item->addContainerItem(inner);
            if(inner->hasAttribute(Item::AttrContainerItems))
                pending.emplace_back(inner, child);
        }
    }
}

// Items come back on a tile by stack priority: those below creatures after the ones of their priority,
// common items before theirs. Written in this order, a tile is read back with its stack as it was.
std::vector<ItemPtr> itemsInReadOrder(const TilePtr& tile)
{
    std::vector<ItemPtr> items;
    std::vector<ItemPtr> common;
    for(const ItemPtr& item : tile->getItems()) {
        if(item->isGround())
            continue;
        (item->getStackPriority() > 4 ? common : items).push_back(item);
    }
    items.insert(items.end(), common.rbegin(), common.rend());
    return items;
}

}

void Map::loadKrbm(const std::string& fileName)
{
    try {
        const FileStreamPtr fin = g_resources.openFile(fileName);
        fin->cache();
        if(!g_things.isKrbLoaded())
            throw stdext::exception("KRB isn't loaded yet to load a map.");
        if(fin->getU32() != 0)
            throw stdext::exception("Unknown file version detected");

        const BinaryTreePtr root = fin->getBinaryTree();
        if(root->getU8() != NodeRoot)
            throw stdext::exception("could not read root property!");
        const std::uint32_t version = root->getU32();
        if(version > lastReadVersion)
            throw stdext::exception(stdext::format("Unknown KRBM version detected: %u.", version));
        setWidth(root->getU16());
        setHeight(root->getU16());
        const std::uint32_t major = root->getU8();
        if(major > g_things.getKrbMajorVersion())
            throw stdext::exception(
                stdext::format("This map was saved with different KRB version. read %d what it's supposed to be: %d",
                               major, g_things.getKrbMajorVersion()));
        root->skip(3);
        const std::uint32_t minor = root->getU32();
        if(minor > g_things.getKrbMinorVersion())
            g_logger.warning(
                stdext::format("This map needs an updated KRB. read %d what it's supposed to be: %d or less", minor,
                               g_things.getKrbMinorVersion()));

        const std::vector<BinaryTreePtr> rootChildren = root->getChildren();
        if(rootChildren.empty())
            throw stdext::exception("Could not read root data node");
        const BinaryTreePtr& mapData = rootChildren.front();
        if(mapData->getU8() != NodeMapData)
            throw stdext::exception("Could not read root data node");
        while(!mapData->eof()) {
            const std::uint8_t id = mapData->getU8();
            const std::string value = mapData->getString();
            if(id == AttrDescription)
                setDescription(value);
            else if(id == AttrSpawnFile)
                setSpawnFile(folderOf(fileName) + value);
            else if(id == AttrHouseFile)
                setHouseFile(folderOf(fileName) + value);
            else
                throw stdext::exception(stdext::format("Invalid attribute '%d'", int(id)));
        }

        for(const BinaryTreePtr& node : mapData->getChildren()) {
            const std::uint8_t type = node->getU8();
            if(type == NodeTileArea) {
                const Position base = readPosition(node);
                for(const BinaryTreePtr& tileNode : node->getChildren()) {
                    const std::uint8_t tileType = tileNode->getU8();
                    if(tileType != NodeTile && tileType != NodeHouseTile)
                        throw stdext::exception(stdext::format("invalid node tile type %d", int(tileType)));
                    const int x = (base.x + tileNode->getU8()) & 0xFFFF;
                    const int y = (base.y + tileNode->getU8()) & 0xFFFF;
                    const Position position(x, y, base.z);
                    const bool houseTile = tileType == NodeHouseTile;

                    HousePtr house;
                    if(houseTile) {
                        const std::uint32_t houseId = tileNode->getU32();
                        const TilePtr& tile = getOrCreateTile(position);
                        house = g_houses.getHouse(houseId);
                        if(!house) {
                            house = HousePtr(new House(houseId, std::string(), Position()));
                            g_houses.addHouse(house);
                        }
                        house->setTile(tile);
                    }

                    tileflags_t flags = 0;
                    while(!tileNode->eof()) {
                        const std::uint8_t record = tileNode->getU8();
                        if(record == TileFlags)
                            flags = mapTileFlags(tileNode->getU32());
                        else if(record == TileItem)
                            addThing(Item::createFromKrb(tileNode->getU16()), position, -1);
                        else
                            throw stdext::exception(stdext::format("invalid tile attribute %d at pos %s", int(record),
                                                                   stdext::to_string(position)));
                    }

                    for(const BinaryTreePtr& itemNode : tileNode->getChildren()) {
                        if(itemNode->getU8() != NodeItem)
                            throw stdext::exception("invalid item node");
                        const ItemPtr item = readItem(itemNode);
                        if(item->hasAttribute(Item::AttrContainerItems))
                            readContents(item, itemNode);
                        if(houseTile && item->isMoveable()) {
                            g_logger.warning(stdext::format("Moveable item found in house: %d at pos %s - escaping...",
                                                            int(item->getId()), stdext::to_string(position)));
                            continue;
                        }
                        addThing(item, position, -1);
                    }

                    if(const TilePtr& tile = getTile(position)) {
                        if(houseTile)
                            tile->setHouseId(house->getId());
                        tile->setFlags(flags | (houseTile ? House::TileFlag : 0));
                    }
                }
            } else if(type == NodeTowns) {
                for(const BinaryTreePtr& townNode : node->getChildren()) {
                    if(townNode->getU8() != NodeTown)
                        throw stdext::exception("invalid town node.");
                    const std::uint32_t id = townNode->getU32();
                    const std::string name = townNode->getString();
                    const Position temple = readPosition(townNode);
                    if(!g_towns.getTown(id))
                        g_towns.addTown(TownPtr(new Town(id, name, temple)));
                }
            } else if(type == NodeWaypoints && version >= waypointsVersion) {
                for(const BinaryTreePtr& waypointNode : node->getChildren()) {
                    if(waypointNode->getU8() != NodeWaypoint)
                        throw stdext::exception("invalid waypoint node.");
                    const std::string name = waypointNode->getString();
                    const Position position = readPosition(waypointNode);
                    if(position != Position() && !name.empty())
                        m_waypoints.emplace(position, name);
                }
            } else
                throw stdext::exception(stdext::format("Unknown map data node %d", int(type)));
        }
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", fileName, e.what()));
    }
}

void Map::saveKrbm(const std::string& fileName)
{
    SafeFileSave save(fileName);
    const FileStreamPtr& fin = save.stream();
    fin->cache();

    const std::uint32_t major = g_things.getKrbMajorVersion();
    const std::uint32_t version = major > waypointsDatabaseMajor ? 2 : 1;
    std::string spawnFile = getSpawnFile();
    std::string houseFile = getHouseFile();
    const std::string base = fileName.ends_with(".krbm") ? fileName.substr(0, fileName.rfind('.')) : std::string();
    if(houseFile.empty())
        houseFile = base + "-houses.xml";
    if(spawnFile.empty())
        spawnFile = base + "-spawns.xml";

    fin->addU32(0);
    const OutputBinaryTreePtr out(new OutputBinaryTree(fin));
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

    bool areaOpen = false;
    Position area;
    for(int z = 0; z <= MaxFloor; ++z) {
        for(std::uint32_t key : sortedBlockKeys(z)) {
            for(const TilePtr& tile : m_tileBlocks[z].at(key).tiles) {
                // An empty tile is written only when it belongs to a house.
                if(!tile || (tile->isEmpty() && !tile->hasFlag(House::TileFlag)))
                    continue;
                const Position& position = tile->getPosition();
                if(!areaOpen || position.x < area.x || position.x >= area.x + areaSpan || position.y < area.y ||
                   position.y >= area.y + areaSpan || position.z != area.z) {
                    if(areaOpen)
                        out->endNode();
                    area = Position(position.x & 0xFF00, position.y & 0xFF00, position.z);
                    out->startNode(NodeTileArea);
                    writePosition(out, area);
                    areaOpen = true;
                }

                const bool houseTile = tile->hasFlag(House::TileFlag);
                out->startNode(houseTile ? NodeHouseTile : NodeTile);
                out->addU8(static_cast<std::uint8_t>(position.x & 0xFF));
                out->addU8(static_cast<std::uint8_t>(position.y & 0xFF));
                if(houseTile)
                    out->addU32(tile->getHouseId());
                if(tile->getFlags() != 0) {
                    out->addU8(TileFlags);
                    out->addU32(tile->getFlags());
                }
                if(const ItemPtr ground = tile->getGround()) {
                    // The short form carries nothing but the server id.
                    if(ground->getAttributes().size() == 0 && ground->getContainerItems().empty() &&
                       ground->getStoredCount() == 1) {
                        out->addU8(TileItem);
                        out->addU16(ground->getServerId());
                    } else
                        ground->serializeItem(out);
                }
                for(const ItemPtr& item : itemsInReadOrder(tile))
                    item->serializeItem(out);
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

    out->endNode();
    out->endNode();
    save.commit();
}

std::vector<std::uint32_t> Map::sortedBlockKeys(int z) const
{
    std::vector<std::uint32_t> keys;
    keys.reserve(m_tileBlocks[z].size());
    for(const auto& [key, block] : m_tileBlocks[z])
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}
