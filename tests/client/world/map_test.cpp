/*
 * Drives g_map through its calls for tiles, creatures, texts, effects and the central position,
 * and checks both the resulting state and who is told about it. The fixture hooks a recording view
 * and a recording minimap into the map, so notifications can be counted and compared in order.
 * Tests about expiry step time with advance, and work the map defers runs when the dispatcher is
 * polled, so those calls must come before the checks that depend on them.
 */
#include "worldtest.h"

#include <client/world/animatedtext.h>
#include <client/world/effect.h>
#include <client/world/mapviewlink.h>
#include <client/world/monster.h>

#include <framework/core/adaptiverenderer.h>

#include <vector>

namespace {

// A view and a minimap that write down what the map tells them.
struct RecordingView : MapViewLink {
    void onTileUpdate(const Position& position) override { tiles.push_back(position); }
    void onMapCenterChange(const Position& position) override { centres.push_back(position); }
    Size getTileSize() const override { return tileSize; }
    std::vector<Position> tiles;
    std::vector<Position> centres;
    Size tileSize;
};

struct RecordingMinimap : MinimapLink {
    void updateTile(const Position& position, const TilePtr& tile) override { updates.emplace_back(position, tile); }
    void updateItemTile(const Position&, std::uint16_t) override {}
    MinimapTile getTile(const Position&) const override { return {}; }
    // Holding the tile pointer as well as the position lets a test tell an update for a live tile
    // from one for a removed tile, which arrives with a null tile.
    std::vector<std::pair<Position, TilePtr>> updates;
};

class MapTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        g_map.addMapView(&view);
        // Set after the base class has set up the world, so the recorders see only what the test
        // itself does to the map.
        g_minimapLink = &minimap;
    }
    void TearDown() override
    {
        // The global points at a member of this fixture, so it is cleared before the fixture goes
        // away and before the base class tears the world down.
        g_minimapLink = nullptr;
        WorldTest::TearDown();
    }

    // The id is set first because the map looks creatures up by it. The creature is then both
    // registered with the map and placed on a tile, two states that the tests later take apart.
    static CreaturePtr creature(std::uint32_t id, const Position& position)
    {
        CreaturePtr creature(new Monster);
        creature->setId(id);
        g_map.addCreature(creature);
        g_map.addThing(creature, position);
        return creature;
    }

    static AnimatedTextPtr text(const std::string& value, int color = 30)
    {
        AnimatedTextPtr text(new AnimatedText);
        text->setText(value);
        text->setColor(color);
        return text;
    }

    RecordingView view;
    RecordingMinimap minimap;
};

TEST_F(MapTest, TilesLiveInBlocksOnlyForSquaresAMapCanHold)
{
    // One square too far on each axis: x may go up to 65534, y may not be negative, and floors end
    // at 15. Creation, lookup and notification all have to ignore them quietly.
    for(const Position& outside : {Position(65535, 1, 7), Position(1, -1, 7), Position(1, 1, 16)}) {
        EXPECT_EQ(g_map.createTile(outside), nullptr) << outside;
        EXPECT_EQ(g_map.getTile(outside), nullptr) << outside;
        g_map.notificateTileUpdate(outside);
    }
    EXPECT_EQ(g_map.getTileCount(), 0u);
    EXPECT_TRUE(view.tiles.empty());

    // Neighbours across a block edge, and the last square a map holds.
    const Position corners[] = {{31, 31, 7}, {32, 31, 7}, {31, 32, 7}, {65534, 65534, 15}, {0, 0, 0}};
    for(const Position& position : corners)
        g_map.createTile(position);
    for(const Position& position : corners)
        EXPECT_EQ(g_map.getTile(position)->getPosition(), position);
    EXPECT_EQ(g_map.getTileCount(), 5u);

    const TilePtr kept = g_map.getTile({31, 31, 7});
    EXPECT_EQ(g_map.getOrCreateTile({31, 31, 7}), kept);
    // Creating on an occupied square replaces its tile. The test still holds the old one, so the
    // new tile cannot reuse its address and make this comparison meaningless.
    EXPECT_NE(g_map.createTile({31, 31, 7}), kept);
}

