/*
 * Checks the map view by itself and through the map widget: tile size and zoom, turning points
 * into positions, which floors and tiles are visible, shader fades, lights, thumbnail names and
 * stream sessions. Most tests give a view a camera, put items into the shared g_map and read back
 * what the view works out; none of them draws the map. A view added to a map has its tile cache
 * marked when a tile there changes, while the tests that use a free-standing view rebuild the
 * cache by hand. The widget tests add Lua and poll the dispatcher after changing the widget's
 * rectangle.
 */
#include "client/world/worldtest.h"

#include <client/mapview/mapview.h>
#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/uimap.h>
#include <client/mapview/uiminimap.h>
#include <client/session/streamsession.h>
#include <client/world/localplayer.h>

#include <framework/core/eventdispatcher.h>
#include <framework/document/krmldocument.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uiluafunctions.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <sstream>

namespace {

// The world catalogue, a graphics layer that allows textures of 4096 pixels, and views shown in g_map.
class MapViewTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // Tile sizes are chosen under this limit, so it is fixed before a test makes its views.
        g_graphics.setMaxTextureSize(4096);
    }

    void TearDown() override
    {
        g_dispatcher.poll();
        // The limit sits in a global object and would otherwise carry over into the next test.
        g_graphics.setMaxTextureSize(-1);
        WorldTest::TearDown();
    }

    // The map is handed a bare pointer while the caller holds the view, so the tests that use this
    // take the view out with removeMapView before letting go of it.
    static MapViewPtr newView()
    {
        MapViewPtr view(new MapView);
        g_map.addMapView(view.get());
        return view;
    }

    static void put(const Position& position, int id) { g_map.addThing(Item::create(id), position); }
};

TEST_F(MapViewTest, ANewViewShowsFifteenByElevenTilesOfThirtyTwoPixelsUpClose)
{
    const MapViewPtr view = newView();
    EXPECT_EQ(view->getOptimizedSize(), Size(576, 448));
    EXPECT_EQ(view->getVisibleDimension(), Size(15, 11));
    // Three tiles more than are visible each way: 15 + 3 and 11 + 3. At 32 pixels a tile that is
    // exactly the 576 × 448 above.
    EXPECT_EQ(view->getDrawDimension(), Size(18, 14));
    // The camera tile's place in the draw area, half the size less one: 18 / 2 - 1 = 8 and 14 / 2
    // - 1 = 6.
    EXPECT_EQ(view->getVirtualCenterOffset(), Point(8, 6));
    EXPECT_EQ(view->getTileSizeValue(), 32);
    EXPECT_EQ(view->getViewMode(), MapView::NearView);
    EXPECT_TRUE(view->isMultifloor());
    EXPECT_FALSE(view->getCameraPosition().isValid());
    g_map.removeMapView(view.get());
}

TEST_F(MapViewTest, GeometryPicksTheSmallestTileSizeThatFillsTheWidgetAndTheViewModeFromIt)
{
    const struct {
        const char* name;
        Size visible;
        Size optimized;
        // The limit applies to the whole draw area, not just the visible part: under 100, 18 × 4 =
        // 72 fits and 18 × 8 = 144 does not, which leaves tile size 4.
        int maxTexture;
        // The visible tiles must exceed the widget both ways. In "wide view" 8 pixels do, with 129
        // × 8 = 1032 over 1000 and 65 × 8 = 520 over 500. In "small widget" 11 × 8 = 88 falls
        // short of 100, so 16 is taken. An exact fit is not enough: 63 × 8 = 504 still moves on to
        // 16.
        int tileSize;
        // Tile size and tile count both matter. At 16 pixels, 63 × 65 = 4095 tiles are a mid view
        // and 65 × 65 = 4225 a far one, while at 4 pixels even 15 × 11 tiles are the farthest
        // view.
        MapView::ViewMode mode;
        // Holds in the near and mid cases and is off in the farther ones.
        bool multifloor;
    } cases[] = {
        {"default", {15, 11}, {576, 448}, 4096, 32, MapView::NearView, true},
        {"tile 16, 4095 tiles", {63, 65}, {504, 520}, 4096, 16, MapView::MidView, true},
        {"tile 16, 4225 tiles", {65, 65}, {520, 520}, 4096, 16, MapView::FarView, false},
        {"small widget", {15, 11}, {100, 100}, 4096, 16, MapView::MidView, true},
        {"wide view", {129, 65}, {1000, 500}, 4096, 8, MapView::FarView, false},
        {"texture limit", {15, 11}, {576, 448}, 100, 4, MapView::HugeFar, false},
        // A headless run has no device and so no limit.
        {"no device", {15, 11}, {576, 448}, 0, 32, MapView::NearView, true},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_graphics.setMaxTextureSize(c.maxTexture);
        // Cleared before the view is made, so a complaint from its construction would count as
        // well.
        m_log.clear();
        MapView view;
        view.updateGeometry(c.visible, c.optimized);
        EXPECT_FALSE(logged("reached max zoom out"));
        EXPECT_EQ(view.getTileSizeValue(), c.tileSize);
        EXPECT_EQ(view.getViewMode(), c.mode);
        EXPECT_EQ(view.isMultifloor(), c.multifloor);
        EXPECT_EQ(view.getDrawDimension(), c.visible + Size(3, 3));
    }
}

