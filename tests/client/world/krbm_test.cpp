/*
 * Loads map files built from single records into the global map, houses and towns, saves them
 * again and compares the results. world() supplies a rich sample, and describeWorld turns the
 * loaded state into text so that two loads can be compared as strings. Other tests damage the
 * bytes, check that what was read before a fault stays, and check that squares made on first
 * access behave like ones made at load. The last ones make saving fail or kill it midway, to see
 * what is left on disk.
 */
#include "mapfiletest.h"

#include <framework/util/stdext/exception.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using fixtures::Bytes;
using fixtures::Node;

class KrbmTest : public MapFileTest {
protected:
    static constexpr int Z = 7;
    static Position at(int x) { return {1024 + x, 1024, Z}; }

    std::string flags(std::uint32_t value) { return Bytes().u8(3).u32(value).data; }
    std::string ground() { return Bytes().u8(9).u16(serverId(Ground)).data; }

    // A world with plain and house tiles, a nested container, towns and waypoints.
    std::string world(std::uint32_t version = 2)
    {
        // The first three tiles cover flags, nested contents and a ground with an attribute, the
        // last two a house tile with items and an empty one. In the second tile record 23 lets an
        // item's children be read as contents; its value of 0 is no child count, since two items
        // follow. Town id 1 occurs twice, so loading has to choose.
        std::vector<Node> children{
            fixtures::tileArea(
                1024, 1024, Z,
                {
                    fixtures::tile(0, 0, flags(0x15) + ground(),
                                   {fixtures::item(serverId(Common), Bytes().u8(4).u16(11).data),
                                    fixtures::item(serverId(Stackable), Bytes().u8(15).u8(5).data)}),
                    fixtures::tile(1, 0, flags(0x3C),
                                   {fixtures::item(serverId(Common), Bytes().u8(23).u32(0).data,
                                                   {fixtures::item(serverId(Common), Bytes().u8(6).str("note").data),
                                                    fixtures::item(serverId(Common), Bytes().u8(23).u32(0).data,
                                                                   {fixtures::item(serverId(Stackable),
                                                                                   Bytes().u8(22).u16(300).data)})})}),
                    // A ground with an attribute comes as an item node, and is written back as one.
                    fixtures::tile(2, 0, flags(0x42),
                                   {fixtures::item(serverId(Ground), Bytes().u8(8).u16(1).u16(2).u8(3).data)}),
                    fixtures::houseTile(3, 0, 77, ground(),
                                        {fixtures::item(serverId(Common)),
                                         fixtures::item(serverId(FixedItem), Bytes().u8(14).u8(0).data)}),
                    fixtures::houseTile(4, 0, 5),
                }),
            fixtures::towns({fixtures::town(1, "Alpha", 1024, 1024, Z), fixtures::town(1, "Again", 1, 1, 1),
                             fixtures::town(2, "Beta", 1025, 1024, Z)}),
        };
        // The reader refuses a waypoints node in a version 1 file, so it is added from version 2
        // on. The list mixes two usable points with a second name for the same position, an empty
        // name and an invalid position, which loading drops.
        if(version >= 2)
            children.push_back(fixtures::waypoints(
                {fixtures::waypoint("temple", 1024, 1024, Z), fixtures::waypoint("second name", 1024, 1024, Z),
                 fixtures::waypoint("", 1025, 1024, Z), fixtures::waypoint("nowhere", 65535, 65535, 255),
                 fixtures::waypoint("market", 1026, 1024, Z)}));
        fixtures::KrbmHeader header;
        header.version = version;
        header.width = 300;
        header.height = 200;
        // Record 1 occurs twice and only the later description survives loading, while the two
        // file names come back with the map's folder put in front.
        return fixtures::krbmFile(
            header,
            {fixtures::mapData({{1, "first"}, {1, "second"}, {11, "spawns.xml"}, {13, "houses.xml"}}, children)});
    }