TEST_F(MapTest, ARowOfTilesIsWhatGetTileGivesSquareBySquare)
{
    // Tiles scattered over three blocks side by side, with the block between two of them missing on floor 6.
    for(const Position& position :
        {Position(30, 40, 7), Position(31, 40, 7), Position(32, 40, 7), Position(64, 40, 7), Position(95, 40, 7),
         Position(96, 40, 7), Position(10, 40, 6), Position(70, 40, 6), Position(65520, 40, 7), Position(65534, 40, 7)})
        g_map.createTile(position);
    // Blocks are 32 squares wide, so 72 squares from x = 28 run to 99 and cross the edges at 32,
    // 64 and 96. Likewise 26 squares from 65510 end at 65535, one past the last square a map
    // holds.
    const struct {
        Position start;
        int count;
    } rows[] = {
        {{28, 40, 7}, 72},    // across three block edges
        {{0, 40, 6}, 100},    // a missing block between two held ones
        {{31, 40, 7}, 1},     // one square
        {{65510, 40, 7}, 26}, // past the last square a map holds
        {{-3, 40, 7}, 40},    // from before the first
        {{30, 39, 7}, 8},     // a row without tiles
        {{30, 65535, 7}, 8},  // a row a map cannot hold
        {{30, 40, 16}, 8},    // a floor a map cannot hold
        {{30, 40, 7}, 0},
    };
    for(const auto& row : rows) {
        SCOPED_TRACE(row.start);
        // One slot more than the row needs, left null, shows whether getTileRow writes beyond its
        // count. With a count of 0 that slot is the whole buffer.
        std::vector<const TilePtr*> tiles(static_cast<std::size_t>(row.count) + 1, nullptr);
        g_map.getTileRow(row.start, row.count, tiles.data());
        for(int i = 0; i < row.count; ++i) {
            const Position position(row.start.x + i, row.start.y, row.start.z);
            ASSERT_NE(tiles[static_cast<std::size_t>(i)], nullptr) << i;
            // Addresses are compared, not tiles: the row must point at the very TilePtr that
            // getTile returns by reference. A square without a tile therefore still gets a
            // non-null pointer, to an empty TilePtr.
            EXPECT_EQ(tiles[static_cast<std::size_t>(i)], &g_map.getTile(position)) << position;
        }
        EXPECT_EQ(tiles.back(), nullptr) << "nothing written past the row";
    }
}

TEST_F(MapTest, EveryChangeReachesTheViewsAndTheMinimap)
{
    const ItemPtr ground = item(Ground);
    g_map.addThing(ground, {10, 10, 7});
    ASSERT_EQ(view.tiles, std::vector<Position>{Position(10, 10, 7)});
    ASSERT_EQ(minimap.updates.size(), 1u);
    EXPECT_EQ(minimap.updates[0].second, g_map.getTile({10, 10, 7}));

    EXPECT_TRUE(g_map.removeThing(ground));
    EXPECT_FALSE(g_map.removeThing(nullptr));
    g_map.cleanTile({10, 10, 7});
    // Adding, removing and cleaning give one notification each; the failed removal of a null thing
    // gives none.
    EXPECT_EQ(view.tiles.size(), 3u);
    // The emptied tile is gone, and the minimap hears of it with no tile.
    EXPECT_EQ(minimap.updates.back().second, nullptr);

    g_map.removeMapView(&view);
    g_map.addThing(item(Ground), {11, 10, 7});
    EXPECT_EQ(view.tiles.size(), 3u);
    // The minimap is not one of the map's views, so it goes on hearing of changes after the view
    // is removed: three updates before and one now.
    EXPECT_EQ(minimap.updates.size(), 4u);
}

