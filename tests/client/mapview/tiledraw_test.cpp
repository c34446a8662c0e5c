#include "client/world/allocationcounter.h"
#include "client/world/drawtest.h"

#include <client/mapview/mapview.h>

#include <framework/core/adaptiverenderer.h>

#include <algorithm>

namespace {

constexpr int Tile32 = 32;

class TileDrawTest : public DrawTest {
protected:
    const Position m_origin{100, 100, 7};

    TilePtr tileAt(int dx, int dy) { return g_map.getOrCreateTile(at(dx, dy)); }
    Position at(int dx, int dy) const { return Position(m_origin.x + dx, m_origin.y + dy, m_origin.z); }

    // Stacks things on the tile (dx, dy) from the origin, each by its stack priority.
    template <typename... T> TilePtr stack(int dx, int dy, const T&... things)
    {
        TilePtr tile = tileAt(dx, dy);
        (tile->addThing(things, -1), ...);
        return tile;
    }

    // The screen point of a tile of the view that starts at the origin.
    static Point destOf(int dx, int dy, float scale)
    {
        return Point(static_cast<int>(static_cast<float>(dx * Tile32) * scale),
                     static_cast<int>(static_cast<float>(dy * Tile32) * scale));
    }

    // One map draw of a width × height view from the origin through the map view's passes, the tiles by
    // diagonals from the top-left (each diagonal from its lowest row up), as the view's tile cache holds them.
    void drawView(int width, int height, float scale = 1.0f, LightView* light = nullptr, bool largeGrounds = false)
    {
        drawTiles(viewOrder(width, height), scale, light, largeGrounds);
    }

    static std::vector<std::pair<int, int>> viewOrder(int width, int height)
    {
        std::vector<std::pair<int, int>> order;
        for(int d = 0; d <= width + height - 2; ++d)
            for(int ix = std::max(d - height + 1, 0), iy = d - ix; iy >= 0 && ix < width; ++ix, --iy)
                order.emplace_back(ix, iy);
        return order;
    }

    // The tiles of the order that exist, drawn through the map view's passes.
    void drawTiles(const std::vector<std::pair<int, int>>& order, float scale, LightView* light, bool largeGrounds)
    {
        m_tiles.clear();
        for(const auto& [x, y] : order)
            if(const TilePtr& tile = g_map.getTile(at(x, y)))
                m_tiles.push_back(tile);
        ++Tile::s_drawPass;
        MapView::drawFloorPasses(
            m_tiles,
            [&](const Tile& tile) {
                return destOf(tile.getPosition().x - m_origin.x, tile.getPosition().y - m_origin.y, scale);
            },
            scale, light, largeGrounds, nullptr);
    }

    // Kept between draws, so that a repeated draw allocates nothing.
    std::vector<TilePtr> m_tiles;

