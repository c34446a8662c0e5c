/*
 * Draws a small generated world through the map widget and compares pixels, recorded bundles,
 * thumbnails and log lines with what the map view should give. The fixture writes sprite and thing
 * catalogues, fills the global map, and points a widget at it; each test then changes the world or
 * the view and reads the render target back. Drawing takes two routes: at once, or recorded into
 * bundles that are replayed afterwards, and several tests hold the two against each other. Map,
 * clock, catalogues and dispatchers are global, so set-up must fill them before the widget draws
 * and tear-down must empty them again.
 */
#include "client/appearance/appearancefixtures.h"
#include "client/world/worldluaclasses.h"
#include "framework/core/logcapture.h"
#include "framework/ui/uidrawtest.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/mapview/drawqueueitemlightview.h>
#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/uimap.h>
#include <client/world/animatedtext.h>
#include <client/world/creature.h>
#include <client/world/effect.h>
#include <client/world/item.h>
#include <client/world/map.h>
#include <client/world/missile.h>
#include <client/world/statictext.h>

#include <framework/core/adaptiverenderer.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/texturemanager.h>
#include <framework/util/stdext/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <thread>

namespace {

// The values run from 100 to 103 and must follow the order of the first four entry() calls in
// writeCatalogue, because a catalogue entry gets its id from its place. A new item needs an entry
// at the same place, and highestItem there must name the last one.
enum WorldItem : int { Grass = 100, Roof, RedItem, Lamp };
constexpr UIDrawTest::Rgb Green{0, 160, 0};
constexpr UIDrawTest::Rgb Red{255, 0, 0};
constexpr UIDrawTest::Rgb Blue{0, 0, 255};
constexpr UIDrawTest::Rgb Black{0, 0, 0};

// A map widget at (10, 10) whose map rectangle is (11, 11)-(106, 106): 3 × 3 tiles of 32 pixels around the
// camera (100, 100, 7), over a generated world of three floors: grass on floor 7 with a red item top left, a
// blue creature named "Ann" in the middle, a yellow effect, a missile and texts; a roof on floor 6 right above
// the camera, and a red item on floor 6 that shows over the camera tile when nothing hides floor 6.
class MapViewDrawTest : public UIDrawTest {
protected:
    // Points are target pixels: 11 is the map rectangle's origin and the rest counts from there in
    // tiles of 32. Centre is 32 + 16, the middle of the second tile, and 80 is 64 + 16, the middle
    // column of the third.
    inline static const Point Centre{11 + 48, 11 + 48};
    inline static const Point TopLeftTile{11 + 16, 11 + 16};
    // Row 20 of the tile lies inside the effect's yellow square, which covers rows 8 to 23, so a
    // black reading here means that light was missing and not that nothing was drawn.
    inline static const Point TopRightTile{11 + 80, 11 + 20};