TEST_F(MapViewTest, RefusedGeometryLogsAndChangesNothing)
{
    MapView view;
    m_log.clear();
    // Setting the dimension the view already has is accepted without a word.
    view.setVisibleDimension(Size(15, 11));
    EXPECT_EQ(logCount(), 0u);
    const struct {
        // -3 gets the same message as an even number, and 1 × 1 is odd but too small. 2147483647
        // is the largest int, so adding the three extra tiles to it would overflow; it has to be
        // refused before that.
        Size dimension;
        const char* message;
    } cases[] = {{{16, 11}, "visible dimension must be odd"},
                 {{-3, 11}, "visible dimension must be odd"},
                 {{1, 1}, "reach max zoom in"},
                 // Past what any device could draw, even where no device sets a texture limit.
                 {{16383, 11}, "reached max zoom out"},
                 {{2147483647, 2147483647}, "reached max zoom out"}};
    for(const auto& c : cases) {
        m_log.clear();
        view.setVisibleDimension(c.dimension);
        EXPECT_TRUE(logged(c.message)) << c.message;
        EXPECT_EQ(view.getVisibleDimension(), Size(15, 11));
    }
    m_log.clear();
    view.setViewMode(static_cast<MapView::ViewMode>(7));
    EXPECT_TRUE(logged("no view mode 7"));
    EXPECT_EQ(view.getViewMode(), MapView::NearView);
    // Not even tile size 1 fits: the geometry stays.
    g_graphics.setMaxTextureSize(16);
    m_log.clear();
    // At one pixel a tile the draw area would still be 31 + 3 = 34 pixels wide, over the limit of
    // 16.
    view.updateGeometry(Size(31, 31), Size(10, 10));
    EXPECT_TRUE(logged("reached max zoom out"));
    EXPECT_EQ(view.getVisibleDimension(), Size(15, 11));
    EXPECT_EQ(view.getTileSizeValue(), 32);
}

TEST_F(MapViewTest, FramebufferSourceKeepsTheDestinationsAspectRatio)
{
    MapView view;
    // The visible part of the frame buffer starts one tile in, at (32, 32), and measures 480 ×
    // 352. A 3:1 destination uses the full width and 480 / 3 = 160 rows, centred: 32 + (352 - 160)
    // / 2 = 128.
    EXPECT_EQ(view.calcFramebufferSource(Size(300, 100)), Rect(32, 128, 480, 160));
    // Here the height is the tight side: 352 / 3 gives 117 columns after truncation.
    EXPECT_EQ(view.calcFramebufferSource(Size(100, 300)), Rect(32 + (480 - 117) / 2, 32, 117, 352));
    // A destination without width has no ratio to keep, so the whole visible part comes back.
    EXPECT_EQ(view.calcFramebufferSource(Size(0, 50)), Rect(32, 32, 480, 352));
    EXPECT_EQ(view.calcFramebufferSource(Size(480, 352)), Rect(32, 32, 480, 352));
}

