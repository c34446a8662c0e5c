// A tile keeps the stack priority and translucency of its things, and a summary of its stack for the drawing
// passes, beside the stack. These tests change what those were read from (a thing's appearance in place, a
// creature's outfit, the whole catalogue) and check that the tile acts on what is true now.
#include "drawtest.h"

#include <client/mapview/mapview.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

Outfit itemOutfit(int id)
{
    Outfit outfit;
    outfit.setCategory(ThingCategoryItem);
    outfit.setAuxId(id);
    return outfit;
}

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

class TileFactsDrawTest : public DrawTest {
protected:
    const Position m_origin{100, 100, 7};
    TilePtr tileAt(int dx, int dy) { return g_map.getOrCreateTile(Position(m_origin.x + dx, m_origin.y + dy, 7)); }
    // One map draw of the 2 × 2 squares from the origin, in the map view's order.
    void drawView()
    {
        std::vector<TilePtr> tiles;
        for(const auto& [x, y] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}})
            tiles.push_back(tileAt(x, y));
        ++Tile::s_drawPass;
        calls().clear();
        MapView::drawFloorPasses(
            tiles,
            [&](const Tile& tile) {
                return Point((tile.getPosition().x - m_origin.x) * 32, (tile.getPosition().y - m_origin.y) * 32);
            },
            1.0f, nullptr, false, nullptr);
    }
};

TEST_F(TileFactsDrawTest, ThePassesFollowAThingThatChangesInPlace)
{
    // An item of the south-east tile becomes a lying corpse of 2 × 2 squares between two draws: the creature of
    // the origin then waits for it and is drawn after it.
    for(int x = 0; x < 2; ++x)
        for(int y = 0; y < 2; ++y)
            tileAt(x, y)->addThing(make<RecordingItem>(FlatGround), -1);
    const auto creature = make<RecordingCreature>();
    tileAt(0, 0)->addThing(creature, -1);
    const auto item = make<RecordingItem>(PlainItem);
    tileAt(1, 1)->addThing(item, -1);
    drawView();
    EXPECT_EQ(tileAt(0, 0)->getCorpseCorrection(), 0);

    item->setId(LyingCorpse);
    drawView();
    EXPECT_EQ(tileAt(0, 0)->getCorpseCorrection(), 1);
    const auto first = [](const ThingPtr& thing) {
        const auto it = std::find_if(calls().begin(), calls().end(),
                                     [&](const DrawCall& call) { return call.thing == thing.get(); });
        return it - calls().begin();
    };
    EXPECT_GT(first(creature), first(item));

    // A stack change between draws counts too: without the corpse nothing waits.
    tileAt(1, 1)->removeThing(item);
    drawView();
    EXPECT_EQ(tileAt(0, 0)->getCorpseCorrection(), 0);
}

TEST_F(TileFactsDrawTest, ThePassesFollowAReloadedCatalogue)
{
    // The effects of a tile are drawn after its common items and before its on-top things. The item starts on
    // top; the catalogue read again makes it a common item (and its ground a border).
    const auto item = make<RecordingItem>(TopItem);
    const auto effect = make<RecordingEffect>(100u);
    for(const ThingPtr& thing : {ThingPtr(make<RecordingItem>(FlatGround)), ThingPtr(item), ThingPtr(effect)})
        tileAt(0, 0)->addThing(thing, -1);
    drawView();
    ASSERT_EQ(callsOf(item).size(), 1u);
    EXPECT_EQ(calls().back().thing, item.get());

    write("other.dat", TestCatalogue::bytes());
    ASSERT_TRUE(g_things.loadDat("other.dat"));
    ASSERT_EQ(item->getStackPriority(), 5);
    drawView();
    ASSERT_EQ(callsOf(item).size(), 1u);
    EXPECT_EQ(calls().back().thing, effect.get());
}

TEST_F(TileFactsDrawTest, ACreatureShownAsALayeredItemIsStillDrawnAsACreature)
{
    // A creature whose outfit is a ground stands at a ground's priority: the ground pass draws it, and the creature
    // pass still draws it as a creature.
    const auto creature = make<RecordingCreature>();
    tileAt(0, 0)->addThing(make<RecordingItem>(FlatGround), -1);
    tileAt(0, 0)->addThing(creature, -1);
    drawView();
    ASSERT_EQ(callsOf(creature).size(), 1u);
    creature->setOutfit(itemOutfit(FlatGround));
    ASSERT_EQ(creature->getStackPriority(), 0);
    drawView();
    EXPECT_EQ(callsOf(creature).size(), 2u);
}

}