    // Index of a thing's first draw in the recording, or -1.
    static int firstDraw(const ThingPtr& thing)
    {
        const auto it = std::find_if(calls().begin(), calls().end(),
                                     [&](const DrawCall& call) { return call.thing == thing.get(); });
        return it == calls().end() ? -1 : static_cast<int>(it - calls().begin());
    }
};

TEST_F(TileDrawTest, ElevationGrowsThingByThingUpToTheCap)
{
    const struct {
        const char* name;
        std::vector<int> ids; // stack order as placed
        float scale;
        std::vector<int> lifts; // per thing in ids order
        int groundElevation;
        int finalElevation;
    } cases[] = {
        // The bottom pass adds the ground's elevation once more, so the on-bottom thing is drawn at 8.
        {"ground, on-bottom, item", {RaisedGround, RaisedBottom, PlainItem}, 1.0f, {0, 8, 16}, 4, 16},
        {"scaled", {RaisedGround, RaisedBottom, PlainItem}, 1.5f, {0, 12, 24}, 4, 16},
        {"border over ground", {RaisedGround, FlatBorder, PlainItem}, 1.0f, {0, 4, 12}, 6, 12},
        // The later common item lies under the earlier one; the top one is drawn first.
        {"capped", {RaisedGround, HighItem, PlainItem}, 1.0f, {0, 8, 24}, 4, 24},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_map = Map();
        calls().clear();
        std::vector<ItemPtr> things;
        for(const int id : c.ids)
            things.push_back(make<RecordingItem>(id));
        const TilePtr tile = tileAt(0, 0);
        for(const ItemPtr& thing : things)
            tile->addThing(thing, -1);
        drawView(1, 1, c.scale);
        EXPECT_EQ(tile->getGroundElevation(), c.groundElevation);
        EXPECT_EQ(tile->getDrawElevation(), c.finalElevation);
        for(std::size_t i = 0; i < things.size(); ++i) {
            const std::vector<DrawCall> drawn = callsOf(things[i]);
            ASSERT_EQ(drawn.size(), 1u) << i;
            EXPECT_EQ(drawn[0].dest, Point(-c.lifts[i], -c.lifts[i])) << i;
        }
    }
}

TEST_F(TileDrawTest, StacksPlacedOutOfPriorityOrderDrawAsTheyLie)
{
    // Things placed at given indices, as a server may, keep the order they lie in; the passes draw each once, the
    // bottom pass counting every ground and border it passes again, whether the map view's corpse pass ran first or
    // the passes are called one by one.
    const struct {
        const char* name;
        std::vector<int> ids; // bottom first, each placed at its index
        std::vector<int> lifts;
        int finalElevation;
    } cases[] = {
        // The border behind the on-bottom thing is drawn by the ground pass at the ground's elevation and lifts
        // whatever the bottom pass draws after it.
        {"border over on-bottom", {RaisedGround, RaisedBottom, FlatBorder, PlainItem}, {0, 10, 4, 20}, 20},
        // The on-top thing ends the bottom; the item over it is raised by the ground twice.
        {"on-top under an item", {RaisedGround, TopItem, PlainItem}, {0, 0, 8}, 8},
        {"two grounds", {RaisedGround, RaisedGround, PlainItem}, {0, 4, 16}, 16},
    };
    for(const bool corpsePass : {true, false}) {
        for(const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (corpsePass ? ", map view passes" : ", passes one by one"));
            g_map = Map();
            calls().clear();
            std::vector<ItemPtr> things;
            const TilePtr tile = tileAt(0, 0);
            for(std::size_t i = 0; i < c.ids.size(); ++i) {
                things.push_back(make<RecordingItem>(c.ids[i]));
                tile->addThing(things.back(), static_cast<int>(i));
            }
            for(std::size_t i = 0; i < things.size(); ++i)
                ASSERT_EQ(tile->getThing(static_cast<int>(i)), things[i]);
            if(corpsePass) {
                drawView(1, 1);
            } else {
                ++Tile::s_drawPass;
                tile->drawGround(Point(), 1.0f, nullptr);
                tile->drawBottom(Point(), 1.0f, nullptr);
                tile->drawTop(Point(), 1.0f, nullptr);
            }
            EXPECT_EQ(tile->getDrawElevation(), c.finalElevation);
            for(std::size_t i = 0; i < things.size(); ++i) {
                const std::vector<DrawCall> drawn = callsOf(things[i]);
                ASSERT_EQ(drawn.size(), 1u) << i;
                EXPECT_EQ(drawn[0].dest, Point(-c.lifts[i], -c.lifts[i])) << i;
            }
        }
    }
}