TEST_F(MapViewTest, AWidgetPointMapsToThePositionUnderIt)
{
    MapView view;
    // 15 × 11 tiles at 32 pixels each, with the camera in column 7 and row 5. Point (240, 176)
    // falls in that tile, and (0, 0) lies 7 left and 5 up of it, at (93, 95).
    const Size map(480, 352);
    const struct {
        const char* name;
        Position camera;
        Point point;
        // An empty one is the invalid position. It is expected where the sum leaves the map: 3 - 7
        // = -4, 2 - 5 = -3, or 65533 + 7 = 65540.
        Position expected;
    } cases[] = {
        {"camera tile", {100, 100, 7}, {240, 176}, {100, 100, 7}},
        {"top-left tile", {100, 100, 7}, {0, 0}, {93, 95, 7}},
        {"bottom-right pixel", {100, 100, 7}, {479, 351}, {107, 105, 7}},
        {"camera invalid", {}, {240, 176}, {}},
        // Off the map's edge in either direction there is no position, rather than one at the far edge.
        {"x below 0", {3, 100, 7}, {0, 176}, {}},
        {"y below 0", {100, 2, 7}, {240, 0}, {}},
        {"both below 0", {3, 2, 7}, {0, 0}, {}},
        {"x past 65534", {65533, 100, 7}, {479, 176}, {}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.setCameraPosition(c.camera);
        EXPECT_EQ(view.getPosition(c.point, map), c.expected);
    }
    // A widget twice as large maps twice as many pixels to a tile.
    view.setCameraPosition(Position(100, 100, 7));
    // At 64 pixels a tile, 63 is the last pixel of the first tile and 64 the first of the next.
    EXPECT_EQ(view.getPosition(Point(63, 63), Size(960, 704)), Position(93, 95, 7));
    EXPECT_EQ(view.getPosition(Point(64, 64), Size(960, 704)), Position(94, 96, 7));
}

TEST_F(MapViewTest, TheCameraFollowsACreatureUntilAPositionIsSet)
{
    MapView view;
    const CreaturePtr creature(new Creature);
    creature->setPosition(Position(50, 60, 7));
    view.setCameraPosition(Position(10, 10, 7));
    view.move(5, -3);
    // The offset is scaled by the argument: (5, -3) × 2.
    EXPECT_EQ(view.getMoveOffset(2.0f), Point(10, -6));
    // Following takes the creature's position and also drops the offset that move has built up.
    view.followCreature(creature);
    EXPECT_EQ(view.getCameraPosition(), Position(50, 60, 7));
    EXPECT_EQ(view.getMoveOffset(2.0f), Point(0, 0));
    view.setCameraPosition(Position(11, 12, 7));
    EXPECT_EQ(view.getCameraPosition(), Position(11, 12, 7));
    // The creature stays on record after the camera has left it, so a non-null result here does
    // not mean that the camera is following.
    EXPECT_EQ(view.getFollowingCreature(), creature);
}

TEST_F(MapViewTest, RoofsAboveTheCameraOrWhereItCanLookHideTheUpperFloors)
{
    const Position camera(100, 100, 7);
    const struct {
        const char* name;
        std::vector<std::pair<Position, int>> things;
        // A roof hides its own floor and those above it: one on floor 6 leaves 7 as the first
        // visible, one on floor 5 leaves 6. Each floor up is shifted by one tile in x and y on
        // screen, which is why (101, 101, 6) covers a camera at (100, 100, 7).
        int first;
    } cases[] = {
        {"open sky", {}, 0},
        {"roof right above", {{{100, 100, 6}, Ground}}, 7},
        {"roof two floors up", {{{100, 100, 5}, Ground}}, 6},
        {"roof seen diagonally", {{{101, 101, 6}, Ground}}, 7},
        // The diagonal neighbours never count.
        {"roof over a diagonal neighbour", {{{99, 101, 6}, Ground}, {{99, 101, 7}, Ground}}, 0},
        // An orthogonal neighbour counts only where the look is possible.
        {"roof over an empty neighbour", {{{99, 100, 6}, Ground}}, 0},
        {"roof over a neighbour in view", {{{99, 100, 6}, Ground}, {{99, 100, 7}, Ground}}, 7},
        {"a ground that never hides", {{{100, 100, 6}, GroundNeverHides}}, 0},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Roofs left from an earlier case would go on hiding floors.
        g_map = Map();
        for(const auto& [position, id] : c.things)
            put(position, id);
        MapView view;
        view.setCameraPosition(camera);
        EXPECT_EQ(view.calcFirstVisibleFloor(), c.first);
        EXPECT_EQ(view.calcLastVisibleFloor(), 7);
    }

    MapView view;
    view.setCameraPosition(Position(100, 100, 9));
    // From floor 8 down the view stays below the surface floors, 0 to 7, and reaches two floors
    // under the camera: 9 + 2 = 11.
    EXPECT_EQ(view.calcFirstVisibleFloor(), 8);
    EXPECT_EQ(view.calcLastVisibleFloor(), 11);
    view.lockFirstVisibleFloor(12);
    EXPECT_EQ(view.calcFirstVisibleFloor(), 12);
    // The lock lies below the usual last floor, 11, so the last floor moves down to 12 and the
    // range is never upside down.
    EXPECT_EQ(view.calcLastVisibleFloor(), 12);
    view.unlockFirstVisibleFloor();
    view.setMultifloor(false);
    // With a single floor shown, the range is the camera's own floor.
    EXPECT_EQ(view.calcFirstVisibleFloor(), 9);
    EXPECT_EQ(view.calcLastVisibleFloor(), 9);
    view.setCameraPosition(Position());
    view.setMultifloor(true);
    // Without a valid camera both ends rest on 7, even with multifloor on.
    EXPECT_EQ(view.calcFirstVisibleFloor(), 7);
    EXPECT_EQ(view.calcLastVisibleFloor(), 7);
}

TEST_F(MapViewTest, TheCacheHoldsEachFloorsTilesByDiagonalsFromTheTopLeft)
{
    const MapViewPtr view = newView();
    view->setCameraPosition(Position(100, 100, 7));
    // (93, 95, 7) is the top-left visible tile, (120, 100, 7) lies twenty tiles right of the
    // camera and outside the draw area, and (101, 101, 6) is one floor up in the camera's line of
    // sight.
    for(const Position& p : {Position(100, 100, 7), Position(100, 99, 7), Position(99, 100, 7), Position(93, 95, 7),
                             Position(101, 101, 6), Position(120, 100, 7)})
        put(p, Common);
    // A tile without things is not drawn.
    g_map.getOrCreateTile(Position(101, 100, 7));
    view->updateVisibleTilesCache();
    EXPECT_FALSE(view->mustUpdateCache());
    EXPECT_TRUE(view->mustDrawCache());
    // The item at (101, 101, 6) stands where a roof would, but it is no ground, so the upper
    // floors stay visible.
    EXPECT_EQ(view->getCachedFirstVisibleFloor(), 0);
    EXPECT_EQ(view->getCachedLastVisibleFloor(), 7);
    std::vector<Position> floor7;
    for(const TilePtr& tile : view->getVisibleTiles(7))
        floor7.push_back(tile->getPosition());
    // Sorted by x + y: 188, then 199 twice, then 200. Within one diagonal the smaller x comes
    // first.
    EXPECT_EQ(floor7, (std::vector<Position>{{93, 95, 7}, {99, 100, 7}, {100, 99, 7}, {100, 100, 7}}));
    ASSERT_EQ(view->getVisibleTiles(6).size(), 1u);
    EXPECT_EQ(view->getVisibleTiles(6)[0]->getPosition(), Position(101, 101, 6));

    // A tile change marks the cache; the next rebuild sees the change.
    put(Position(101, 100, 7), Common);
    // The mark comes through the map, which knows this view from newView.
    EXPECT_TRUE(view->mustUpdateCache());
    view->updateVisibleTilesCache();
    EXPECT_EQ(view->getVisibleTiles(7).size(), 5u);
    g_map.removeMapView(view.get());
}

TEST_F(MapViewTest, TilesHiddenByTheFloorsAboveAreTheSameAtTheMapsEdgeAndAwayFromIt)
{
    // Random stacks of eight floors, the same around two cameras: one well inside the map, and one whose draw area
    // touches its left and top edges, where the view asks the map about every tile instead of reading its grid.
    MapView probe;
    const Point centre = probe.getVirtualCenterOffset();
    const Size area = probe.getDrawDimension();
    // Builds one random world around the camera and returns the cached tiles of each floor as
    // offsets from the camera, so results from two places on the map can be compared directly.
    const auto cached = [&](const Position& camera, unsigned seed) {
        g_map = Map();
        // The same seed gives the same numbers, and the loops take exactly one for each tile, so
        // both cameras get the same stacks.
        std::mt19937 random(seed);
        for(int z = 0; z <= 7; ++z)
            for(int dy = 1 - centre.y; dy <= area.height() - centre.y; ++dy)
                for(int dx = 1 - centre.x; dx < area.width() - centre.x; ++dx) {
                    // Adding 7 - z puts all tiles with the same dx and dy on one line of sight.
                    // For the camera at (8, 6, 7) the smallest offsets, -7 and -5, give x = 1 and
                    // y = 1, still inside the map.
                    const Position p(camera.x + dx + 7 - z, camera.y + dy + 7 - z, static_cast<std::int16_t>(z));
                    // 0 to 4 place a full ground, 5 a ground with a wide item, 6 a ground with a
                    // common one, 8 a wide item alone; 7 and 9 leave the place empty.
                    const unsigned roll = random() % 10;
                    if(roll < 5)
                        put(p, FullGround);
                    else if(roll < 7)
                        put(p, Ground);
                    if(roll == 5 || roll == 8)
                        put(p, Wide);
                    else if(roll == 6)
                        put(p, Common);
                }
        MapView view;
        view.setCameraPosition(camera);
        // Without the lock a random ground above the camera would count as a roof and remove whole
        // floors from the comparison.
        view.lockFirstVisibleFloor(0);
        view.updateVisibleTilesCache();
        std::vector<std::vector<std::pair<int, int>>> floors(8);
        std::size_t total = 0;
        for(int z = 0; z <= 7; ++z)
            for(const TilePtr& tile : view.getVisibleTiles(z)) {
                floors[z].emplace_back(tile->getPosition().x - camera.x, tile->getPosition().y - camera.y);
                ++total;
            }
        // Some tiles are hidden, and not all of them.
        EXPECT_GT(total, 8u * static_cast<std::size_t>(area.width()));
        EXPECT_LT(total, 8u * static_cast<std::size_t>(area.width() * area.height()));
        return floors;
    };
    for(const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        // The second camera equals the centre offset, which puts the first column and row of its
        // draw area at 0.
        EXPECT_EQ(cached(Position(1000, 1000, 7), seed), cached(Position(centre.x, centre.y, 7), seed));
    }
}

TEST_F(MapViewTest, TheFarViewWalksASpiralOutFromTheCameraTile)
{
    // The walk starts at 4 / 2 - 1 = 1 in both directions and then covers the ring around it.
    // Column 3 and row 3 are not reached, so the order holds 9 of the 16 tiles.
    EXPECT_EQ(MapView::spiralOrder(Size(4, 4)),
              (std::vector<Point>{{1, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 2}, {2, 2}, {0, 1}, {0, 2}}));
    // In the 10 × 40 area the rings outgrow the width long before the height, so points past the
    // sides have to be left out.
    for(const Size size : {Size(18, 14), Size(68, 68), Size(10, 40)}) {
        const std::vector<Point> order = MapView::spiralOrder(size);
        std::set<std::pair<int, int>> seen;
        for(const Point& p : order) {
            EXPECT_TRUE(p.x >= 0 && p.x < size.width() && p.y >= 0 && p.y < size.height());
            // insert reports false for a point that is already in the set, which catches a tile
            // visited twice.
            EXPECT_TRUE(seen.insert({p.x, p.y}).second) << p.x << "," << p.y;
        }
        EXPECT_EQ(order.front(), Point(size.width() / 2 - 1, size.height() / 2 - 1));
    }
}

TEST_F(MapViewTest, ShadersFadeOutAndInAndTheOpacityStaysWithinZeroAndOne)
{
    MapView view;
    const PainterShaderProgramPtr first(new PainterShaderProgram);
    const PainterShaderProgramPtr second(new PainterShaderProgram);
    // Moves the clock to the given number of milliseconds past a fixed base and asks for the
    // opacity there. The clock is set in microseconds, hence the factor of 1000.
    const auto at = [&](std::int64_t millis) {
        g_clock.set((1'000'000 + millis) * 1000);
        return view.fadeOpacity();
    };
    // Switch at once, then fade in over a second.
    view.setShader(first, 1.0f, 0.0f);
    EXPECT_EQ(view.getShader(), first);
    EXPECT_FLOAT_EQ(at(0), 0.0f);
    EXPECT_FLOAT_EQ(at(500), 0.5f);
    EXPECT_FLOAT_EQ(at(1500), 1.0f);
    view.setShader(first, 5.0f, 5.0f);
    EXPECT_FLOAT_EQ(at(1600), 1.0f) << "the current shader again changes nothing";

    // Fade the old one out over two seconds, switch, fade the new one in over one.
    g_clock.set((1'000'000 + 2000) * 1000);
    view.setShader(second, 1.0f, 2.0f);
    // The old shader stays the current one until its fade-out is over.
    EXPECT_EQ(view.getShader(), first);
    // One of the two seconds has passed: 1 - 0.5.
    EXPECT_FLOAT_EQ(at(3000), 0.5f);
    view.setShader(second, 9.0f, 9.0f);
    EXPECT_FLOAT_EQ(at(3000), 0.5f) << "the pending shader again changes nothing";
    EXPECT_FLOAT_EQ(at(4100), 0.0f) << "the fade-out has ended: never below 0";
    EXPECT_EQ(view.getShader(), second);
    // The fade-in counts from 4100, when the view was first asked after the fade-out's end, and
    // not from that end at 4000, which would give 0.6 here.
    EXPECT_FLOAT_EQ(at(4600), 0.5f);

    // A fade-out into no shader ends below 0 without a fade-in: the opacity is held at 0.
    g_clock.set((1'000'000 + 10000) * 1000);
    view.setShader(nullptr, 0.0f, 1.0f);
    // 1.5 seconds into a fade-out of one would be 1 - 1.5 = -0.5.
    EXPECT_FLOAT_EQ(at(11500), 0.0f);
    EXPECT_EQ(view.getShader(), nullptr);
    EXPECT_FLOAT_EQ(at(12000), 1.0f);
}

TEST_F(MapViewTest, WorldShaderValuesPackIntoExactFloats)
{
    // The first value fills the high byte and the second the low one, each scaled to 255 and
    // rounded: 0.5 becomes 128, and 128 × 256 + 255 = 33023.
    EXPECT_EQ(worldShaderPack(0.5f, 1.0f), 33023.0f);
    // Values outside 0 to 1 are clamped first, so -1 packs as 0 and 2 as 1.
    EXPECT_EQ(worldShaderPack(-1.0f, 2.0f), 255.0f);
    // The largest result, 65535, is far below 2 to the 24th, up to which a float holds every whole
    // number.
    EXPECT_EQ(worldShaderPack(1.0f, 1.0f), 65535.0f);
    EXPECT_EQ(worldShaderPack(0.0f, 0.0f), 0.0f);
}

TEST_F(MapViewTest, TheLightOverrideForcesLightsOnlyOnceTheSessionIsReady)
{
    MapView view;
    view.setMinimumAmbientLight(0.25f);
    EXPECT_FALSE(view.lightsEnabled());
    EXPECT_FLOAT_EQ(view.effectiveMinimumAmbientLight(), 0.25f);
    view.setDrawLights(true);
    EXPECT_TRUE(view.lightsEnabled());
    // The light view exists while the lights are drawn and is gone once they are switched off, so
    // callers have to expect a null one.
    ASSERT_TRUE(view.getLightView());
    view.setDrawLights(false);
    EXPECT_FALSE(view.getLightView());
    EXPECT_FLOAT_EQ(view.lightGlitch(), 0.0f);
}

TEST_F(MapViewTest, ThumbnailNamesThatLeaveTheScreenshotFolderAreRefused)
{
    MapView view;
    const struct {
        // A std::string and not a character pointer, because one name has a zero byte inside and
        // must keep all three of its characters.
        std::string name;
        // Two dots are refused as a whole path part but pass inside a name, as in
        // "name..with..dots". A leading slash, a backslash and a zero byte are refused too, while
        // subfolders and a leading dot pass.
        bool refused;
    } cases[] = {
        {"../escape", true},  {"a/../../b", true},        {"..", true},
        {"/etc/thumb", true}, {"sub\\name", true},        {std::string("a\0b", 3), true},
        {"plain", false},     {"sub/folder/name", false}, {"name..with..dots", false},
        {".hidden", false},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        // The view was never drawn: a name that passes stops at the missing frame buffer.
        EXPECT_FALSE(view.saveThumbnail(c.name, 10, 10));
        // saveThumbnail returns false in both cases, so the log is what tells a refused name from
        // one that got further.
        EXPECT_EQ(logged("refused thumbnail name"), c.refused);
        EXPECT_EQ(logged("KORIN map framebuffer not initialised"), !c.refused);
    }
}

TEST_F(MapViewTest, AStreamSessionsMapStaysWhileAViewIsBoundToIt)
{
    const StreamSessionPtr session(new StreamSession(7));
    // A session whose player the stream has not given yet.
    session->setLocalPlayer(nullptr);
    const LocalPlayerPtr player(new LocalPlayer);
    player->setPosition(Position(200, 200, 7));
    {
        const UIMapPtr widget(new UIMap);
        m_log.clear();
        widget->bindStreamSession(session);
        EXPECT_TRUE(logged("session 7 has null LocalPlayer \u2014 camera will be uninitialised"));
        // Binding goes ahead without a player and just leaves the camera invalid.
        EXPECT_FALSE(widget->getCameraPosition().isValid());
        session->setLocalPlayer(player);
        // Binding the same session again is not skipped: it picks up the player that has arrived
        // since.
        widget->bindStreamSession(session);
        EXPECT_EQ(widget->getMapView()->getMap(), session->getMap().get());
        EXPECT_EQ(widget->getCameraPosition(), Position(200, 200, 7));
        // Closing the session drops its map; the view still holds it, and tells it goodbye when it goes.
        Map* shown = session->getMap().get();
        // The pointer is taken before this call because the session gives up its map here. From
        // now on the view's hold keeps the map alive, so shown is not used past the unbind.
        session->close();
        shown->notificateTileUpdate(Position(200, 200, 7));
        EXPECT_TRUE(widget->getMapView()->mustUpdateCache());
        widget->getMapView()->updateVisibleTilesCache();
        widget->unbindStreamSession();
        EXPECT_EQ(widget->getMapView()->getMap(), &g_map);
        // Unbinding returns the view to the global map but does not make it forget the player.
        EXPECT_EQ(widget->getFollowingCreature(), player);
        // Clears any mark left by the change of map, so the check below shows that g_map notifies
        // this view again.
        widget->getMapView()->updateVisibleTilesCache();
        g_map.notificateTileUpdate(Position(200, 200, 7));
        EXPECT_TRUE(widget->getMapView()->mustUpdateCache());

        const StreamSessionPtr other(new StreamSession(8));
        widget->bindStreamSession(other);
        // Not followed by an unbind: the widget is destroyed at the end of the block while its
        // view still shows the closed session's map.
        other->close();
    }
    const UIMapPtr widget(new UIMap);
    m_log.clear();
    // A null session is reported and then handled like an unbind, so the widget ends up on g_map.
    widget->bindStreamSession(nullptr);
    EXPECT_TRUE(logged("[stream] MapView::bindStreamSession: null session \u2014 falling back to unbind"));
    EXPECT_EQ(widget->getMapView()->getMap(), &g_map);
}

// Adds Lua and one map widget to the view fixture. The widget is made last in SetUp and released
// first in TearDown, so Lua is up for as long as the widget lives.
class UIMapTest : public MapViewTest {
protected:
    // Geometry changes reach the widgets' Lua side.
    void SetUp() override
    {
        MapViewTest::SetUp();
        g_lua.init();
        registerUIWidgetLuaFunctions();
        registerGameWidgetLuaFunctions();
        m_widget = UIMapPtr(new UIMap);
    }
    void TearDown() override
    {
        m_widget = nullptr;
        // Runs what the widget has left in the queue while Lua and the world are both still there.
        g_dispatcher.poll();
        g_lua.terminate();
        MapViewTest::TearDown();
    }
    // Polls at once, so the geometry event is delivered before a test reads the map rectangle.
    void setRect(const Rect& rect)
    {
        m_widget->setRect(rect);
        g_dispatcher.poll();
    }
    UIMapPtr m_widget;
};

// The map and minimap widgets' own style keys apply and count as known: only a misspelt line is warned of.
TEST_F(UIMapTest, GameWidgetStyleKeysApplyAndOnlyMisspellingsAreWarned)
{
    // Parses the text and returns its first node. The node pointer is returned by value and stays
    // valid after the document, a temporary, has gone.
    const auto style = [](const std::string& text) {
        std::istringstream in(text);
        return KRMLDocument::parse(in, "gamewidgets.krui")->children().front();
    };
    m_log.clear();
    m_widget->applyStyle(style("Map\n  draw-texts: false\n  draw-lights: true\n  animated: false\n"
                               "  auto-view-mode: false\n  multifloor: false\n  drwa-names: true\n"));
    EXPECT_FALSE(m_widget->isDrawingTexts());
    EXPECT_TRUE(m_widget->isDrawingLights());
    EXPECT_FALSE(m_widget->isAnimating());
    EXPECT_FALSE(m_widget->isAutoViewModeEnabled());
    EXPECT_FALSE(m_widget->isMultifloor());
    const UIMinimapPtr minimap(new UIMinimap);
    minimap->applyStyle(style("Minimap\n  max-zoom: 4\n  min-zoom: -2\n  zoom: 3\n  zoom-in: 1\n"));
    EXPECT_EQ(minimap->getMaxZoom(), 4);
    EXPECT_EQ(minimap->getMinZoom(), -2);
    EXPECT_EQ(minimap->getZoom(), 3);
    EXPECT_EQ(logCount(), 2u);
    EXPECT_TRUE(logged("gamewidgets.krui:7: unknown style key 'drwa-names'"));
    EXPECT_TRUE(logged("gamewidgets.krui:5: unknown style key 'zoom-in'"));
    minimap->destroy();
}

TEST_F(UIMapTest, ANewWidgetShowsElevenTilesHighKeepingItsAspectRatio)
{
    // For the map widget the zoom is the visible height in tiles, so a larger number shows more of
    // the map.
    EXPECT_EQ(m_widget->getZoom(), 11);
    EXPECT_FLOAT_EQ(m_widget->getAspectRatio(), 15.0f / 11.0f);
    EXPECT_TRUE(m_widget->isKeepAspectRatioEnabled());
    EXPECT_FALSE(m_widget->isLimitVisibleRangeEnabled());
    EXPECT_EQ(m_widget->getMaxZoomIn(), 3);
    EXPECT_EQ(m_widget->getMaxZoomOut(), 513);
    // A rectangle made from two points includes both, so this one is a single pixel and not an
    // empty rectangle.
    EXPECT_EQ(m_widget->getMapRect(), Rect(Point(0, 0), Point(0, 0)));
    EXPECT_TRUE(m_widget->isDraggable());
}

TEST_F(UIMapTest, ZoomStepsByTwoThenOneAndStopsAtTheLimits)
{
    // The step shrinks to one where two would pass a limit: 4 - 2 is below 3, so 4 goes to 3, and
    // 512 + 2 is above 513, so 512 goes to 513.
    const struct {
        const char* name;
        int start;
        bool in;
        int after;
        bool result;
    } cases[] = {
        {"in by two", 11, true, 9, true},       {"in by one", 4, true, 3, true},
        {"in at the limit", 3, true, 3, false}, {"out by two", 11, false, 13, true},
        {"out by one", 512, false, 513, true},  {"out at the limit", 513, false, 513, false},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_widget->setZoom(c.start);
        EXPECT_EQ(c.in ? m_widget->zoomIn() : m_widget->zoomOut(), c.result);
        EXPECT_EQ(m_widget->getZoom(), c.after);
    }
    // A zoom out of range is still applied, clamped to the nearer limit; false only says that it
    // was not taken as given.
    EXPECT_FALSE(m_widget->setZoom(1000));
    EXPECT_EQ(m_widget->getZoom(), 513);
    EXPECT_FALSE(m_widget->setZoom(-5));
    EXPECT_EQ(m_widget->getZoom(), 3);
    m_widget->setMaxZoomOut(2);
    m_widget->setZoom(7);
    EXPECT_EQ(m_widget->getZoom(), 2) << "crossed limits: the largest wins";
}

TEST_F(UIMapTest, TheMapRectangleFitsTheAspectRatioInsideTheFrame)
{
    const struct {
        const char* name;
        Rect widget;
        bool keep;
        // A frame of one pixel comes off each side. In "wide" that leaves 300 × 200, where a
        // height of 200 allows a width of 200 × 15 / 11 = 272, centred from 1 + 14 = 15 to 286. In
        // "tall" the width of 200 allows a height of 146, from 1 + 77 = 78 to 223.
        Rect mapRect;
        // In "filled" the inner 150 × 100 has the ratio 1.5, so 11 rows ask for 16.5 columns, made
        // odd as 17.
        Size visible;
    } cases[] = {
        {"wide", {0, 0, 302, 202}, true, {Point(15, 1), Point(286, 200)}, {15, 11}},
        {"tall", {0, 0, 202, 302}, true, {Point(1, 78), Point(200, 223)}, {15, 11}},
        // Without the ratio the map fills the frame and the visible width follows its shape.
        {"filled", {10, 20, 152, 102}, false, {Point(11, 21), Point(160, 120)}, {17, 11}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new widget. The checks after the loop go on with the last one,
        // whose ratio is 1.5.
        m_widget = UIMapPtr(new UIMap);
        m_widget->setKeepAspectRatio(c.keep);
        setRect(c.widget);
        EXPECT_EQ(m_widget->getMapRect(), c.mapRect);
        EXPECT_EQ(m_widget->getVisibleDimension(), c.visible);
        EXPECT_EQ(m_widget->getOptimizedSize(), c.mapRect.size());
    }
    // Zoom 10 at ratio 1.5: height 10 made odd, width 15.
    m_widget->setZoom(10);
    EXPECT_EQ(m_widget->getVisibleDimension(), Size(15, 11));
    m_widget->setLimitVisibleRange(true);
    // 21 × 15 / 11 is 28.6, made odd as 29; the widget's own shape would ask for 31.5.
    m_widget->setZoom(21);
    EXPECT_EQ(m_widget->getVisibleDimension(), Size(29, 21)) << "the stored ratio 15 / 11";
}

TEST_F(UIMapTest, ExtremeZoomsAndSizesLeaveAViewItCanDraw)
{
    // Whatever Lua sets, the products of zoom and size stay inside their types and the view keeps a
    // dimension it accepts.
    m_widget->setMaxZoomOut(std::numeric_limits<int>::max());
    m_widget->setMaxZoomIn(std::numeric_limits<int>::min());
    for(const bool keep : {true, false}) {
        m_widget->setKeepAspectRatio(keep);
        for(const int zoom : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 16383}) {
            m_widget->setZoom(zoom);
            setRect(Rect(0, 0, 1 << 30, 1 << 30));
            const Size visible = m_widget->getVisibleDimension();
            EXPECT_TRUE(visible.width() % 2 == 1 && visible.height() % 2 == 1) << zoom;
            // 16381 plus the three extra tiles is 16384; 16383 is the width that the view itself
            // turns down.
            EXPECT_LE(std::max(visible.width(), visible.height()), 16381) << zoom;
        }
    }
    // A dimension the view refuses leaves the ratio as it was.
    m_widget->setKeepAspectRatio(true);
    m_widget->setVisibleDimension(Size(15, 11));
    // Had this been taken, the ratio would now be 16383 / 3, and the width at zoom 21 would not be
    // 29.
    m_widget->setVisibleDimension(Size(16383, 3));
    m_widget->setZoom(21);
    EXPECT_EQ(m_widget->getVisibleDimension(), Size(29, 21));
}

TEST_F(UIMapTest, GetTileWalksDownTheDiagonalFromTheFirstVisibleFloor)
{
    m_widget->setKeepAspectRatio(false);
    setRect(Rect(0, 0, 482, 354));
    ASSERT_EQ(m_widget->getMapRect(), Rect(1, 1, 480, 352));
    m_widget->setCameraPosition(Position(100, 100, 7));
    // The map rectangle starts at (1, 1), behind the frame, and half its size leads into the
    // camera's tile.
    const Point centre(1 + 240, 1 + 176);
    EXPECT_EQ(m_widget->getPosition(centre), Position(100, 100, 7));
    EXPECT_EQ(m_widget->getPosition(Point(0, 0)), Position()) << "on the frame";
    EXPECT_FALSE(m_widget->getTile(Point(0, 0)));
    for(int floor = 0; floor <= 7; ++floor) {
        SCOPED_TRACE(floor);
        g_map = Map();
        // The number of floors above the camera. Each one shifts the tile under the same pixel by
        // one in x and y, so floor 5 has it at (102, 102).
        const int k = 7 - floor;
        const Position p(100 + k, 100 + k, static_cast<std::int16_t>(floor));
        put(p, OnBottom);
        // Something not clickable further up the same line of sight does not stop the walk.
        if(floor > 0)
            put(Position(100 + k + 1, 100 + k + 1, static_cast<std::int16_t>(floor - 1)), Common);
        // The whole map was replaced, so the cache is rebuilt by hand before the widget is asked
        // for a tile.
        m_widget->getMapView()->updateVisibleTilesCache();
        const TilePtr tile = m_widget->getTile(centre);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->getPosition(), p);
    }
    g_map = Map();
    m_widget->getMapView()->updateVisibleTilesCache();
    EXPECT_FALSE(m_widget->getTile(centre));
}

