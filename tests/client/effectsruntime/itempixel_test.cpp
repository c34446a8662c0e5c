/*
 * Checks that a wall item changes its look on a corrupted map and that a colour order set on the
 * item takes precedence. The fixture loads one grey item, registers its id as wall material and
 * starts from a new map. The test takes a plain and a coloured image first and compares the later
 * draws with them.
 */
#include "client/appearance/appearancefixtures.h"
#include "client/tempdir.h"
#include "framework/graphics/painterpixeltest.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/effects/materialcorruption.h>
#include <client/effectsruntime/materialcorruptionruntime.h>
#include <client/effectsruntime/shadermanager.h>
#include <client/world/item.h>
#include <client/world/map.h>

#include <framework/core/resourcemanager.h>
#include <framework/graphics/drawbatcher.h>

namespace {

// One plain grey wall item drawn on the GL device, on a map with and without material corruption showing.
class ItemPixelTest : public PainterPixelTest {
protected:
    static constexpr int Wall = 100;

    void SetUp() override
    {
        PainterPixelTest::SetUp();
        if(HasFatalFailure())
            return;
        painter->setAlphaWriting(true);
        g_resources.init("");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path(), false));
        m_dir.write("item.spr", fixtures::spriteFile({fixtures::rectPixels(0, 0, 31, 31, 160, 160, 160)}));
        ASSERT_TRUE(g_sprites.loadSpr("item.spr"));
        fixtures::DatFile file;
        // The highest item id is 100 and one entry follows, so Wall is the only item in the file.
        file.highestItem = Wall;
        fixtures::Entry wall;
        wall.spriteIds = {1};
        file.entries.push_back(fixtures::classicEntry(wall));
        m_dir.write("item.dat", fixtures::datFile(file));
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("item.dat"));
        // Starts from a new map and an empty registry, so that no session, setting or material id
        // from an earlier test affects the images.
        g_map = Map();
        g_materialCorruption.clearRegistry();
        g_materialCorruption.registerClientIds(MaterialWall, {Wall});
    }

    void TearDown() override
    {
        // The map goes first, so its wall and session state are dropped before the programs, types
        // and sprites are unloaded.
        g_map = Map();
        // The corruption session loaded the shader programs; the next test starts without them.
        g_shaders.terminate();
        g_materialCorruption.clearRegistry();
        g_things.terminate();
        g_sprites.unload();
        g_resources.terminate();
        PainterPixelTest::TearDown();
    }

    // Draws at the same place on a cleared target, so two results can be compared byte for byte.
    std::vector<std::uint8_t> drawn(const ItemPtr& item)
    {
        clearTarget();
        item->draw(Point(0, 0), 1.0f, false, nullptr);
        g_batcher.flush();
        return target();
    }

    TempDir m_dir;
};

TEST_F(ItemPixelTest, WallOnACorruptedMapDrawsWithItsMaterialLook)
{
    const ItemPtr item = Item::create(Wall);
    g_map.addThing(item, Position(10, 10, 7));
    const std::vector<std::uint8_t> plain = drawn(item);
    EXPECT_EQ(pixel(plain, 16, 16), (Rgba{160, 160, 160, 255}));
    item->setColorOrder(1);
    // Taken while the map is still clean, as the reference for the last check. The order then goes
    // back to 0 so that it does not hide the material look.
    const std::vector<std::uint8_t> coloured = drawn(item);
    item->setColorOrder(0);

    g_map.setCorruptionEnabled(true);
    // Must follow the enabling, as the setter has no effect without a requested session. Only the
    // wall channel is set, to its maximum of 255.
    g_map.setMaterialCorruption(255, 0, 0, 7);
    ASSERT_TRUE(g_materialCorruption.variantFor(item.get()));
    EXPECT_NE(drawn(item), plain);

    // An item coloured by the server keeps its coloured look.
    item->setColorOrder(1);
    EXPECT_EQ(drawn(item), coloured);
}

}