    // Writes one item as text, its contents included by recursion. The stored type is compared
    // exactly and anything not listed is read as uint32, so a further attribute type needs its own
    // branch here.
    static std::string describe(const ItemPtr& item)
    {
        std::ostringstream out;
        out << item->getServerId() << "x" << item->getStoredCount() << "{";
        for(const auto& [id, value] : item->getAttributes()) {
            out << int(id) << "=";
            if(value.type() == typeid(std::string))
                out << value.get<std::string>();
            else if(value.type() == typeid(Position))
                out << value.get<Position>();
            else if(value.type() == typeid(std::uint8_t))
                out << int(value.get<std::uint8_t>());
            else if(value.type() == typeid(std::uint16_t))
                out << value.get<std::uint16_t>();
            else
                out << value.get<std::uint32_t>();
            out << ";";
        }
        for(const ItemPtr& inner : item->getContainerItems())
            out << describe(inner);
        out << "}";
        return out.str();
    }

    // Everything a map file keeps of g_map, g_houses and g_towns, as text.
    static std::string describeWorld()
    {
        std::ostringstream out;
        // Scans a fixed window: a thing outside x and y 1000 to 1099 is missing from the text, so
        // sample tiles have to stay inside it. The fixed floor, row and column order keeps the
        // text the same for equal maps.
        for(int z = 0; z <= Map::MaxFloor; ++z)
            for(int y = 1000; y < 1100; ++y)
                for(int x = 1000; x < 1100; ++x) {
                    const TilePtr& tile = g_map.getTile({x, y, static_cast<std::int16_t>(z)});
                    if(!tile)
                        continue;
                    out << tile->getPosition() << " flags " << tile->getFlags() << " house " << tile->getHouseId();
                    for(const ThingPtr& thing : tile->getThings())
                        out << " " << describe(ItemPtr(static_cast<Item*>(thing.get())));
                    out << "\n";
                }
        for(const HousePtr& house : g_houses.getHouseList())
            out << "house " << house->getId() << "\n";
        for(const TownPtr& town : g_towns.getTowns())
            out << "town " << town->getId() << " " << town->getName() << " " << town->getPos() << "\n";
        // Copied into an ordered map, so the text does not depend on the order in which the map
        // object keeps its waypoints.
        std::map<Position, std::string> waypoints(g_map.getWaypoints().begin(), g_map.getWaypoints().end());
        for(const auto& [position, name] : waypoints)
            out << "waypoint " << position << " " << name << "\n";
        return out.str();
    }
};

