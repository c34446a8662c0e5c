#include "client/world/mapfiletest.h"

#include <client/mapview/minimap.h>

#include <cstring>
#include <vector>

namespace {

using fixtures::Bytes;
using fixtures::Node;

// Items whose appearances cover what the minimap reads of a square: colour only from grounds, borders, bottom
// and top items; walking only on grounds; speeds past what a byte holds.
const std::vector<std::string>& itemAttributes()
{
    static const std::vector<std::string> table{
        Bytes().u8(0).u16(150).u8(28).u16(12).data,        // ground with a colour
        Bytes().u8(0).u16(3000).data,                      // ground too slow for a byte in tens
        Bytes().u8(0).u16(90).u8(12).data,                 // ground that cannot be walked on
        Bytes().u8(0).u16(90).u8(15).data,                 // ground that routes avoid
        Bytes().u8(0).u16(110).u8(28).u16(0).data,         // ground whose colour is none
        Bytes().u8(1).u8(28).u16(0x0134).data,             // border: the colour's low byte
        Bytes().u8(2).u8(28).u16(40).data,                 // on-bottom with a colour
        Bytes().u8(3).u8(28).u16(7).data,                  // on-top with a colour
        Bytes().u8(28).u16(99).data,                       // common item: its colour is not shown
        Bytes().u8(12).data,                               // not walkable
        Bytes().u8(15).data,                               // not pathable
        std::string(),                                     // nothing at all
        Bytes().u8(0).u16(120).u8(28).u16(30).u8(23).data, // translucent ground, made at once by the reader
    };
    return table;
}

constexpr int FirstItem = 100;
// A server id whose client id lies past the catalogue.
constexpr std::uint16_t UnknownClientServerId = 5000;

// The client as it runs: g_minimap installed as the maps' link while a map file loads, beside a second minimap
// fed each loaded square's tile as the map makes it.
class MinimapLoadTest : public MapFileTest {
protected:
    void SetUp() override
    {
        MapFileTest::SetUp();
        if(HasFatalFailure())
            return;
        fixtures::DatFile file;
        file.highestItem = FirstItem + static_cast<std::uint32_t>(itemAttributes().size()) - 1;
        std::vector<fixtures::ItemRecord> records;
        for(std::size_t i = 0; i < itemAttributes().size(); ++i) {
            fixtures::Entry entry;
            entry.attributes = itemAttributes()[i];
            file.entries.push_back(fixtures::classicEntry(entry));
            const auto id = static_cast<std::uint16_t>(FirstItem + i);
            records.push_back({0, serverId(id), id, "item", ""});
        }
        records.push_back({0, UnknownClientServerId, 9999, "unknown", ""});
        write("minimap.dat", fixtures::datFile(file));
        ASSERT_TRUE(g_things.loadDat("minimap.dat"));
        write("minimap.krb", fixtures::krbFile(records, 10, 5));
        g_things.loadKrb("minimap.krb");
        ASSERT_TRUE(g_things.isKrbLoaded());
        g_minimap.init();
        m_log.clear();
    }

    void TearDown() override
    {
        g_minimap.terminate();
        MapFileTest::TearDown();
    }

    static std::string lone(std::uint16_t server) { return Bytes().u8(9).u16(server).data; }
};

// Block by block, square by square, with the explored marks.
void expectSameMinimap(const Minimap& loaded, const Minimap& reference)
{
    for(int z = 0; z < Minimap::Floors; ++z) {
        const MinimapFloor& floor = loaded.getFloors()[z];
        const MinimapFloor& expected = reference.getFloors()[z];
        ASSERT_EQ(floor.size(), expected.size()) << "floor " << z;
        for(const auto& [key, block] : floor) {
            const auto it = expected.find(key);
            ASSERT_NE(it, expected.end()) << "block " << key;
            EXPECT_EQ(block.isExplored(), it->second.isExplored()) << "block " << key;
            for(int y = 0; y < MinimapBlock::Side; ++y)
                for(int x = 0; x < MinimapBlock::Side; ++x) {
                    const MinimapTile& got = block.getTile(x, y);
                    const MinimapTile& want = it->second.getTile(x, y);
                    EXPECT_TRUE(got.flags == want.flags && got.color == want.color && got.speed == want.speed)
                        << "block " << key << " square " << x << "," << y << ": flags " << int(got.flags) << "/"
                        << int(want.flags) << " colour " << int(got.color) << "/" << int(want.color) << " speed "
                        << int(got.speed) << "/" << int(want.speed);
                }
        }
    }
}

TEST_F(MinimapLoadTest, ALoadedMapShowsAsItsTilesWould)
{
    std::vector<Position> squares;
    std::vector<Node> tiles;
    const auto add = [&](int x, Node tile) {
        squares.emplace_back(1024 + x, 2000, 6);
        tiles.push_back(std::move(tile));
    };
    // Each item alone on a square, which the reader keeps without a tile; the last square's item is unknown.
    const int count = static_cast<int>(itemAttributes().size());
    for(int i = 0; i < count; ++i)
        add(i, fixtures::tile(static_cast<std::uint8_t>(i), 0, lone(serverId(FirstItem + i))));
    add(count, fixtures::tile(static_cast<std::uint8_t>(count), 0, lone(UnknownClientServerId)));
    // Squares whose tiles are made as they are read: more than one item, flags, a house, an item node.
    add(count + 1, fixtures::tile(static_cast<std::uint8_t>(count + 1), 0, lone(serverId(FirstItem + 2)),
                                  {fixtures::item(serverId(FirstItem + 7))}));
    add(count + 2,
        fixtures::tile(static_cast<std::uint8_t>(count + 2), 0, Bytes().u8(3).u32(4).data + lone(serverId(FirstItem))));
    add(count + 3, fixtures::houseTile(static_cast<std::uint8_t>(count + 3), 0, 9, lone(serverId(FirstItem + 5))));
    add(count + 4, fixtures::tile(static_cast<std::uint8_t>(count + 4), 0, "", {fixtures::item(serverId(FirstItem))}));
    // A second block of the same floor, and another floor.
    std::vector<Node> far{fixtures::tile(3, 200, lone(serverId(FirstItem + 1)))};
    std::vector<Node> below{fixtures::tile(0, 0, lone(serverId(FirstItem + 3)))};
    squares.emplace_back(1024 + 3, 2000 + 200, 6);
    squares.emplace_back(1024, 2000, 9);

    fixtures::KrbmHeader header;
    header.width = 300;
    header.height = 300;
    write("world.krbm",
          fixtures::krbmFile(header, {fixtures::mapData({}, {fixtures::tileArea(1024, 2000, 6, std::move(tiles)),
                                                             fixtures::tileArea(1024, 2000, 6, std::move(far)),
                                                             fixtures::tileArea(1024, 2000, 9, std::move(below))})}));
    g_map.loadKrbm("world.krbm");
    ASSERT_EQ(m_log.lines().size(), 0u) << m_log.lines().front();
    ASSERT_EQ(g_map.getTileCount(), squares.size());

    Minimap reference;
    for(const Position& square : squares) {
        ASSERT_TRUE(g_map.getTile(square)) << square.x << "," << square.y << "," << square.z;
        reference.updateTile(square, g_map.getTile(square));
    }
    expectSameMinimap(g_minimap, reference);

    // Squares told again once their tiles exist answer the same.
    for(const Position& square : squares)
        g_map.notificateTileUpdate(square);
    expectSameMinimap(g_minimap, reference);
}

}