TEST_F(MapTest, CreaturesStayKnownAfterLeavingTheirTile)
{
    const CreaturePtr wolf = creature(7, {20, 20, 7});
    EXPECT_EQ(g_map.getCreatureById(7), wolf);
    EXPECT_TRUE(g_map.removeThing(wolf));
    EXPECT_EQ(g_map.getCreatureById(7), wolf);
    // Id 0 belongs to no creature here, and removing it must leave creature 7 alone.
    g_map.removeCreatureById(0);
    g_map.removeCreatureById(7);
    EXPECT_EQ(g_map.getCreatureById(7), nullptr);

    const CreaturePtr bear = creature(8, {20, 20, 7});
    // Coloured once as the only thing on the tile and again with a ground beneath it, so that a
    // colour landing on the ground would show in the check below.
    g_map.colorizeThing(bear, Color::red);
    g_map.addThing(item(Ground), {20, 20, 7});
    g_map.colorizeThing(bear, Color::red);
    const ItemPtr ground = g_map.getTile({20, 20, 7})->getGround();
    // The creature is the top thing until a ground lies under it; then the colour stays with the creature.
    EXPECT_EQ(ground->getColorOverride(), Color::alpha);
    g_map.colorizeThing(ground, Color::red);
    EXPECT_EQ(ground->getColorOverride(), Color::red);
    g_map.removeThingColor(ground);
    EXPECT_EQ(ground->getColorOverride(), Color::alpha);

    // Creatures are forgotten and taken off their tiles, but the tile itself stays because it
    // still has its ground; the last line relies on that.
    g_map.cleanDynamicThings();
    EXPECT_EQ(g_map.getCreatureById(8), nullptr);
    EXPECT_FALSE(g_map.getTile({20, 20, 7})->hasCreature());
}

TEST_F(MapTest, AwarenessFollowsTheCentreAndItsFloorWindow)
{
    g_map.setCentralPosition({100, 100, 7});
    // Around (100, 100) on floor 7 the window is x 92 to 109 and y 94 to 107, reaching one square
    // further right and down than left and up. Each floor higher shifts it by one square both
    // ways, so floor 6 starts at (93, 95). Floor 8 is out of sight from floor 7.
    const struct {
        Position position;
        bool aware;
    } cases[] = {
        {{92, 94, 7}, true},   {{109, 107, 7}, true},  {{91, 100, 7}, false}, {{110, 100, 7}, false},
        {{101, 101, 6}, true}, {{100, 100, 8}, false}, {{92, 93, 7}, false},  {{100, 108, 7}, false},
        {{93, 95, 6}, true},   {{91, 93, 6}, false},
    };
    for(const auto& c : cases)
        EXPECT_EQ(g_map.isAwareOfPosition(c.position), c.aware) << c.position;
    EXPECT_EQ(g_map.getFirstAwareFloor(), 0);
    EXPECT_EQ(g_map.getLastAwareFloor(), 7);

    // Below ground the window is two floors either way, kept within the lowest floor: 10 gives 8
    // to 12, while 14 gives 12 to 15 instead of 16.
    for(const auto& [floor, first, last] : {std::tuple{10, 8, 12}, std::tuple{14, 12, 15}}) {
        g_map.setCentralPosition({100, 100, static_cast<std::int16_t>(floor)});
        EXPECT_EQ(g_map.getFirstAwareFloor(), first);
        EXPECT_EQ(g_map.getLastAwareFloor(), last);
        EXPECT_FALSE(g_map.isAwareOfPosition({100, 100, static_cast<std::int16_t>(first - 1)}));
        // Floors below the centre shift the window the other way. From floor 10 to floor 12 that
        // is two squares, so (98, 98, 12) is the square tested.
        EXPECT_TRUE(
            g_map.isAwareOfPosition({100 - (last - floor), 100 - (last - floor), static_cast<std::int16_t>(last)}));
    }
}

TEST_F(MapTest, MovingTheCentrePrunesWhatFallsOutOfTheWindow)
{
    g_map.setCentralPosition({100, 100, 7});
    const CreaturePtr nearby = creature(1, {101, 100, 7});
    const CreaturePtr farAway = creature(2, {109, 100, 7});
    const StaticTextPtr said(new StaticText);
    said->addMessage("a", Krc::MessageSay, "hi");
    // This text has no spoken message, unlike the one above. Both leave the window together, and
    // only the spoken one is kept.
    const StaticTextPtr plain(new StaticText);
    plain->setText("sign");
    g_map.addThing(said, {109, 101, 7});
    g_map.addThing(plain, {109, 102, 7});

    view.centres.clear();
    // Setting the same centre again is not a change, so views are not told.
    g_map.setCentralPosition({100, 100, 7});
    EXPECT_TRUE(view.centres.empty());

    // The right edge moves from x = 109 to 108, which puts the second creature and both texts just
    // outside while the first creature stays in.
    g_map.setCentralPosition({99, 100, 7});
    EXPECT_EQ(view.centres, std::vector<Position>{Position(99, 100, 7)});
    EXPECT_TRUE(g_map.getTile({101, 100, 7})->hasCreature());
    EXPECT_FALSE(g_map.getTile({109, 100, 7})->hasCreature());
    // Pruning takes the creature off its tile but not out of the map's register, so it can still
    // be found by id.
    EXPECT_EQ(g_map.getCreatureById(2), farAway);
    EXPECT_EQ(g_map.getStaticTexts(), std::vector<StaticTextPtr>{said});
}

