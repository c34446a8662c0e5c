// The drawing passes keep a summary of each tile's stack between map draws. These tests change what it was read
// from (a thing's appearance in place, the whole catalogue, a creature shown as an item) and check that the passes
// draw what is true now.
#include "client/world/drawtest.h"

#include <client/mapview/mapview.h>

#include <string>
#include <utility>
#include <vector>

namespace {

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