TEST_F(KrbmTest, LoadsTilesItemsHousesTownsAndWaypoints)
{
    // House 5 and town 2 exist before loading. The file uses both ids again, and the checks below
    // expect the existing entries to win: "Known" and "Old" stay, and "Beta" is dropped.
    g_houses.addHouse(HousePtr(new House(5, "Known", Position())));
    g_towns.addTown(TownPtr(new Town(2, "Old", Position(1, 2, 3))));
    std::filesystem::create_directories(m_dir.file("maps"));
    write("maps/world.krbm", world());
    g_map.loadKrbm("maps/world.krbm");
    EXPECT_FALSE(logged("Failed to load"));

    EXPECT_EQ(g_map.getDescriptions(), std::vector<std::string>{"second"});
    EXPECT_EQ(g_map.getSpawnFile(), "maps/spawns.xml");
    EXPECT_EQ(g_map.getHouseFile(), "maps/houses.xml");
    EXPECT_EQ(g_map.getSize(), Size(300, 200));

    const TilePtr first = g_map.getTile(at(0));
    ASSERT_TRUE(first);
    // The file's 0x15 combines 0x01, 0x04 and 0x10, of which only 0x01 stays. On the second tile
    // 0x3C loses just 0x10, because 0x04 is there, while 0x08 and 0x20 are kept beside it. On the
    // third neither bit of 0x42 is kept.
    EXPECT_EQ(first->getFlags(), 0x01u);
    ASSERT_EQ(first->getThingCount(), 3);
    EXPECT_EQ(first->getGround()->getServerId(), serverId(Ground));
    EXPECT_EQ(first->getGround()->getId(), static_cast<std::uint32_t>(Ground));
    const std::vector<ItemPtr> items = first->getItems();
    // The file lists the Common item first, yet the coins written after it end up at index 1,
    // straight above the ground.
    EXPECT_EQ(items[2]->getAttribute<std::uint16_t>(4), 11);
    EXPECT_EQ(items[1]->getCount(), 5);

    const TilePtr second = g_map.getTile(at(1));
    EXPECT_EQ(second->getFlags(), 0x04u | 0x08u | 0x20u);
    const ItemPtr bag = second->getItems().at(0);
    ASSERT_EQ(bag->getContainerItems().size(), 2u);
    EXPECT_EQ(bag->getContainerItems()[0]->getAttribute<std::string>(6), "note");
    ASSERT_EQ(bag->getContainerItems()[1]->getContainerItems().size(), 1u);
    EXPECT_EQ(bag->getContainerItems()[1]->getContainerItems()[0]->getCount(), 300);

    EXPECT_EQ(g_map.getTile(at(2))->getFlags(), 0u);
    EXPECT_EQ(g_map.getTile(at(2))->getGround()->getAttribute<Position>(8), Position(1, 2, 3));

    const TilePtr houseTile = g_map.getTile(at(3));
    EXPECT_EQ(houseTile->getFlags(), House::TileFlag);
    EXPECT_EQ(houseTile->getHouseId(), 77u);
    // Three things were written for this tile, counting the ground. The moveable Common item is
    // left out with a log line, so the fixed one takes index 1.
    ASSERT_EQ(houseTile->getThingCount(), 2);
    EXPECT_EQ(houseTile->getItems()[1]->getId(), static_cast<std::uint32_t>(FixedItem));
    EXPECT_TRUE(
        logged("Moveable item found in house: " + std::to_string(Common) + " at pos 1027 1024 7 - escaping..."));
    // No house 77 was registered, so loading made one, which has no name yet.
    const HousePtr created = g_houses.getHouse(77);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->getName(), "");
    EXPECT_EQ(created->getTile(at(3)), houseTile);

    const TilePtr emptyHouseTile = g_map.getTile(at(4));
    // The node holds neither ground nor items, but belonging to a house is enough for the tile to
    // exist.
    ASSERT_TRUE(emptyHouseTile);
    EXPECT_EQ(emptyHouseTile->getHouseId(), 5u);
    EXPECT_EQ(g_houses.getHouse(5)->getName(), "Known");
    EXPECT_EQ(g_houses.getHouse(5)->getTile(at(4)), emptyHouseTile);

    const std::vector<TownPtr> towns = g_towns.getTowns();
    ASSERT_EQ(towns.size(), 2u);
    EXPECT_EQ(towns[0]->getName(), "Old");
    EXPECT_EQ(towns[0]->getPos(), Position(1, 2, 3));
    EXPECT_EQ(towns[1]->getName(), "Alpha");
    EXPECT_EQ(towns[1]->getPos(), at(0));

    const auto& waypoints = g_map.getWaypoints();
    ASSERT_EQ(waypoints.size(), 2u);
    EXPECT_EQ(waypoints.at(at(0)), "temple");
    EXPECT_EQ(waypoints.at(at(2)), "market");
}

TEST_F(KrbmTest, LoadSaveLoadKeepsEverything)
{
    write("world.krbm", world());
    g_map.loadKrbm("world.krbm");
    const std::string loaded = describeWorld();
    // An empty description would make the comparisons below pass for no reason, so one known house
    // is looked for first.
    ASSERT_NE(loaded.find("house 77"), std::string::npos);

    g_map.saveKrbm("saved.krbm");
    g_map.clean();
    EXPECT_EQ(g_houses.getHouseList().size(), 0u);
    // An empty text after clean shows that what the next load describes comes from the file.
    EXPECT_EQ(describeWorld(), "");
    g_map.loadKrbm("saved.krbm");
    EXPECT_FALSE(logged("Failed to load"));
    EXPECT_EQ(describeWorld(), loaded);
    const std::vector<std::string> descriptions = g_map.getDescriptions();
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_TRUE(descriptions[0].starts_with("Saved with ")) << descriptions[0];

    // From here on each pass writes the very same bytes: nothing is lost or reordered on the way.
    g_map.saveKrbm("again.krbm");
    g_map.clean();
    g_map.loadKrbm("again.krbm");
    EXPECT_EQ(describeWorld(), loaded);
    g_map.saveKrbm("third.krbm");
    EXPECT_EQ(read("third.krbm"), read("again.krbm"));
    EXPECT_TRUE(filesStartingWith("saved.krbm.tmp").empty());
}