TEST_F(MapTest, TheLocalPlayerIsBroughtInStepWithTheCentre)
{
    const LocalPlayerPtr player(new LocalPlayer);
    host.localPlayer = player;
    g_map.addThing(player, {100, 100, 7});
    g_map.setCentralPosition({100, 100, 7});
    // Taking the player off the tile directly puts him out of step with the centre. The map
    // corrects this in a deferred task, hence the poll before his position is checked.
    g_map.getTile({100, 100, 7})->removeThing(player);
    g_map.setCentralPosition({101, 100, 7});
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));

    // A stream session's map moving its own centre leaves the game's player where it stands in g_map.
    g_map.addThing(player, {101, 100, 7});
    const auto stream = std::make_shared<Map>();
    stream->setCentralPosition({300, 300, 7});
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_TRUE(g_map.getTile({101, 100, 7})->hasThing(player));
}

TEST_F(MapTest, SpectatorsAreScannedRowByRowFromTheCentreFloorDown)
{
    const CreaturePtr a = creature(1, {100, 99, 7});
    const CreaturePtr b = creature(2, {99, 100, 7});
    const CreaturePtr c = creature(3, {99, 100, 7});
    const CreaturePtr below = creature(4, {100, 100, 8});
    const CreaturePtr above = creature(5, {100, 100, 6});
    const CreaturePtr outside = creature(6, {102, 100, 7});
    const Position centre(100, 100, 7);
    // Within a tile the topmost creature comes first.
    const auto shared = g_map.getTile({99, 100, 7})->getCreatures();
    ASSERT_EQ(shared.size(), 2u);
    // The row y = 99 is scanned before y = 100, so the creature at (100, 99) leads although the
    // others stand further left.
    EXPECT_EQ(g_map.getSpectatorsInRange(centre, false, 1, 1), (std::vector<CreaturePtr>{a, shared[1], shared[0]}));
    // Asking for other floors adds floor 8 but not floor 6: creatures above the centre's floor are
    // left out.
    EXPECT_EQ(g_map.getSpectatorsInRange(centre, true, 1, 1),
              (std::vector<CreaturePtr>{a, shared[1], shared[0], below}));
    // The four numbers are offsets from the centre, here x from 0 to +2 and y fixed. That covers
    // 100 to 102 and leaves out the two creatures at x = 99.
    EXPECT_EQ(g_map.getSpectatorsInRangeEx(centre, false, 0, 2, 0, 0), std::vector<CreaturePtr>{outside});
    EXPECT_EQ(g_map.getSpectators(centre, false).size(), 4u);
}

TEST_F(MapTest, CoverComesFromFloorsAboveSeenDiagonally)
{
    const Position under(50, 50, 7);
    EXPECT_FALSE(g_map.isCovered(under, 0));
    // Each floor up moves the covering square by one in x and y, so two floors above (50, 50) it
    // is (52, 52).
    g_map.addThing(item(FullGround), {52, 52, 5});
    EXPECT_TRUE(g_map.isCovered(under, 0));
    // The second argument is the highest floor taken into account. With 6 the cover on floor 5 no
    // longer counts.
    EXPECT_FALSE(g_map.isCovered(under, 6));
    // An opaque square above a spot without a tile covers it completely; a wide thing needs all four.
    EXPECT_TRUE(g_map.isCompletelyCovered(under, 0));
    g_map.addThing(item(Wide), under);
    EXPECT_FALSE(g_map.isCompletelyCovered(under, 0));
    for(const Position& p : {Position(51, 52, 5), Position(52, 51, 5), Position(51, 51, 5)})
        g_map.addThing(item(FullGround), p);
    EXPECT_TRUE(g_map.isCompletelyCovered(under, 0));
    EXPECT_FALSE(g_map.isLookPossible({0, 0, 7}));
}