TEST_F(TileDrawTest, ATileWithNothingOverItsGroundsSkipsItsPassesAsTheyWouldHaveLeftIt)
{
    // Two tiles stacked alike, apart: after the ground pass, one skips its bottom, large-ground and top passes
    // when it can, the other runs them. A skipped tile ends where the passes leave the other and they draw
    // nothing; a tile that cannot skip is left as the ground pass left it.
    const struct {
        const char* name;
        std::vector<int> ids;
        bool creature;
        bool effect;
        bool translucentLight;
        bool skips;
    } cases[] = {
        {"nothing", {}, false, false, false, true},
        {"ground", {FlatGround}, false, false, false, true},
        {"raised ground and border", {RaisedGround, FlatBorder}, false, false, false, true},
        {"two raised grounds", {RaisedGround, RaisedGround}, false, false, false, true},
        {"translucent light without a light view", {FlatGround}, false, false, true, true},
        {"on-bottom", {RaisedGround, RaisedBottom}, false, false, false, false},
        {"item", {RaisedGround, PlainItem}, false, false, false, false},
        {"on-top", {FlatGround, TopItem}, false, false, false, false},
        {"large ground", {LargeGround}, false, false, false, false},
        {"creature", {FlatGround}, true, false, false, false},
        {"effect", {RaisedGround}, false, true, false, false},
    };
    for(const bool withLight : {false, true}) {
        for(const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withLight ? ", with a light view" : ""));
            g_map = Map();
            calls().clear();
            LightView light;
            LightView* lightView = withLight ? &light : nullptr;
            const TilePtr skipping = tileAt(0, 0);
            const TilePtr passing = tileAt(3, 0);
            for(const TilePtr& tile : {skipping, passing}) {
                for(const int id : c.ids)
                    tile->addThing(make<RecordingItem>(id), -1);
                if(c.creature)
                    tile->addThing(make<RecordingCreature>(), -1);
                if(c.effect)
                    tile->addThing(make<RecordingEffect>(100u), -1);
                if(c.translucentLight)
                    tile->setFlag(Tile::TranslucentLightFlag);
            }
            ++Tile::s_drawPass;
            skipping->drawGround(Point(), 1.0f, lightView);
            passing->drawGround(destOf(3, 0, 1.0f), 1.0f, lightView);
            const std::size_t groundDraws = calls().size();
            const int groundElevation = skipping->getDrawElevation();
            const bool skips = c.skips && !(c.translucentLight && withLight);
            ASSERT_EQ(skipping->skipPassesOverGrounds(lightView, true), skips);
            passing->drawBottom(destOf(3, 0, 1.0f), 1.0f, lightView);
            passing->drawLargeGrounds(destOf(3, 0, 1.0f), 1.0f, lightView);
            passing->drawTop(destOf(3, 0, 1.0f), 1.0f, lightView);
            if(skips) {
                EXPECT_EQ(calls().size(), groundDraws) << "the passes draw nothing";
                EXPECT_EQ(skipping->getDrawElevation(), passing->getDrawElevation());
            } else {
                EXPECT_EQ(skipping->getDrawElevation(), groundElevation);
            }
        }
    }
}

TEST_F(TileDrawTest, ACreatureIsDrawnOverWhatItCoversAndUnderWhatStandsInFront)
{
    // A creature twice its size reaches a square right and down: the small things of the neighbours drawn
    // later go under it and are not drawn again; tall things stay for their own pass, after it.
    const auto creature = make<RecordingCreature>();
    creature->setDrawScale(2.0f);
    stack(0, 0, make<RecordingItem>(FlatGround), creature);
    const auto small = make<RecordingItem>(SmallBottom);
    const auto plain = make<RecordingItem>(PlainItem);
    const auto tall = make<RecordingItem>(TallBottom);
    const auto hidden = make<RecordingItem>(PlainItem);
    stack(1, 0, make<RecordingItem>(RaisedGround), small, plain);
    stack(0, 1, make<RecordingItem>(FlatGround), tall, hidden);
    stack(1, 1, make<RecordingItem>(FlatGround));
    LightView light;
    drawView(2, 2, 1.0f, &light);

    const int drawnAt = firstDraw(creature);
    ASSERT_GE(drawnAt, 0);
    for(const ItemPtr& under : std::initializer_list<ItemPtr>{small, plain}) {
        const std::vector<DrawCall> drawn = callsOf(under);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_LT(firstDraw(under), drawnAt);
        EXPECT_EQ(drawn[0].light, &light);
    }
    // Pre-drawn as the neighbour's bottom pass would: its ground's elevation counted twice.
    EXPECT_EQ(callsOf(small)[0].dest, destOf(1, 0, 1.0f) - Point(8, 8));
    EXPECT_EQ(callsOf(plain)[0].dest, destOf(1, 0, 1.0f) - Point(8, 8));
    // A tall thing ends the neighbour's pre-draw: nothing above it goes under the creature either.
    EXPECT_GT(firstDraw(tall), drawnAt);
    EXPECT_GT(firstDraw(hidden), drawnAt);
    EXPECT_EQ(callsOf(creature).size(), 1u);
}