TEST_F(KrbmTest, SavedFileNamesFollowTheMapFileName)
{
    std::filesystem::create_directories(m_dir.file("maps"));
    g_map.addThing(Item::create(Ground), at(0), -1);
    struct Case {
        std::string file;
        std::string houses;
        std::string spawns;
    };
    // Saving derives the names from the file name without .krbm, and loading puts the map's folder
    // in front. world.bin lacks that ending, which leaves nothing before the dash.
    const Case cases[] = {{"maps/world.krbm", "maps/world-houses.xml", "maps/world-spawns.xml"},
                          {"world.bin", "-houses.xml", "-spawns.xml"}};
    for(const Case& c : cases) {
        // Emptied for each row because a name already set is kept rather than derived, as the last
        // part of this test shows.
        g_map.setHouseFile("");
        g_map.setSpawnFile("");
        g_map.saveKrbm(c.file);
        g_map.loadKrbm(c.file);
        EXPECT_EQ(g_map.getHouseFile(), c.houses);
        EXPECT_EQ(g_map.getSpawnFile(), c.spawns);
    }
    // Stored names keep only what follows their last slash.
    g_map.setHouseFile("elsewhere/my-houses.xml");
    g_map.saveKrbm("maps/world.krbm");
    g_map.loadKrbm("maps/world.krbm");
    EXPECT_EQ(g_map.getHouseFile(), "maps/my-houses.xml");
}

TEST_F(KrbmTest, MalformedFilesAreRefusedWithTheirReason)
{
    // These helpers wrap one broken part in an otherwise complete file, so that a row fails for
    // its own reason and not for a fault further out.
    const auto withRoot = [](std::vector<Node> children, std::uint32_t version = 2, std::uint32_t major = 10) {
        fixtures::KrbmHeader header;
        header.version = version;
        header.major = major;
        return fixtures::krbmFile(header, children);
    };
    const auto withTiles = [&](std::vector<Node> tiles) {
        return withRoot({fixtures::mapData({}, {fixtures::tileArea(1024, 1024, Z, std::move(tiles))})});
    };
    const std::string good = world();
    std::string rootType = good;
    // The four bytes of the file version and the root's start byte come first, which puts the
    // root's type at index 5.
    rootType[5] = 1;
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The rows run roughly from the outermost part inwards: version, header, map data, tiles,
    // items, towns and waypoints, and at last cut-off files. The waypoints node, accepted in
    // version 2, is refused as unknown node 15 under version 1.
    const Case cases[] = {
        {Bytes().u32(1).data + good.substr(4), "Unknown file version detected"},
        {rootType, "could not read root property!"},
        {withRoot({}, 4), "Unknown KRBM version detected: 4."},
        {withRoot({}, 2, 11), "This map was saved with different KRB version. read 11 what it's supposed to be: 10"},
        {withRoot({}), "Could not read root data node"},
        {withRoot({fixtures::towns({})}), "Could not read root data node"},
        {withRoot({fixtures::mapData({{2, "x"}}, {})}), "Invalid attribute '2'"},
        {withTiles({fixtures::item(serverId(Common))}), "invalid node tile type 6"},
        {withTiles({fixtures::tile(0, 0, Bytes().u8(7).data)}), "invalid tile attribute 7 at pos 1024 1024 7"},
        {withTiles({fixtures::tile(0, 0, "", {fixtures::tile(0, 0)})}), "invalid item node"},
        {withTiles({fixtures::tile(
             0, 0, "", {fixtures::item(serverId(Common), Bytes().u8(23).u32(0).data, {fixtures::tile(1, 1)})})}),
         "invalid container item node"},
        {withRoot({fixtures::mapData({}, {fixtures::towns({fixtures::waypoint("x", 1, 1, 1)})})}),
         "invalid town node."},
        {withRoot({fixtures::mapData({}, {fixtures::waypoints({fixtures::town(1, "x", 1, 1, 1)})})}),
         "invalid waypoint node."},
        {withRoot({fixtures::mapData({}, {fixtures::waypoints({})})}, 1), "Unknown map data node 15"},
        {good.substr(0, good.size() / 2), "in file '/bad.krbm': read failed"},
        {"", "in file '/bad.krbm': read failed"},
    };
    for(const Case& c : cases) {
        m_log.clear();
        write("bad.krbm", c.bytes);
        g_map.loadKrbm("bad.krbm");
        EXPECT_TRUE(logged("Failed to load 'bad.krbm': " + c.message)) << c.message;
    }
    // Looks only at the state after the last row, the empty file; faults further in may leave
    // tiles behind, as the next test shows.
    EXPECT_EQ(g_map.getTileCount(), 0u);
}