TEST_F(UIMapTest, ThinMembersReachTheView)
{
    m_widget->setMapShader(nullptr, 200.0f, 500.0f);
    const PainterShaderProgramPtr shader(new PainterShaderProgram);
    // The widget takes the fade-out time before the fade-in time, the other way round from the
    // view's setShader, so the 0 here is the fade-out.
    m_widget->setMapShader(shader, 0.0f, 0.5f);
    EXPECT_EQ(m_widget->getMapShader(), shader) << "no fade-out: switched at once";
    m_widget->setAddLightMethod(false);
    m_widget->setDrawLights(true);
    // The blend equation belongs to the light view, which comes with the lights, so the choice is
    // made again once they are on.
    m_widget->setAddLightMethod(false);
    EXPECT_EQ(m_widget->getMapView()->getLightView()->getBlendEquation(), Painter::BlendEquationMax);
    m_widget->setAddLightMethod(true);
    EXPECT_EQ(m_widget->getMapView()->getLightView()->getBlendEquation(), Painter::BlendEquationAdd);
    m_widget->setDrawFlags(5);
    EXPECT_EQ(m_widget->getDrawFlags(), 5u);
    // Setting the flags also marks the tile cache, so the visible tiles are collected again under
    // the new ones.
    EXPECT_TRUE(m_widget->getMapView()->mustUpdateCache());
}

}