TEST_F(TileDrawTest, DrawnNeighboursInFrontAreRedrawnOverTheCreature)
{
    const struct {
        const char* name;
        Point walkOffset;
        bool southDrawn;
        bool again;
        std::vector<int> before; // item ids of the south tile drawn just before the creature
        std::vector<int> after;  // item ids redrawn just after it
    } cases[] = {
        {"south tile drawn", {0, 8}, true, false, {}, {TallBottom, PlainItem}},
        {"ends on the row edge", {0, 32}, true, false, {}, {}},
        {"south tile not drawn yet", {0, 8}, false, false, {SmallBottom}, {}},
        {"second draw of the frame", {0, 8}, false, true, {}, {}},
        {"inside its square", {-4, 0}, false, false, {}, {}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_map = Map();
        const auto creature = make<RecordingCreature>();
        creature->slide(c.walkOffset);
        const TilePtr tile = stack(0, 0, make<RecordingItem>(FlatGround));
        const TilePtr south = stack(0, 1, make<RecordingItem>(RaisedGround), make<RecordingItem>(SmallBottom),
                                    make<RecordingItem>(TallBottom), make<RecordingItem>(PlainItem));
        ++Tile::s_drawPass;
        const Point dest(64, 64);
        LightView light;
        south->drawGround(dest + Point(0, Tile32), 1.0f, &light);
        if(c.southDrawn)
            south->drawBottom(dest + Point(0, Tile32), 1.0f, &light);
        tile->drawGround(dest, 1.0f, &light);
        if(c.again)
            creature->setDrawPass(Tile::s_drawPass);
        calls().clear();
        tile->drawCreatureDepthOrdered(creature.get(), dest, dest, Point(), 1.0f, &light, true);

        const auto it = std::find_if(calls().begin(), calls().end(),
                                     [&](const DrawCall& call) { return call.thing == creature.get(); });
        ASSERT_NE(it, calls().end());
        EXPECT_EQ(it->dest, dest);
        EXPECT_EQ(it->light, c.again ? nullptr : &light) << "a second draw adds no light";
        const auto ids = [](auto from, auto to) {
            std::vector<int> out;
            for(; from != to; ++from)
                out.push_back(static_cast<int>(from->thing->getId()));
            return out;
        };
        EXPECT_EQ(ids(calls().begin(), it), c.before);
        EXPECT_EQ(ids(it + 1, calls().end()), c.after);
        for(auto redrawn = it + 1; redrawn != calls().end(); ++redrawn) {
            EXPECT_EQ(redrawn->light, nullptr);
            // As in the bottom pass: the ground's elevation counted twice.
            EXPECT_EQ(redrawn->dest, dest + Point(0, Tile32) - Point(8, 8));
        }
    }
}

TEST_F(TileDrawTest, CreaturesUnderACorpseAreDrawnFromTheLastCorpsesTile)
{
    // A 2 × 2 corpse covers the three squares north-west of its own. The tile (0, 0) comes first in the view's
    // order, so its own top pass draws only its on-top thing; its creatures and effects wait for the bottom
    // pass of the last corpse that covers it.
    for(const bool twoCorpses : {false, true}) {
        SCOPED_TRACE(twoCorpses ? "two corpses" : "one corpse");
        g_map = Map();
        calls().clear();
        const auto creature = make<RecordingCreature>();
        const auto top = make<RecordingItem>(TopItem);
        const auto effect = make<RecordingEffect>(100u);
        const TilePtr covered = stack(0, 0, make<RecordingItem>(FlatGround), top, creature, effect);
        const auto corpse = make<RecordingItem>(LyingCorpse);
        stack(1, 1, make<RecordingItem>(FlatGround), corpse);
        stack(1, 0, make<RecordingItem>(FlatGround));
        if(twoCorpses)
            tileAt(1, 0)->addThing(make<RecordingItem>(LyingCorpse), -1);
        stack(0, 1, make<RecordingItem>(FlatGround));
        LightView light;
        drawView(2, 2, 1.0f, &light);

        EXPECT_EQ(covered->getCorpseCorrection(), twoCorpses ? 2 : 1);
        // Drawn by the covered tile's creature pass and again by its top pass, both called from the corpse's
        // bottom pass; only the first adds light.
        const std::vector<DrawCall> creatureDraws = callsOf(creature);
        ASSERT_EQ(creatureDraws.size(), 2u);
        EXPECT_GT(firstDraw(creature), firstDraw(corpse));
        EXPECT_EQ(creatureDraws[0].light, &light);
        EXPECT_EQ(creatureDraws[1].light, nullptr);
        for(const DrawCall& call : creatureDraws)
            EXPECT_EQ(call.dest, destOf(0, 0, 1.0f));
        // On-top things do not wait: drawn by the tile's own top pass and by every later one.
        EXPECT_EQ(callsOf(top).size(), twoCorpses ? 3u : 2u);
        EXPECT_LT(firstDraw(top), firstDraw(corpse));
        ASSERT_EQ(callsOf(effect).size(), 1u);
        EXPECT_GT(firstDraw(effect), firstDraw(corpse));
    }
}

TEST_F(TileDrawTest, ShiftedItemsAreDrawnAgainOverTheSquaresTheyReach)
{
    const auto far = make<RecordingItem>(PlainItem);
    far->setDrawOffset(Point(40, 10)); // reaches 2 squares east, 1 south
    const auto near = make<RecordingItem>(PlainItem);
    near->setDrawOffset(Point(5, -3)); // reaches 1 square east
    stack(0, 0, make<RecordingItem>(FlatGround), far, near);
    for(int x = 0; x < 3; ++x)
        for(int y = 0; y < 2; ++y)
            if(x != 0 || y != 0)
                stack(x, y, make<RecordingItem>(FlatGround));
    drawView(3, 2, 2.0f);

    EXPECT_EQ(tileAt(2, 1)->getSouthEastReach(), Point(2, 1));
    EXPECT_EQ(tileAt(1, 0)->getSouthEastReach(), Point(1, 0));
    // Once by its own tile, then by each tile it reaches, always at its own square.
    const std::vector<DrawCall> farDraws = callsOf(far);
    EXPECT_EQ(farDraws.size(), 3u);
    const std::vector<DrawCall> nearDraws = callsOf(near);
    EXPECT_EQ(nearDraws.size(), 2u);
    for(const auto& draws : {farDraws, nearDraws})
        for(const DrawCall& call : draws)
            EXPECT_EQ(call.dest, destOf(0, 0, 2.0f));
}

TEST_F(TileDrawTest, EffectsAreLimitedAndRaisedOnesDrawnHigher)
{
    const auto first = make<RecordingEffect>(100u);
    const auto raised = make<RecordingEffect>(180u);
    const auto beyond = make<RecordingEffect>(101u);
    stack(0, 0, make<RecordingItem>(RaisedGround), first, raised, beyond);
    g_adaptiveRenderer.forceSpeed(AdaptiveRenderer::MaxSpeed);
    g_adaptiveRenderer.newFrame();
    ASSERT_EQ(g_adaptiveRenderer.effectsLimit(), 2);
    drawView(1, 1, 2.0f);
    g_adaptiveRenderer.forceSpeed(0);
    g_adaptiveRenderer.newFrame();
    g_adaptiveRenderer.forceSpeed(-1);

    // Elevation 8 (the ground's 4 twice) at scale 2; the raised lift of 15 pixels is not scaled.
    ASSERT_EQ(callsOf(first).size(), 1u);
    EXPECT_EQ(callsOf(first)[0].dest, Point(-16, -16));
    ASSERT_EQ(callsOf(raised).size(), 1u);
    EXPECT_EQ(callsOf(raised)[0].dest, Point(-16, -31));
    EXPECT_LT(firstDraw(first), firstDraw(raised));
    EXPECT_TRUE(callsOf(beyond).empty());
}

TEST_F(TileDrawTest, InvisibleCreaturesShowOnlyWhenPlayers)
{
    for(const bool player : {false, true}) {
        for(const bool invisible : {false, true}) {
            g_map = Map();
            calls().clear();
            const auto creature = make<RecordingCreature>(player);
            if(invisible)
                creature->hide();
            stack(0, 0, make<RecordingItem>(FlatGround), creature);
            drawView(1, 1);
            EXPECT_EQ(callsOf(creature).size(), player || !invisible ? 1u : 0u)
                << "player " << player << ", invisible " << invisible;
        }
    }
}

TEST_F(TileDrawTest, AWalkingCreatureIsPlacedFromItsOwnSquare)
{
    // A creature stepping from (0, 0) to (1, 0) is drawn from the tile it slides over, shifted back to its
    // square and raised by that tile's elevation; the tile's own stack creatures do not include it.
    const auto walker = make<RecordingCreature>();
    stack(1, 0, make<RecordingItem>(FlatGround), walker);
    walker->slide(Point(-20, 0));
    const TilePtr from = stack(0, 0, make<RecordingItem>(RaisedGround));
    from->addWalkingCreature(walker);
    drawView(2, 1, 2.0f);
    const std::vector<DrawCall> drawn = callsOf(walker);
    ASSERT_EQ(drawn.size(), 1u);
    // Offset (32 − 8, −8) from the tile (0, 0), whose elevation is 8, scaled by 2.
    EXPECT_EQ(drawn[0].dest, Point(48, -16));
}

TEST_F(TileDrawTest, TranslucentFloorAboveLightsTheTile)
{
    for(const bool flagged : {false, true}) {
        g_map = Map();
        const TilePtr tile = stack(0, 0, make<RecordingItem>(FlatGround));
        if(flagged)
            tile->setFlag(Tile::TranslucentLightFlag);
        LightView light;
        drawView(1, 1, 1.5f, &light);
        drawView(1, 1, 1.5f, nullptr);
        if(!flagged) {
            EXPECT_TRUE(light.getLightSources().empty());
            continue;
        }
        ASSERT_EQ(light.getLightSources().size(), 1u);
        const LightView::LightSource& source = light.getLightSources()[0];
        EXPECT_EQ(source.center, Point(24, 24));
        // Scale 1.5 counts as 1: intensity 1 reaches one tile; colour 215 is white at brightness 0.5625.
        EXPECT_EQ(source.radius, 32);
        EXPECT_FLOAT_EQ(source.color.rF(), 0.5625f);
    }
}

TEST_F(TileDrawTest, LargeGroundsAreThoseOfSeveralSquaresWithTheirColourValue)
{
    const struct {
        int id;
        bool drawnAgain;
    } cases[] = {{LargeGround, true}, {OtherLargeGround, false}, {SmallLargeColour, false}};
    for(const auto& c : cases) {
        g_map = Map();
        calls().clear();
        const auto ground = make<RecordingItem>(c.id);
        stack(0, 0, ground);
        drawView(1, 1, 1.0f, nullptr, true);
        EXPECT_EQ(callsOf(ground).size(), c.drawnAgain ? 2u : 1u) << c.id;
    }
}

TEST_F(TileDrawTest, AMapDrawAllocatesNothing)
{
    // Every pass at work: creatures reaching into drawn and undrawn neighbours, a walking one, a corpse, a
    // shifted item, effects, on-top things and a translucent light.
    const auto large = make<RecordingCreature>(false, LargeLook);
    const auto walker = make<RecordingCreature>();
    stack(0, 0, make<RecordingItem>(RaisedGround), make<RecordingItem>(TopItem), make<RecordingEffect>(180u));
    stack(1, 0, make<RecordingItem>(FlatGround), make<RecordingItem>(SmallBottom), walker);
    tileAt(0, 0)->addWalkingCreature(walker);
    walker->slide(Point(-12, 0));
    stack(2, 0, make<RecordingItem>(FlatGround), make<RecordingItem>(TallBottom));
    const auto shifted = make<RecordingItem>(PlainItem);
    shifted->setDrawOffset(Point(20, 20));
    stack(0, 1, make<RecordingItem>(FlatGround), shifted, make<RecordingEffect>(100u));
    stack(1, 1, make<RecordingItem>(FlatGround), large);
    large->setDrawScale(1.5f);
    stack(2, 1, make<RecordingItem>(FlatGround), make<RecordingItem>(LyingCorpse));
    for(int x = 0; x < 3; ++x)
        stack(x, 2, make<RecordingItem>(FlatGround), make<RecordingItem>(TallBottom));
    tileAt(1, 2)->setFlag(Tile::TranslucentLightFlag);

    const auto order = viewOrder(3, 3);
    LightView light;
    drawTiles(order, 1.5f, &light, true);
    const std::size_t drawn = calls().size();
    calls().clear();
    calls().reserve(4 * drawn);
    light.reset();

    AllocationCounter counter;
    drawTiles(order, 1.5f, &light, true);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(calls().size(), drawn);
}

// The same passes recorded into a draw queue with the real item drawing.
class TileDrawQueueTest : public TileDrawTest {
protected:
    void SetUp() override
    {
        TileDrawTest::SetUp();
        g_drawQueue = std::make_shared<DrawQueue>(16);
    }
    void TearDown() override
    {
        for(const tileflags_t flag : {0x01u, 0x04u}) {
            Map::setShowZone(flag, true);
            Map::setZoneColor(flag, Color::white);
        }
        Map::setShowZones(false);
        Map::setZoneOpacity(1.0f);
        TileDrawTest::TearDown();
    }
};

TEST_F(TileDrawQueueTest, TheFirstShownZoneOfATileTintsItsGround)
{
    Map::setShowZone(0x04, true);
    Map::setShowZone(0x01, true);
    Map::setZoneColor(0x01, Color(255, 0, 0, 200));
    Map::setZoneColor(0x04, Color(0, 0, 255));
    Map::setZoneOpacity(0.5f);
    const ItemPtr ground = item(FlatGround);
    const TilePtr tile = stack(0, 0, ground, item(FlatBorder));
    tile->setFlags(0x01 | 0x04 | 0x40);
    drawView(1, 1);

    const auto rects = texturedRects();
    ASSERT_EQ(rects.size(), 2u);
    const Color tint = rects[0]->m_color;
    EXPECT_FLOAT_EQ(tint.rF(), 1.0f);
    EXPECT_FLOAT_EQ(tint.bF(), 0.0f);
    EXPECT_NEAR(tint.aF(), 200.0f / 255.0f * 0.5f, 1e-6);
    EXPECT_EQ(rects[1]->m_color, Color::white) << "the border is not tinted";
    EXPECT_EQ(ground->getColorOverride(), Color::alpha);

    // A tile in no shown zone keeps its own colours.
    g_drawQueue = std::make_shared<DrawQueue>(16);
    tile->setFlags(0x40);
    drawView(1, 1);
    ASSERT_EQ(texturedRects().size(), 2u);
    EXPECT_EQ(texturedRects()[0]->m_color, Color::white);
}

TEST_F(TileDrawQueueTest, ItemsAreDrawnShiftedByTheirOffset)
{
    const ItemPtr shifted = item(PlainItem);
    shifted->setDrawOffset(Point(10, -6));
    shifted->draw(Point(100, 100), 1.5f, true, nullptr);
    const auto rects = texturedRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0]->getDest().topLeft(), Point(115, 91));

    const struct {
        Point offset;
        Point reach;
    } cases[] = {{{0, 0}, {0, 0}}, {{1, -5}, {1, 0}}, {{32, 33}, {1, 2}}, {{-40, 64}, {0, 2}}};
    for(const auto& c : cases) {
        shifted->setDrawOffset(c.offset);
        EXPECT_EQ(shifted->getSECorrectionReach(), c.reach) << c.offset;
    }
}

}