TEST_F(KrbmTest, WhatWasReadBeforeAFailureStays)
{
    // Cuts off the two end bytes that close the map data and the root, adds a waypoints node
    // inside the map data and closes both again. Being last, the refused node comes after tiles
    // and towns that have already been read.
    write("old.krbm", world(1).substr(0, world(1).size() - 2) +
                          fixtures::waypoints({fixtures::waypoint("late", 1, 1, 1)}).bytes() +
                          Bytes().u8(0xFF).u8(0xFF).data);
    g_map.loadKrbm("old.krbm");
    EXPECT_TRUE(logged("Failed to load 'old.krbm': Unknown map data node 15"));
    EXPECT_TRUE(g_map.getTile(at(0)));
    EXPECT_EQ(g_towns.getTowns().size(), 2u);

    fixtures::KrbmHeader newer;
    // A newer minor version is reported but does not stop the load, unlike the differing major
    // version refused in the test above.
    newer.minor = 9;
    write("newer.krbm",
          fixtures::krbmFile(newer,
                             {fixtures::mapData({}, {fixtures::tileArea(0, 0, 0, {fixtures::tile(5, 5, ground())})})}));
    g_map.loadKrbm("newer.krbm");
    EXPECT_TRUE(logged("This map needs an updated KRB. read 9 what it's supposed to be: 5 or less"));
    EXPECT_TRUE(g_map.getTile({5, 5, 0}));
}

TEST_F(KrbmTest, RecordsWrittenAfterANodesChildrenAreItsOwn)
{
    // A node's bytes after its children belong to it: here a tile's ground record follows its item node, and a
    // byte nobody reads follows the area's tile.
    const auto around = [](const std::string& node, const std::string& inside) {
        return node.substr(0, node.size() - 1) + inside + "\xFF";
    };
    // The order is flags, item node, ground record. After the item the reader must return to the
    // tile's own bytes, and the ground must still go below the item that was read before it.
    const std::string tile =
        around(fixtures::tile(0, 0, flags(0x01)).bytes(), fixtures::item(serverId(Common)).bytes() + ground());
    const std::string area = around(fixtures::tileArea(1024, 1024, Z, {}).bytes(), tile + "\x05");
    write("late.krbm", around(fixtures::krbmFile({}, {}), around(fixtures::mapData({}, {}).bytes(), area)));
    g_map.loadKrbm("late.krbm");
    EXPECT_FALSE(logged("Failed to load"));
    const TilePtr loaded = g_map.getTile(at(0));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getFlags(), 0x01u);
    ASSERT_EQ(loaded->getThingCount(), 2);
    EXPECT_EQ(loaded->getGround()->getServerId(), serverId(Ground));
    EXPECT_EQ(loaded->getItems()[1]->getServerId(), serverId(Common));
}