TEST_F(MapTest, SpeechAtOneSpotJoinsTheFirstBubbleThatTakesIt)
{
    const auto bubble = [](const std::string& name) {
        StaticTextPtr text(new StaticText);
        text->addMessage(name, Krc::MessageSay, "hello");
        return text;
    };
    g_map.addThing(bubble("ann"), {5, 5, 7});
    const std::size_t notified = view.tiles.size();
    // Same speaker and same words still count as a second message, and since no new bubble is
    // placed the views are not notified.
    g_map.addThing(bubble("ann"), {5, 5, 7});
    EXPECT_EQ(g_map.getStaticTexts().size(), 1u);
    EXPECT_EQ(g_map.getStaticText({5, 5, 7})->getMessagesCount(), 2u);
    EXPECT_EQ(view.tiles.size(), notified);
    g_map.addThing(bubble("bob"), {5, 5, 7});
    EXPECT_EQ(g_map.getStaticTexts().size(), 2u);
    g_map.cleanTexts();
    EXPECT_EQ(g_map.getStaticText({5, 5, 7}), nullptr);
}

TEST_F(MapTest, FloatingTextsStackMergeAndExpire)
{
    const AnimatedTextPtr first = text("15");
    g_map.addThing(first, {5, 5, 7});
    EXPECT_EQ(first->getOffset().y, 0);

    // A number on the same spot within 400 ms adds up and is not kept.
    advance(100);
    // False means the text was not placed on its own; its value went into the earlier one, 15 + 20
    // = 35.
    EXPECT_FALSE(g_map.placeAnimatedText(text("20"), {5, 5, 7}));
    EXPECT_EQ(first->getText(), "35");
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 1u);

    // Words do not merge: they stack 12 pixels up per line above what still overlaps.
    const AnimatedTextPtr word = text("miss");
    g_map.addThing(word, {5, 5, 7});
    // The first text has been rising for 100 ms, so the new line sits 12 pixels above where it is
    // now, rounded up to a whole pixel.
    EXPECT_EQ(word->getOffset().y, static_cast<int>(std::ceil(first->getLayoutY() + 12)));
    EXPECT_EQ(g_map.getAnimatedTexts().size(), 2u);

    // A second later the first text is gone, 1000 ms after it appeared.
    advance(900);
    // The merge at 100 ms did not extend the first text's life, which still ends at 1000 ms. The
    // word appeared at 100 ms and so lasts until 1100 ms.
    EXPECT_EQ(g_map.getAnimatedTexts(), std::vector<AnimatedTextPtr>{word});
    advance(100);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(MapTest, FloatingTextsThatWouldWaitTooLongStartAtTheTop)
{
    // Lines stack 12 pixels apart up to 48; a further one waits until the line below has risen 12 pixels.
    std::vector<AnimatedTextPtr> texts;
    for(int i = 0; i < 8; ++i) {
        texts.push_back(text("word"));
        g_map.addThing(texts.back(), {5, 5, 7});
    }
    // Pairs of vertical offset and delay. Rising 12 pixels takes 250 ms, so the sixth line waits
    // 250 ms and each later one 250 ms more.
    const int expected[][2] = {{0, 0}, {12, 0}, {24, 0}, {36, 0}, {48, 0}, {48, 250}, {48, 500}, {48, 750}};
    for(std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i]->getOffset().y, expected[i][0]) << i;
        EXPECT_EQ(texts[i]->getDelay(), expected[i][1]) << i;
    }

    // A number needing more than 250 ms of delay starts at once at 48 pixels.
    for(int i = 0; i < 6; ++i)
        g_map.addThing(text(std::to_string(i), 5 + i), {5, 5, 7});
    // A colour of its own, like the six numbers before it, keeps this one from being added to
    // another number, which would leave no new text to check.
    const AnimatedTextPtr number = text("99", 200);
    g_map.addThing(number, {5, 5, 7});
    EXPECT_EQ(number->getOffset().y, 48);
    EXPECT_EQ(number->getDelay(), 0);
}