    void SetUp() override
    {
        UIDrawTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failed base set-up has to
        // be asked for here before the graphics context is used.
        if(HasFatalFailure())
            return;
        registerWorldClassesForTests();
        registerGameWidgetLuaFunctions();
        writeCatalogue();
        // The clock is set by hand, in microseconds, so animations and redraw intervals depend on
        // the test and not on how fast it runs.
        g_clock.set(1'000'000'000);
        g_map = Map();
        // Full ambient light leaves the sprite colours unchanged, which lets the tests compare
        // exact values.
        g_map.setLight(Light{255, 215});
        buildWorld(true);
        m_widget = UIMapPtr(new UIMap);
        m_widget->setKeepAspectRatio(false);
        // A widget 98 pixels wide keeps one pixel of frame on each side: 98 - 2 = 96 = 3 × 32.
        // Each tile then covers exactly 32 target pixels and nothing is scaled, which the exact
        // colour checks rely on.
        m_widget->setRect(Rect(10, 10, 98, 98));
        g_ui.getRootWidget()->addChild(m_widget);
        g_dispatcher.poll();
        m_widget->setZoom(3);
        m_widget->setCameraPosition(Position(100, 100, 7));
    }

    void TearDown() override
    {
        // These globals are cleared first because a recording that ended early would leave them
        // set, and the sink points to a list local to drawnThroughBundles.
        g_drawQueue.reset();
        g_mapBundleSink = nullptr;
        if(m_widget)
            m_widget->destroy();
        m_widget = nullptr;
        m_creature = nullptr;
        // The widget and the creature reference are let go before the map is emptied, and the
        // catalogues follow only after the dispatchers have run, since pending events may still
        // hold things that use them.
        g_map = Map();
        // A text's pending expiry holds the text (and its font) until it runs; the program's shut-down cancels
        // such events, the fixture lets them run out an hour later so that nothing of the world outlives it.
        g_clock.set(g_clock.micros() + 3'600'000'000LL);
        g_dispatcher.poll();
        g_dispatcher.poll();
        g_graphicsDispatcher.poll();
        g_things.terminate();
        g_textures.clearCache();
        g_sprites.unload();
        UIDrawTest::TearDown();
    }

    void writeCatalogue()
    {
        using fixtures::Bytes;
        using fixtures::rectPixels;
        // Entries name sprites by their place in this list counted from 1, so sprite 3 is the full
        // red tile. Most sprites fill the tile with one colour; the lamp, effect and missile are
        // centred squares of 8, 16 and 4 pixels, which leaves the ground visible around them.
        const std::vector<fixtures::Pixels> sprites = {
            rectPixels(0, 0, 31, 31, 0, 160, 0),    rectPixels(0, 0, 31, 31, 128, 128, 128),
            rectPixels(0, 0, 31, 31, 255, 0, 0),    rectPixels(12, 12, 19, 19, 255, 255, 255),
            rectPixels(0, 0, 31, 31, 0, 0, 255),    rectPixels(8, 8, 23, 23, 255, 255, 0),
            rectPixels(14, 14, 17, 17, 255, 0, 255)};
        std::ofstream(m_root / "world.spr", std::ios::binary) << fixtures::spriteFile(sprites);
        ASSERT_TRUE(g_sprites.loadSpr("/world.spr"));
        fixtures::DatFile file;
        file.highestItem = Lamp;
        file.highestCreature = 1;
        file.highestEffect = 1;
        file.highestMissile = 1;
        // Appends one thing to the catalogue. The same sprite is repeated for every pattern, 4 × 1
        // for the creature and 3 × 3 for the missile, so the picture does not depend on which
        // direction or pattern the drawing code picks.
        const auto entry = [&](const std::string& attributes, std::uint32_t sprite, int patternX = 1,
                               int patternY = 1) {
            fixtures::Entry e;
            e.attributes = attributes;
            e.patternX = patternX;
            e.patternY = patternY;
            e.spriteIds.assign(static_cast<std::size_t>(patternX * patternY), sprite);
            file.entries.push_back(fixtures::classicEntry(e));
        };
        // The order is fixed: the four items of WorldItem, then the creature, the effect and the
        // missile, matching the highest ids set above. Swapping two calls would give an id the
        // other's look without any error on loading.
        entry(Bytes().u8(0).u16(100).data, 1);
        entry(Bytes().u8(0).u16(100).data, 2);
        entry("", 3);
        entry(Bytes().u8(21).u16(2).u16(215).data, 4);
        entry("", 5, 4);
        entry("", 6);
        entry("", 7, 3, 3);
        std::ofstream(m_root / "world.dat", std::ios::binary) << fixtures::datFile(file);
        // Sprites are loaded before the things that refer to them by number.
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/world.dat"));
    }

    void buildWorld(bool roof)
    {
        // Seven by seven tiles reach three tiles from the camera on each side, so the one-tile
        // margins around the visible 3 × 3 area have ground too.
        for(int x = 97; x <= 103; ++x)
            for(int y = 97; y <= 103; ++y)
                g_map.addThing(Item::create(Grass), Position(x, y, 7));
        g_map.addThing(Item::create(RedItem), Position(99, 99, 7));
        if(roof)
            g_map.addThing(Item::create(Roof), Position(100, 100, 6));
        // A floor above the camera is drawn one tile up and left, so (101, 101) on floor 6 appears
        // at (100, 100), right over the creature. Tests tell from the colour there whether floor 6
        // was drawn.
        g_map.addThing(Item::create(RedItem), Position(101, 101, 6));
        m_creature = CreaturePtr(new Creature);
        Outfit look;
        look.setId(1);
        m_creature->setOutfit(look);
        m_creature->setName("Ann");
        m_creature->setHealthPercent(100);
        g_map.addThing(m_creature, Position(100, 100, 7));
        const EffectPtr effect(new Effect);
        effect->setId(1);
        g_map.addThing(effect, Position(101, 99, 7));
        const MissilePtr missile(new Missile);
        missile->setId(1);
        // The missile joins the map only if the path is accepted, which is why the bundle test
        // asks the map how many missiles there are before it looks for their passes.
        if(missile->setPath(Position(99, 101, 7), Position(101, 101, 7)))
            g_map.addThing(missile, Position(99, 101, 7));
        const StaticTextPtr says(new StaticText);
        says->addMessage("Ann", Krc::MessageSay, "hi");
        g_map.addThing(says, Position(101, 101, 7));
        const AnimatedTextPtr damage(new AnimatedText);
        damage->setColor(180);
        damage->setText("12");
        g_map.addThing(damage, Position(99, 101, 7));
    }

    // The tree drawn the way the render worker records it: the map as a bundle replayed between the segments.
    std::vector<std::uint8_t> drawnThroughBundles(MapRenderBundleList* keep = nullptr)
    {
        context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
        const DrawQueuePtr queue = std::make_shared<DrawQueue>(1024);
        // The queue is drawn in several segments, so it must keep its items after the first one.
        queue->setClearAfterDraw(false);
        queue->setUseCache(false);
        MapRenderBundleList bundles;
        g_mapBundleSink = &bundles;
        g_drawQueue = queue;
        // While the sink is set, the map view adds a bundle to it and the other widgets fill the
        // queue; both globals are taken back before the replay begins.
        g_ui.render(Fw::BothPanes);
        g_drawQueue.reset();
        g_mapBundleSink = nullptr;
        // Segment i holds what was drawn before bundle i, so a list of n bundles needs n + 1
        // segments. With one map the order is segment 0, the bundle, segment 1, which keeps
        // widgets above the map on top.
        for(std::size_t i = 0; i < bundles.size(); ++i) {
            queue->drawSegment(i);
            bundles[i]->draw(*bundles[i]);
            // Once replayed, the bundle's frame buffer content is current, so drawing it again
            // need only compose.
            bundles[i]->redraw = false;
        }
        queue->drawSegment(bundles.size());
        if(keep)
            *keep = bundles;
        return readBack(m_target);
    }

    // The first differing pixel and how many differ; empty when none.
    static std::string differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
    {
        int count = 0;
        std::string first;
        for(int y = 0; y < TargetHeight; ++y)
            for(int x = 0; x < TargetWidth; ++x)
                if(rgb(a, x, y) != rgb(b, x, y) && count++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                            "): " + std::to_string(rgb(a, x, y)[0]) + "," + std::to_string(rgb(a, x, y)[1]) + "," +
                            std::to_string(rgb(a, x, y)[2]) + " vs " + std::to_string(rgb(b, x, y)[0]) + "," +
                            std::to_string(rgb(b, x, y)[1]) + "," + std::to_string(rgb(b, x, y)[2]);
        return count == 0 ? "" : std::to_string(count) + " pixels, first " + first;
    }

    // Marks the view's tiles for a rebuild, so that the next frame draws the frame buffer again.
    void touch() { m_widget->setCameraPosition(Position(100, 100, 7)); }

    UIMapPtr m_widget;
    CreaturePtr m_creature;
};

TEST_F(MapViewDrawTest, TheWorldShowsInsideABlackFrameWithTheRoofHidingTheFloorsAbove)
{
    ASSERT_EQ(m_widget->getMapRect(), Rect(11, 11, 96, 96));
    ASSERT_EQ(m_widget->getVisibleDimension(), Size(3, 3));
    ASSERT_EQ(m_widget->getMapView()->getTileSizeValue(), 32);
    const std::vector<std::uint8_t> pixels = drawn(false);
    // Column 10 is the frame just left of the map and column 107 the one just right of it, as the
    // map's last column is 106.
    EXPECT_EQ(rgb(pixels, 10, 10), Black);
    EXPECT_EQ(rgb(pixels, 107, 60), Black);
    EXPECT_EQ(rgb(pixels, TopLeftTile.x, TopLeftTile.y), Red);
    EXPECT_EQ(rgb(pixels, Centre.x, Centre.y + 10), Blue) << "the creature, floor 6 hidden by the roof";
    EXPECT_EQ(rgb(pixels, 11 + 80, 11 + 16), (Rgb{255, 255, 0})) << "the effect";
    // Row 90 is row 26 of the bottom middle tile. The missile flies along that tile row but covers
    // only rows 14 to 17 of it, so the grass shows wherever the missile is.
    EXPECT_EQ(rgb(pixels, 11 + 48, 11 + 90), Green);
    EXPECT_EQ(m_widget->getMapView()->getCachedFirstVisibleFloor(), 7);

    // Without the roof floor 6 shows, one tile up and left per floor: its red item lands on the camera tile.
    g_map = Map();
    g_map.setLight(Light{255, 215});
    buildWorld(false);
    // The view keeps its list of visible tiles, so after the map is replaced it must be told to
    // rebuild before the next draw.
    touch();
    const std::vector<std::uint8_t> open = drawn(false);
    EXPECT_EQ(m_widget->getMapView()->getCachedFirstVisibleFloor(), 0);
    EXPECT_EQ(rgb(open, Centre.x, Centre.y + 10), Red);
}

TEST_F(MapViewDrawTest, NamesAndBarsShowAboveTheCreatureOnlyWhenSwitchedOn)
{
    // The strip of the tile above the creature, where its name and bars go.
    const auto marked = [&](const std::vector<std::uint8_t>& pixels) {
        int count = 0;
        for(int y = 11 + 12; y <= 11 + 31; ++y)
            for(int x = 11 + 34; x <= 11 + 61; ++x)
                count += rgb(pixels, x, y) != Green ? 1 : 0;
        return count;
    };
    EXPECT_GT(marked(drawn(false)), 0);
    m_widget->setDrawNames(false);
    m_widget->setDrawHealthBars(false);
    touch();
    EXPECT_EQ(marked(drawn(false)), 0);
    // The far views leave creature information out altogether.
    m_widget->setDrawNames(true);
    m_widget->setDrawHealthBars(true);
    // Automatic selection is turned off first so that the mode set next stays in force. Names and
    // bars are switched on again at this point, so a count of zero can come only from the view
    // mode.
    m_widget->setAutoViewMode(false);
    m_widget->setViewMode(MapView::MidView);
    EXPECT_EQ(marked(drawn(false)), 0);
}

TEST_F(MapViewDrawTest, LightsDarkenTheMapAwayFromTheirSources)
{
    g_map.addThing(Item::create(Lamp), Position(99, 101, 7));
    // With no ambient light, anything visible must be lit by the lamp, two tiles away diagonally
    // from the tile that is checked for black.
    g_map.setLight(Light{0, 215});
    m_widget->setDrawLights(true);
    touch();
    const std::vector<std::uint8_t> dark = drawn(false);
    EXPECT_EQ(rgb(dark, TopRightTile.x, TopRightTile.y), Black);
    const Rgb nearLamp = rgb(dark, 11 + 16, 11 + 80);
    EXPECT_GT(nearLamp[0] + nearLamp[1] + nearLamp[2], 100) << "the lamp's own tile is lit";
    ASSERT_TRUE(m_widget->getMapView()->getLightView());
    EXPECT_FALSE(m_widget->getMapView()->getLightView()->getLightSources().empty());

    // Full daylight leaves every colour as it is; so does a minimum ambient light of 1.
    m_widget->setMinimumAmbientLight(1.0f);
    touch();
    const std::vector<std::uint8_t> lit = drawn(false);
    EXPECT_EQ(rgb(lit, TopLeftTile.x, TopLeftTile.y), Red);
    EXPECT_EQ(rgb(lit, 11 + 48, 11 + 90), Green);
}

TEST_F(MapViewDrawTest, TheRecordedBundleHoldsThePassesInDrawOrder)
{
    const MapViewPtr& view = m_widget->getMapView();
    view->setDrawLights(true);
    MapRenderBundle bundle;
    view->buildBundle(m_widget->getMapRect(), bundle);
    ASSERT_TRUE(bundle.redraw);
    EXPECT_TRUE(bundle.clean);
    // The frame buffer is 6 × 6 tiles, 6 × 32 = 192, while 3 × 3 are shown. The source rectangle
    // starts one tile in, at 32, and takes 96 pixels.
    EXPECT_EQ(bundle.frameBufferSize, Size(192, 192));
    EXPECT_EQ(bundle.source, Rect(32, 32, 96, 96));
    EXPECT_EQ(bundle.destination, m_widget->getMapRect());
    EXPECT_FALSE(g_drawQueue) << "the frame's queue is put back";

    // Floor 7 only: its ground pass, then the bottom and top passes of each tile, then the missile.
    const std::vector<TilePtr>& tiles = view->getVisibleTiles(7);
    ASSERT_FALSE(tiles.empty());
    const std::size_t missiles = g_map.getFloorMissiles(7).size();
    // Pass 0 is the ground of the whole floor, tile i has its bottom pass at 1 + 2i and its top
    // pass at 2 + 2i, and missiles come last. For the tile at index 4 the top pass is number 10.
    ASSERT_EQ(bundle.passes.size(), 1 + 2 * tiles.size() + missiles);
    const TexturePtr grass = g_things.rawGetThingType(Grass, ThingCategoryItem)->getTexture(0);
    ASSERT_EQ(bundle.passes[0]->getItemCount(), tiles.size());
    for(std::size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(bundle.passes[0]->getItem(i)->getTexture(), grass);
    const TexturePtr blue = g_things.rawGetThingType(1, ThingCategoryCreature)->getTexture(0);
    const auto creatureTile = std::find_if(
        tiles.begin(), tiles.end(), [](const TilePtr& tile) { return tile->getPosition() == Position(100, 100, 7); });
    ASSERT_NE(creatureTile, tiles.end());
    const std::size_t index = static_cast<std::size_t>(creatureTile - tiles.begin());
    const DrawQueue* top = bundle.passes[1 + 2 * index + 1];
    ASSERT_GE(top->getItemCount(), 1u);
    EXPECT_EQ(top->getItem(0)->getTexture(), blue) << "the creature in its tile's top pass";
    if(missiles > 0) {
        const TexturePtr missile = g_things.rawGetThingType(1, ThingCategoryMissile)->getTexture(0);
        ASSERT_EQ(bundle.passes.back()->getItemCount(), 1u);
        EXPECT_EQ(bundle.passes.back()->getItem(0)->getTexture(), missile);
    }

    // The overlay ends with the light map, which holds the light view the passes filled and the bundle owns.
    ASSERT_TRUE(bundle.overlay);
    ASSERT_TRUE(bundle.lightView);
    bool lightItem = false;
    // Each light item found overwrites the flag, so the last one in the overlay decides the
    // result.
    for(std::size_t i = 0; i < bundle.overlay->getItemCount(); ++i)
        if(auto* item = dynamic_cast<DrawQueueItemLightView*>(bundle.overlay->getItem(i)))
            lightItem = item->getLightView().get() == bundle.lightView.get();
    EXPECT_TRUE(lightItem);

    // Another redraw recorded before the first is replayed fills a light view of its own.
    touch();
    MapRenderBundle next;
    view->buildBundle(m_widget->getMapRect(), next);
    ASSERT_TRUE(next.redraw);
    // Sharing one light view would let the second recording overwrite lights that the first bundle
    // has yet to draw.
    EXPECT_NE(next.lightView.get(), bundle.lightView.get());

    // Without a redraw due, a bundle only composes.
    g_clock.set(g_clock.micros());
    MapRenderBundle again;
    // This part is checked only for an interval above zero, where two recordings at the same clock
    // time need just one redraw.
    if(g_adaptiveRenderer.mapRenderInterval() > 0) {
        view->buildBundle(m_widget->getMapRect(), again);
        EXPECT_FALSE(again.redraw);
        EXPECT_TRUE(again.passes.empty());
    }
}

TEST_F(MapViewDrawTest, DrawingAtOnceAndThroughBundlesGivesTheSamePixels)
{
    m_widget->setDrawLights(true);
    g_map.addThing(Item::create(Lamp), Position(99, 101, 7));
    g_map.setLight(Light{40, 215});
    for(int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Frames lie 120 ms apart, so the comparison also covers animations and the moving missile
        // at three different times.
        g_clock.set(1'000'000'000 + frame * 120'000);
        touch();
        const std::vector<std::uint8_t> atOnce = drawn(false);
        // The direct draw has used up the pending redraw. Without marking the tiles again the
        // recorded route would only compose the finished buffer and prove nothing about replaying
        // passes.
        touch();
        MapRenderBundleList bundles;
        const std::vector<std::uint8_t> recorded = drawnThroughBundles(&bundles);
        ASSERT_EQ(bundles.size(), 1u);
        EXPECT_EQ(differences(recorded, atOnce), "");
        // Presented again without a redraw, the bundle composes the same picture.
        context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
        bundles[0]->draw(*bundles[0]);
        const std::vector<std::uint8_t> composed = readBack(m_target);
        EXPECT_EQ(rgb(composed, Centre.x, Centre.y + 10), rgb(atOnce, Centre.x, Centre.y + 10));
    }

    // Two redraws in flight: both recorded before either is replayed; the second frame shows what it recorded.
    touch();
    MapRenderBundle first;
    first.draw = [view = m_widget->getMapView().get()](MapRenderBundle& b) { view->executeBundle(b); };
    m_widget->getMapView()->buildBundle(m_widget->getMapRect(), first);
    // The world changes between the recordings, and that change alone makes the second one a
    // redraw, as no touch() comes between them. The red item must then appear in the final
    // picture.
    g_map.addThing(Item::create(RedItem), Position(101, 99, 7));
    MapRenderBundle second;
    m_widget->getMapView()->buildBundle(m_widget->getMapRect(), second);
    ASSERT_TRUE(first.redraw && second.redraw);
    context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
    m_widget->getMapView()->executeBundle(first);
    m_widget->getMapView()->executeBundle(second);
    const std::vector<std::uint8_t> inFlight = readBack(m_target);
    touch();
    // The expected picture is drawn into the same target, which works because inFlight is already
    // a copy of its pixels.
    EXPECT_EQ(differences(inFlight,
                          [&] {
                              context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
                              m_widget->getMapView()->draw(m_widget->getMapRect());
                              return readBack(m_target);
                          }()),
              "");
}

TEST_F(MapViewDrawTest, ARenderWorkerRecordsRedrawsWhileTheGraphicsThreadReplaysThem)
{
    m_widget->setDrawLights(true);
    g_map.addThing(Item::create(Lamp), Position(99, 101, 7));
    g_map.setLight(Light{40, 215});
    const MapViewPtr view = m_widget->getMapView();
    const Rect rect = m_widget->getMapRect();
    touch();
    context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
    // The reference comes from the view alone, not the whole widget tree, because executeBundle
    // below draws only the map. Clock and world stay unchanged, so every recorded frame must equal
    // it.
    view->draw(rect);
    const std::vector<std::uint8_t> atOnce = readBack(m_target);

    // A worker thread records every frame as a redraw and hands it over, up to two ahead; this thread, the
    // graphics thread, replays them in order and lets go of each.
    constexpr int Frames = 6;
    std::mutex mutex;
    std::condition_variable handed;
    std::deque<MapRenderBundlePtr> inFlight;
    std::thread worker([&] {
        for(int i = 0; i < Frames; ++i) {
            const auto bundle = std::make_shared<MapRenderBundle>();
            touch();
            // Recording happens outside the lock so that it can overlap with the replay on the
            // other thread. With two bundles waiting, the worker still finishes a third and then
            // blocks until one is taken.
            view->buildBundle(rect, *bundle);
            std::unique_lock lock(mutex);
            handed.wait(lock, [&] { return inFlight.size() < 2; });
            inFlight.push_back(bundle);
            // Both threads wait on the same condition variable, one for room and one for a bundle,
            // so each change of the queue wakes the other side.
            handed.notify_all();
        }
    });
    for(int i = 0; i < Frames; ++i) {
        SCOPED_TRACE(i);
        MapRenderBundlePtr bundle;
        {
            std::unique_lock lock(mutex);
            handed.wait(lock, [&] { return !inFlight.empty(); });
            bundle = std::move(inFlight.front());
            inFlight.pop_front();
            handed.notify_all();
        }
        EXPECT_TRUE(bundle->redraw);
        context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
        view->executeBundle(*bundle);
        // A non-fatal check is needed in this loop: returning early would destroy a thread that
        // has not been joined, which ends the program.
        EXPECT_EQ(differences(readBack(m_target), atOnce), "");
    }
    worker.join();
}

bool logged(LogCapture& log, const std::string& text)
{
    return std::any_of(log.lines().begin(), log.lines().end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// JPEG size from the first start-of-frame marker.
Size jpegSize(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The scan starts behind the two-byte start-of-image marker and takes FF C0 (baseline) or FF
    // C2 (progressive). Length and precision follow the marker, then height at i + 5 and width at
    // i + 7, high byte first: 01 00 reads as 256. A file without such a marker, or one that cannot
    // be opened, gives a default Size.
    for(std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
        if(byte(i) == 0xFF && (byte(i + 1) == 0xC0 || byte(i + 1) == 0xC2))
            return Size(byte(i + 7) << 8 | byte(i + 8), byte(i + 5) << 8 | byte(i + 6));
    }
    return Size();
}

TEST_F(MapViewDrawTest, ThumbnailsAreCroppedScaledAndWrittenBelowTheScreenshotFolder)
{
    ASSERT_TRUE(g_resources.setWriteDir(m_root.string()));
    LogCapture log;
    // Nothing has been drawn yet, so there is no frame buffer to capture; the call must fail and
    // say so in the log.
    EXPECT_FALSE(m_widget->saveThumbnail("never", 0, 0));
    EXPECT_TRUE(logged(log, "[MapView::saveThumbnail] KORIN map framebuffer not initialised"));
    drawn(false);
    const struct {
        std::string name;
        int width;
        int height;
        Size saved;
    } cases[] = {
        {"default", 0, -1, {256, 192}},
        {"capped", 5000, 100, {4096, 100}},
        {"sub/folder/kept", 50, 30, {50, 30}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_widget->saveThumbnail(c.name, c.width, c.height));
        EXPECT_EQ(jpegSize(m_root / "ss" / (c.name + ".jpg")), c.saved);
    }
    // Straight through the view, a missing size keeps the visible area's: 3 tiles of 32.
    ASSERT_TRUE(m_widget->getMapView()->saveThumbnail("natural", 100, 0));
    EXPECT_EQ(jpegSize(m_root / "ss" / "natural.jpg"), Size(100, 96));
    EXPECT_FALSE(m_widget->saveThumbnail("../outside", 10, 10));
    // Seen from "ss", the name "../outside" would land directly in the write folder, so that is
    // where the file must be absent.
    EXPECT_FALSE(std::filesystem::exists(m_root / "outside.jpg"));
}

TEST_F(MapViewDrawTest, AThumbnailFromAnotherThreadWaitsForTheGraphicsThread)
{
    ASSERT_TRUE(g_resources.setWriteDir(m_root.string()));
    drawn(false);
    LogCapture log;
    // The graphics thread polls its queue: the capture runs there and the picture is written.
    std::atomic<int> result{-1};
    std::thread caller([&] { result = m_widget->getMapView()->saveThumbnail("threaded", 30, 20) ? 1 : 0; });
    while(result.load() < 0) {
        g_graphicsDispatcher.poll();
        stdext::millisleep(1);
    }
    caller.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(jpegSize(m_root / "ss" / "threaded.jpg"), Size(30, 20));

    // A graphics thread that stalls past 250 ms: the caller gives up, and the job later does nothing.
    result = -1;
    std::thread stalled([&] { result = m_widget->getMapView()->saveThumbnail("stalled", 30, 20) ? 1 : 0; });
    // Joining without polling plays the stalled graphics thread: the capture job stays queued, so
    // the caller can return only by giving up.
    stalled.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(logged(log, "[MapView::saveThumbnail] render thread did not pick up the capture in time, "
                            "thumbnail skipped"));
    // The abandoned job is still in the queue and runs now; it must notice that its caller has
    // left and write no file.
    g_graphicsDispatcher.poll();
    EXPECT_FALSE(std::filesystem::exists(m_root / "ss" / "stalled.jpg"));
}

// Standard output that stalls the thread writing a line holding a text, as a pipe nobody reads would.
class StallingOutput : public std::streambuf {
public:
    // Takes over std::cout for the object's lifetime, and the destructor puts the former buffer
    // back, as the stream would otherwise point to a destroyed one. Copies are ruled out because
    // each would restore it again.
    StallingOutput(std::string text, std::chrono::milliseconds stall)
        : m_text(std::move(text)), m_stall(stall), m_previous(std::cout.rdbuf(this))
    {
    }
    ~StallingOutput() override { std::cout.rdbuf(m_previous); }
    StallingOutput(const StallingOutput&) = delete;
    StallingOutput& operator=(const StallingOutput&) = delete;

protected:
    // No put area is set, so each character arrives here. Characters are gathered into a line,
    // which makes it possible to search for the text before anything is passed on; a matching line
    // sleeps first and is then forwarded whole.
    int overflow(int c) override
    {
        if(c == traits_type::eof())
            return 0;
        m_line.push_back(static_cast<char>(c));
        if(c == '\n') {
            if(m_line.find(m_text) != std::string::npos)
                std::this_thread::sleep_for(m_stall);
            m_previous->sputn(m_line.data(), static_cast<std::streamsize>(m_line.size()));
            m_line.clear();
        }
        return c;
    }

private:
    std::string m_text;
    std::chrono::milliseconds m_stall;
    std::streambuf* m_previous;
    std::string m_line;
};

TEST_F(MapViewDrawTest, AThumbnailCaptureStuckOnTheGraphicsThreadIsGivenUpAfterThreeSeconds)
{
    ASSERT_TRUE(g_resources.setWriteDir(m_root.string()));
    LogCapture log;
    // The view was never drawn: the graphics thread takes the capture, warns, and stalls writing the warning.
    const StallingOutput output("KORIN map framebuffer not initialised", std::chrono::milliseconds(3400));
    std::atomic<int> result{-1};
    // Real time is measured with the steady clock, since the fixture sets g_clock by hand.
    const auto start = std::chrono::steady_clock::now();
    std::thread caller([&] { result = m_widget->getMapView()->saveThumbnail("stuck", 30, 20) ? 1 : 0; });
    while(result.load() < 0) {
        // This poll takes the job soon enough to avoid the 250 ms limit and then blocks in the
        // stalled write. The caller sets the result meanwhile, and the loop sees it once the write
        // is over.
        g_graphicsDispatcher.poll();
        stdext::millisleep(1);
    }
    caller.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(logged(log, "[MapView::saveThumbnail] capture still running after the hard cap, thumbnail skipped"));
    // The two ways of giving up log different messages; the absence of this one shows that the job
    // had been picked up.
    EXPECT_FALSE(logged(log, "did not pick up the capture in time"));
    EXPECT_FALSE(std::filesystem::exists(m_root / "ss" / "stuck.jpg"));
}

}