// Squares of one plain item are made when first asked for: each must then be the tile any other square is,
// the same object on every access, and count, search, route and save as one.
TEST_F(KrbmTest, SquaresOfOnePlainItemAnswerAsTilesMadeAtLoad)
{
    const auto lone = [](int id) { return Bytes().u8(9).u16(serverId(id)).data; };
    write("world.krbm",
          fixtures::krbmFile(
              {}, {fixtures::mapData(
                      {}, {fixtures::tileArea(1024, 1024, Z,
                                              {fixtures::tile(0, 0, ground()), fixtures::tile(1, 0, lone(Common)),
                                               fixtures::tile(2, 0, lone(Translucent)),
                                               fixtures::tile(3, 0, ground() + flags(0x01)),
                                               fixtures::tile(4, 0, ground()), fixtures::tile(5, 0, lone(Blocking)),
                                               // A later node for the first square adds to it.
                                               fixtures::tile(0, 0, lone(Common))})})}));
    g_map.loadKrbm("world.krbm");
    EXPECT_FALSE(logged("Failed to load"));
    // Six squares on the floor, and the light below the translucent one.
    EXPECT_EQ(g_map.getTileCount(), 7u);
    EXPECT_TRUE(g_map.getTile(Position(at(2).x, at(2).y, Z + 1))->hasFlag(Tile::TranslucentLightFlag));

    // A route search asks before anything made the tiles.
    Tile::PathFacts facts;
    // These checks must stay ahead of the getTile loop, which would make the squares and hide a
    // wrong answer given without them.
    ASSERT_TRUE(g_map.getPathFacts(at(4), facts));
    EXPECT_EQ(facts.groundSpeed, 150);
    EXPECT_TRUE(facts.walkableWithoutCreatures);
    ASSERT_TRUE(g_map.getPathFacts(at(5), facts));
    EXPECT_FALSE(facts.walkableWithoutCreatures);

    // Squares 0 and 1 hold the Common item. The pointers are kept so that the loop can compare
    // them with the things on the tiles later: search and access must give the same object.
    const std::map<Position, ItemPtr> found = g_map.findItemsById(Common, 10);
    ASSERT_EQ(found.size(), 2u);

    struct Case {
        int x;
        std::vector<int> stack;
        tileflags_t flags;
    };
    const Case cases[] = {{0, {Ground, Common}, 0}, {1, {Common}, 0}, {2, {Translucent}, 0},
                          {3, {Ground}, 0x01},      {4, {Ground}, 0}, {5, {Blocking}, 0}};
    for(const Case& c : cases) {
        const TilePtr tile = g_map.getTile(at(c.x));
        ASSERT_TRUE(tile) << c.x;
        EXPECT_EQ(g_map.getTile(at(c.x)), tile) << c.x;
        EXPECT_EQ(tile->getPosition(), at(c.x));
        EXPECT_EQ(tile->getMap(), &g_map);
        EXPECT_EQ(tile->getFlags(), c.flags) << c.x;
        ASSERT_EQ(tile->getThingCount(), static_cast<int>(c.stack.size())) << c.x;
        for(std::size_t i = 0; i < c.stack.size(); ++i) {
            const ThingPtr thing = tile->getThing(static_cast<int>(i));
            EXPECT_EQ(thing, tile->getThing(static_cast<int>(i)));
            EXPECT_EQ(thing->getId(), static_cast<std::uint32_t>(c.stack[i])) << c.x;
            EXPECT_EQ(static_cast<Item*>(thing.get())->getServerId(), serverId(c.stack[i]));
            EXPECT_EQ(thing->getPosition(), at(c.x));
            EXPECT_EQ(thing->getTile(), tile);
            EXPECT_EQ(thing->getStackPos(), static_cast<int>(i));
        }
        if(c.stack.back() == Common)
            EXPECT_EQ(found.at(at(c.x)), tile->getThing(static_cast<int>(c.stack.size()) - 1)) << c.x;
    }
}

// Both writers give the same bytes for a loaded map whether its squares were asked for or not.
TEST_F(KrbmTest, SavesAreTheSameBeforeAndAfterTheSquaresAreMade)
{
    const auto lone = [](int id) { return Bytes().u8(9).u16(serverId(id)).data; };
    std::vector<Node> tiles;
    // x % 4 == 1 picks the Common item for ten of the 40 squares, and x % 3 spreads the squares
    // over three rows, so the two kinds mix in both directions.
    for(int x = 0; x < 40; ++x)
        tiles.push_back(fixtures::tile(x, x % 3, x % 4 == 1 ? lone(Common) : ground()));
    write("world.krbm",
          fixtures::krbmFile({}, {fixtures::mapData({}, {fixtures::tileArea(1024, 1024, Z, std::move(tiles))})}));
    g_map.loadKrbm("world.krbm");
    // An empty name would be derived from the file being saved, and the two saves differ in their
    // file names; fixed names keep that difference out of the comparison.
    g_map.setHouseFile("houses.xml");
    g_map.setSpawnFile("spawns.xml");
    g_map.saveKrbm("before.krbm");
    g_map.saveKrcm("before.krcm");
    EXPECT_EQ(g_map.getTileCount(), 40u);
    for(int x = 0; x < 40; ++x)
        ASSERT_TRUE(g_map.getTile({1024 + x, 1024 + x % 3, Z}));
    g_map.saveKrbm("after.krbm");
    g_map.saveKrcm("after.krcm");
    EXPECT_EQ(read("before.krbm"), read("after.krbm"));
    EXPECT_EQ(read("before.krcm"), read("after.krcm"));
    // Two empty files would also be equal; more than 200 bytes, five for each square, rules that
    // out.
    EXPECT_GT(read("after.krcm").size(), 40u * 5);
}