namespace {

// A queue recorded frame after frame, as the render worker's are, asks the heap for nothing once it has held one
// frame: real items and a real creature through the tile passes, a shown zone, and what widgets add around them.
TEST_F(TileDrawQueueTest, ARecordedFrameAllocatesNothingOnceItsQueueHeldOne)
{
    Map::setShowZones(true);
    Map::setShowZone(0x01, true);
    const CreaturePtr creature(new Creature);
    Outfit outfit;
    outfit.setId(SmallLook);
    creature->setOutfit(outfit);
    stack(0, 0, item(FlatGround), item(FlatBorder), creature)->setFlags(0x01);
    stack(1, 0, item(RaisedGround), item(PlainItem), item(TopItem));
    CoordsBuffer outline;
    outline.addBoudingRect(Rect(0, 0, 64, 32), 1);

    const auto order = viewOrder(2, 1);
    const auto recordFrame = [&] {
        const std::size_t first = g_drawQueue->getItemCount();
        drawTiles(order, 1.5f, nullptr, false);
        g_drawQueue->addSegmentMark();
        g_drawQueue->addItem<DrawQueueItemFilledRect>(Rect(0, 0, 4, 4), Color::blue);
        g_drawQueue->addFillCoords(outline, Color::green);
        g_drawQueue->addFilledTriangle(Point(0, 0), Point(8, 0), Point(0, 8), Color::red);
        g_drawQueue->addCondition<DrawQueueConditionClip>(first, g_drawQueue->getItemCount(), Rect(0, 0, 64, 32));
        g_drawQueue->addCondition<DrawQueueConditionRotation>(first, g_drawQueue->getItemCount(), Point(32, 16), 0.5f);
        g_drawQueue->multiplyOpacity(first, 0.5f);
    };
    recordFrame();
    const std::size_t items = g_drawQueue->getItemCount();
    ASSERT_GE(texturedRects().size(), 5u);
    g_drawQueue->clear();

    AllocationCounter counter;
    recordFrame();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(g_drawQueue->getItemCount(), items);
}

}
