/*
 * Round-trips g_map through the KRCM format and feeds the loader files built by hand. Maps written
 * by saveKrcm are read back or compared byte for byte, while bytes assembled by the fixtures, some
 * of them malformed, go into loadKrcm. Results are judged by the tiles left in g_map and by the
 * messages caught in the log, so the loop over bad files clears the log before each case.
 */
#include "mapfiletest.h"

#include <client/appearance/thingtypemanager.h>

namespace {

using fixtures::Bytes;
using fixtures::KrcmTile;

class KrcmTest : public MapFileTest {
protected:
    // The tile is dereferenced unchecked, so the position must hold one. Creatures do not appear
    // in the result, since it is built from the tile's item list alone.
    static std::vector<std::pair<std::uint32_t, int>> itemsAt(const Position& position)
    {
        std::vector<std::pair<std::uint32_t, int>> items;
        for(const ItemPtr& item : g_map.getTile(position)->getItems())
            items.emplace_back(item->getId(), item->getStoredCount());
        return items;
    }
};

TEST_F(KrcmTest, SavedTilesReadBackWithTheirItemsInStackOrder)
{
    const Position first(100, 200, 7);
    const Position second(40000, 3, 0);
    g_map.addThing(Item::create(Ground), first, -1);
    g_map.addThing(CreaturePtr(new Creature), first, -1);
    const ItemPtr coins = Item::create(Stackable);
    coins->setCount(300);
    g_map.addThing(coins, first, -1);
    g_map.addThing(Item::create(OnTop), first, -1);
    g_map.addThing(Item::create(Common), second, -1);
    // A tile without things is not written: three tiles exist here, but only two are there after
    // loading.
    g_map.createTile({1, 1, 1});
    const auto before = itemsAt(first);

    g_map.saveKrcm("world.krcm");
    EXPECT_TRUE(logged("count 300 does not fit its byte, written as 255"));
    EXPECT_TRUE(filesStartingWith("world.krcm.tmp").empty());
    g_map = Map();
    ASSERT_TRUE(g_map.loadKrcm("world.krcm"));
    EXPECT_FALSE(logged("different dat signature"));

    // Only the coins differ from what was on the tile before saving, because their 300 was cut to
    // 255 in the file.
    auto expected = before;
    for(auto& [id, count] : expected)
        if(id == static_cast<std::uint32_t>(Stackable))
            count = 255;
    EXPECT_EQ(itemsAt(first), expected);
    EXPECT_EQ(itemsAt(second), (std::vector<std::pair<std::uint32_t, int>>{{Common, 1}}));
    EXPECT_FALSE(g_map.getTile({1, 1, 1}));
    EXPECT_EQ(g_map.getTileCount(), 2u);

    // Saved again, the file is the same.
    const std::string saved = read("world.krcm");
    g_map.saveKrcm("world.krcm");
    EXPECT_EQ(read("world.krcm"), saved);
}

TEST_F(KrcmTest, AnEmptyMapIsTheHeaderAndTheEndRecord)
{
    g_map.saveKrcm("empty.krcm");
    // The 30 is where the tile records start: 4 bytes of magic, 2 + 2 + 4 for the numbers, 10 for
    // the length-prefixed description, 4 + 2 for signature and protocol, and 2 for the empty
    // string.
    const std::string expected = Bytes()
                                     .raw("KRCM")
                                     .u16(30)
                                     .u16(1)
                                     .u32(0)
                                     .str("KRCM 1.0")
                                     .u32(g_things.getDatSignature())
                                     .u16(g_protocolSettings.getProtocolVersion())
                                     .str("")
                                     .u16(65535)
                                     .u16(65535)
                                     .u8(255)
                                     .data;
    EXPECT_EQ(read("empty.krcm"), expected);
}

TEST_F(KrcmTest, InvalidItemsAreSkippedAndATileRecordReplacesTheTile)
{
    g_map.addThing(Item::create(Common), {10, 10, 7}, -1);
    const std::vector<KrcmTile> tiles{
        {5, 5, 7, {{0, 1}, {Ground, 1}, {9999, 1}, {Stackable, 44}}},
        {10, 10, 7, {}},
    };
    // A signature that is off by one only causes a warning; the load still succeeds.
    write("load.krcm", fixtures::krcmFile(tiles, g_things.getDatSignature() + 1));
    ASSERT_TRUE(g_map.loadKrcm("load.krcm"));
    EXPECT_TRUE(logged("krcm map loaded was created with a different dat signature"));
    EXPECT_EQ(itemsAt({5, 5, 7}), (std::vector<std::pair<std::uint32_t, int>>{{Ground, 1}, {Stackable, 44}}));
    ASSERT_TRUE(g_map.getTile({10, 10, 7}));
    EXPECT_TRUE(g_map.getTile({10, 10, 7})->isEmpty());
}

TEST_F(KrcmTest, MalformedFilesAnswerFalseWithTheirReason)
{
    const std::string good = fixtures::krcmFile({{5, 5, 7, {{Ground, 1}}}}, g_things.getDatSignature());
    struct Case {
        std::string bytes;
        std::string message;
    };
    // Cutting 3 bytes from the good file leaves 2 of the 5 in its end record, so the read fails
    // after the tile is complete. The "KR" case runs last and must leave that tile in place, as it
    // is looked up after the loop.
    const Case cases[] = {
        {fixtures::krcmFile({}, 0, 1, "KRBM"), "invalid krcm file"},
        {fixtures::krcmFile({}, 0, 2), "krcm version not supported"},
        {good.substr(0, good.size() - 3), "read failed"},
        {"KR", "invalid krcm file"},
    };
    for(const Case& c : cases) {
        m_log.clear();
        write("bad.krcm", c.bytes);
        EXPECT_FALSE(g_map.loadKrcm("bad.krcm")) << c.message;
        EXPECT_TRUE(logged("failed to load KRCM map: ")) << c.message;
        EXPECT_TRUE(logged(c.message)) << c.message;
    }
    // The truncated file's tile was read before the end ran out.
    EXPECT_TRUE(g_map.getTile({5, 5, 7}));

    m_log.clear();
    g_map.saveKrcm("no/such/folder/world.krcm");
    EXPECT_TRUE(logged("failed to save KRCM map: "));
}

}