// A fault inside a tile's node keeps the items read before it on the tile.
TEST_F(KrbmTest, AFaultAfterALoneItemKeepsTheItem)
{
    // The first row ends in an unknown record 7, the second in a flags record with one byte
    // instead of four. In both the ground comes first and has to stay.
    const std::string cases[] = {ground() + Bytes().u8(7).data, ground() + Bytes().u8(3).u8(1).data};
    for(const std::string& records : cases) {
        // Empties the map so that the ground from the first row cannot stand in for the second.
        g_map.clean();
        write("bad.krbm",
              fixtures::krbmFile(
                  {}, {fixtures::mapData({}, {fixtures::tileArea(1024, 1024, Z, {fixtures::tile(0, 0, records)})})}));
        g_map.loadKrbm("bad.krbm");
        EXPECT_TRUE(logged("Failed to load 'bad.krbm'"));
        const TilePtr tile = g_map.getTile(at(0));
        ASSERT_TRUE(tile);
        ASSERT_EQ(tile->getThingCount(), 1);
        EXPECT_EQ(tile->getGround()->getServerId(), serverId(Ground));
    }
}

TEST_F(KrbmTest, AFailedSaveLeavesTheOldFileAndNoTemporaryFile)
{
    g_map.addThing(Item::create(Ground), at(0), -1);
    g_map.saveKrbm("world.krbm");
    const std::string old = read("world.krbm");

    const ItemPtr unwritable = Item::create(Common);
    // The item accepts attribute 99, but the writer has no form for it and throws during the save.
    unwritable->setAttribute<std::uint8_t>(99, 1);
    g_map.addThing(unwritable, at(1), -1);
    EXPECT_THROW(g_map.saveKrbm("world.krbm"), stdext::exception);
    EXPECT_EQ(read("world.krbm"), old);
    EXPECT_EQ(filesStartingWith("world.krbm"), std::vector<std::string>{"world.krbm"});

    EXPECT_THROW(g_map.saveKrbm("no/such/folder/world.krbm"), stdext::exception);
}

TEST_F(KrbmTest, AFailedSaveCalledFromAScriptFolderLeavesNoTemporaryFile)
{
    // Scripts name files relative to their own folder, but files are created from the write directory's root.
    g_resources.setScriptFolderProvider([] { return std::string("/modules/editor"); });
    const ItemPtr unwritable = Item::create(Common);
    unwritable->setAttribute<std::uint8_t>(99, 1);
    g_map.addThing(unwritable, at(1), -1);
    EXPECT_THROW(g_map.saveKrbm("world.krbm"), stdext::exception);
    // The provider belongs to the global resources, so it is reset before the test ends; otherwise
    // it could affect how later tests resolve names.
    g_resources.setScriptFolderProvider(nullptr);
    EXPECT_TRUE(filesStartingWith("world.krbm").empty());
}

TEST_F(KrbmTest, AKilledSaveLeavesTheOldFileWhole)
{
    g_map.addThing(Item::create(Ground), at(0), -1);
    g_map.addThing(Item::create(Common), at(0), -1);
    g_map.saveKrbm("world.krbm");
    const std::string old = read("world.krbm");
    const std::string oldWorld = describeWorld();

    // 490,000 more squares make the save long enough to be caught while it is still writing.
    for(int y = 0; y < 700; ++y)
        for(int x = 0; x < 700; ++x)
            g_map.addThing(Item::create(Ground), {2000 + x, 2000 + y, 6}, -1);

    // The child gets its own copy of the map and saves that. It ends with _exit, so that neither
    // exit handlers nor the fixture's teardown run in the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if(child == 0) {
        g_map.saveKrbm("world.krbm");
        _exit(0);
    }
    // The save has begun once its temporary file exists.
    const std::string temporary = "world.krbm.tmp-" + std::to_string(child);
    // The deadline keeps the test from hanging if the file never appears; the short sleep lets the
    // kill land early in the save.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while(!std::filesystem::exists(m_dir.file(temporary)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is gone before the files are read. A child that finished by itself
    // would have replaced the file, and the test would prove nothing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended before it could be killed";

    EXPECT_EQ(read("world.krbm"), old);
    g_map.clean();
    g_map.loadKrbm("world.krbm");
    EXPECT_FALSE(logged("Failed to load"));
    EXPECT_EQ(describeWorld(), oldWorld);
}

}