TEST_F(MapTest, TheOldestFloatingTextOfAKindMakesRoom)
{
    // The limit depends on the renderer's speed level, so the level is fixed before the limit is
    // read.
    g_adaptiveRenderer.forceSpeed(0);
    const int limit = g_adaptiveRenderer.textsLimit();
    std::vector<AnimatedTextPtr> numbers;
    for(int i = 0; i < limit; ++i) {
        numbers.push_back(text(std::to_string(i), 1 + i % 200));
        g_map.addThing(numbers.back(), {static_cast<std::int32_t>(10 + 3 * i), 5, 7});
    }
    const AnimatedTextPtr word = text("word");
    g_map.addThing(word, {0, 0, 7});
    // The numbers are now one over their limit, so the oldest number goes. The word does not count
    // towards that limit, which leaves limit + 1 texts in the list.
    g_map.addThing(text("7", 3), {500, 5, 7});
    const auto& list = g_map.getAnimatedTexts();
    EXPECT_EQ(list.size(), static_cast<std::size_t>(limit + 1));
    EXPECT_EQ(std::find(list.begin(), list.end(), numbers[0]), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), word), list.end());
}

TEST_F(MapTest, EffectsLeaveTheirTileWhenTheirAnimationHasPlayed)
{
    EffectPtr effect(new Effect);
    effect->setId(1);
    // Before it appears no phase time is known: the first phase, and no division by it.
    EXPECT_EQ(effect->getPhase(500, true), 0);
    g_map.addThing(effect, {7, 7, 7});
    ASSERT_EQ(g_map.getTile({7, 7, 7})->getEffects().size(), 1u);
    // A classic effect of one phase plays 75 ms.
    advance(74);
    EXPECT_EQ(g_map.getTile({7, 7, 7})->getEffects().size(), 1u);
    advance(1);
    EXPECT_TRUE(g_map.getTile({7, 7, 7})->getEffects().empty());

    EffectPtr special(new Effect);
    special->setId(2);
    // A duration set on the effect takes the place of the 75 ms, and with one phase it is also the
    // whole lifetime.
    special->setPhaseDuration(120);
    g_map.addThing(special, {7, 7, 7});
    EXPECT_EQ(special->getPhase(250, true), 0); // one phase: at most phase 0
    EXPECT_EQ(special->getLifetime(), 120);
    advance(119);
    EXPECT_EQ(g_map.getTile({7, 7, 7})->getEffects().size(), 1u);
    advance(1);
    EXPECT_TRUE(g_map.getTile({7, 7, 7})->getEffects().empty());
}

TEST_F(MapTest, ItemsAreFoundOncePerTileUpToTheLimit)
{
    // Two matching items on each of three tiles: a search that counted items instead of tiles
    // would return six.
    for(int x = 0; x < 3; ++x) {
        g_map.addThing(item(Common), {x, 0, 7});
        g_map.addThing(item(Common), {x, 0, 7});
    }
    g_map.addThing(item(OnTop), {9, 9, 7});
    EXPECT_EQ(g_map.findItemsById(Common, 1).size(), 1u);
    const auto all = g_map.findItemsById(Common, 100);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all.begin()->first, Position(0, 0, 7));
    EXPECT_TRUE(g_map.findItemsById(Common, 0).empty());

    g_map.clean();
    EXPECT_EQ(g_map.getTileCount(), 0u);
}

}

namespace {

TEST_F(MapTest, TilesOutliveAStreamMapSafely)
{
    TilePtr kept;
    {
        const auto stream = std::make_shared<Map>();
        kept = stream->getOrCreateTile({3, 3, 7});
        EXPECT_EQ(kept->getMap(), stream.get());
    }
    // When its own map is destroyed, a tile that is still held falls back to g_map instead of
    // keeping a dangling pointer.
    EXPECT_EQ(kept->getMap(), &g_map);
    // Falling back does not put the tile into g_map, so things can be added to it without a tile
    // turning up there.
    kept->addThing(item(Ground), -1);
    EXPECT_EQ(g_map.getTile({3, 3, 7}), nullptr);
}

}
