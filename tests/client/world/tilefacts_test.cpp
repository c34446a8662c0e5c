// A tile keeps the stack priority and translucency of its things, and a summary of its stack for the drawing
// passes, beside the stack. These tests change what those were read from (a thing's appearance in place, a
// creature's outfit, the whole catalogue) and check that the tile acts on what is true now.
#include "drawtest.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

class TileFactsTest : public WorldTest {
public:
    const Position m_pos{100, 100, 7};
    TilePtr tile() { return g_map.getOrCreateTile(m_pos); }
    // The test catalogue read again with the common item turned into a ground.
    void reloadWithCommonAsGround()
    {
        fixtures::DatFile file = testCatalogue();
        fixtures::Entry ground;
        ground.attributes = fixtures::Bytes().u8(0).u16(100).data;
        file.entries[Common - 100] = fixtures::classicEntry(ground);
        write("reloaded.dat", fixtures::datFile(file));
        ASSERT_TRUE(g_things.loadDat("reloaded.dat"));
    }
};

TEST_F(TileFactsTest, AutomaticPlacementReadsThePrioritiesAsTheyAreNow)
{
    // A border goes after every ground and border. The second thing starts as a common item and becomes a
    // ground in place; the border must then go above it.
    const struct {
        const char* name;
        bool creature;
        std::function<void(TileFactsTest&, const ThingPtr&)> change;
    } cases[] = {
        {"item id changed", false, [](TileFactsTest&, const ThingPtr& thing) { thing->setId(Ground); }},
        {"catalogue reloaded", false, [](TileFactsTest& test, const ThingPtr&) { test.reloadWithCommonAsGround(); }},
        {"outfit changed", true,
         [](TileFactsTest&, const ThingPtr& thing) {
             static_cast<Creature*>(thing.get())->setOutfit(itemOutfit(Ground));
         }},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_map = Map();
        ASSERT_TRUE(g_things.loadDat("world.dat"));
        const ThingPtr changed = c.creature ? ThingPtr(new Creature) : ThingPtr(item(Common));
        tile()->addThing(item(Ground), -1);
        tile()->addThing(changed, -1);
        c.change(*this, changed);
        ASSERT_EQ(changed->getStackPriority(), 0);
        const ItemPtr border = item(Border);
        tile()->addThing(border, -1);
        EXPECT_EQ(tile()->getThingStackPos(border), 2);
    }
}

TEST_F(TileFactsTest, RemovalOnFloorSevenReadsTheTranslucencyAsItIsNow)
{
    // Removing a translucent thing looks again for what lights the square below; an item that became translucent
    // after it was placed counts as one.
    const Position below(m_pos.x, m_pos.y, m_pos.z + 1);
    const ItemPtr thing = item(Common);
    tile()->addThing(item(Ground), -1);
    tile()->addThing(thing, -1);
    g_map.getOrCreateTile(below)->setFlag(Tile::TranslucentLightFlag);
    thing->setId(Translucent);
    ASSERT_TRUE(tile()->removeThing(thing));
    EXPECT_FALSE(g_map.getTile(below)->hasFlag(Tile::TranslucentLightFlag));

    // And one that stopped being translucent no longer does.
    const ItemPtr was = item(Translucent);
    tile()->addThing(was, -1);
    ASSERT_TRUE(g_map.getTile(below)->hasFlag(Tile::TranslucentLightFlag));
    was->setId(Common);
    ASSERT_TRUE(tile()->removeThing(was));
    EXPECT_TRUE(g_map.getTile(below)->hasFlag(Tile::TranslucentLightFlag));
}

TEST_F(TileFactsTest, PrioritiesMoveWithTheirThings)
{
    // Filled past the limit (dropping the last common item), then emptied from the bottom: each priority stays
    // with its thing, so later placements go where the things now lie.
    const ItemPtr ground = item(Ground);
    const ItemPtr border = item(Border);
    tile()->addThing(ground, -1);
    tile()->addThing(border, -1);
    std::vector<ItemPtr> commons;
    for(int i = 0; i < Tile::MaxThings - 1; ++i) {
        commons.push_back(item(Common));
        tile()->addThing(commons.back(), -1);
    }
    ASSERT_EQ(tile()->getThingCount(), Tile::MaxThings);
    EXPECT_FALSE(tile()->hasThing(commons.front()));
    ASSERT_TRUE(tile()->removeThing(ground));
    ASSERT_TRUE(tile()->removeThing(commons[3]));

    const ItemPtr bottom = item(OnBottom);
    tile()->addThing(bottom, -1);
    EXPECT_EQ(tile()->getThingStackPos(bottom), 1);
    const ItemPtr newGround = item(Ground);
    tile()->addThing(newGround, -1);
    EXPECT_EQ(tile()->getThingStackPos(newGround), 0);
    EXPECT_EQ(tile()->getThingStackPos(border), 1);
    EXPECT_EQ(tile()->getThingStackPos(bottom), 2);
}

}

namespace {

// What a tile's bottom covers comes from the stack's summary: it follows a colour order set on the placed
// ground, a ground added below, and a reloaded catalogue.
TEST_F(TileFactsTest, CoverFollowsTheBottomThingAsItIsNow)
{
    const auto cover = [&] {
        bool opaque = false;
        bool ground = false;
        tile()->coverFacts(opaque, ground);
        return std::pair{opaque, ground};
    };
    EXPECT_EQ(cover(), std::pair(false, false)) << "an empty tile";
    const ItemPtr full = item(FullGround);
    tile()->addThing(full, -1);
    EXPECT_EQ(cover(), std::pair(true, true));
    full->setColorOrder(47);
    EXPECT_EQ(cover(), std::pair(false, true)) << "a see-through colour order";
    full->setColorOrder(0);
    EXPECT_EQ(cover(), std::pair(true, true));
    tile()->removeThing(full);
    tile()->addThing(item(Ground), -1);
    EXPECT_EQ(cover(), std::pair(false, false)) << "a ground that is not full";

    fixtures::DatFile file = testCatalogue();
    file.entries[Ground - 100] = file.entries[FullGround - 100];
    write("reloaded.dat", fixtures::datFile(file));
    ASSERT_TRUE(g_things.loadDat("reloaded.dat"));
    EXPECT_EQ(cover(), std::pair(true, true)) << "the ground became a full ground";
}

}
