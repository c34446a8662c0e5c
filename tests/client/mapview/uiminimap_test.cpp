/*
 * Checks the minimap widget from three sides: the pixels it draws, the mapping between squares and
 * points, and its zoom, floor, anchor and Lua behaviour. Colours reach it as in the game: a tile
 * in g_map gets a minimap colour, an update is announced, and g_minimap keeps the colour for the
 * widget to draw. Tests place the camera and zoom first and then ask getTilePoint() where to look,
 * since its answer holds only for that view. The map and the minimap are global state, so the
 * fixture resets both around each test.
 */
#include "framework/graphics/imagetest.h"
#include "framework/graphics/recordedframes.h"
#include "framework/ui/uidrawtest.h"

#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/minimap.h>
#include <client/mapview/uiminimap.h>
#include <client/world/map.h>
#include <client/world/tile.h>

#include <framework/graphics/drawqueue.h>
#include <framework/platform/inputevent.h>

#include <cmath>

namespace {

constexpr std::uint8_t Red = 180;  // (255, 0, 0)
constexpr std::uint8_t Green = 30; // (0, 255, 0)
const UIDrawTest::Rgb DefaultFill{55, 60, 65};
const UIDrawTest::Rgb KnownArea{51, 102, 153};

// A minimap widget of 128 × 96 at (16, 8) on the draw test's target, transparent itself so that what lies
// under the minimap shows; g_minimap is fed through g_map as the game feeds it.
class UIMinimapTest : public UIDrawTest {
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        if(HasFatalFailure())
            return;
        registerUILayoutLuaFunctions();
        registerGameWidgetLuaFunctions();
        // An empty map replaces whatever an earlier test left, before the minimap starts to listen
        // to it.
        g_map = Map();
        g_minimap.init();
        m_minimap = UIMinimapPtr(new UIMinimap);
        m_minimap->setRect(Rect(16, 8, 128, 96));
        m_minimap->setColor(Color::alpha);
        g_ui.getRootWidget()->addChild(m_minimap);
    }

    void TearDown() override
    {
        m_minimap->destroy();
        m_minimap = nullptr;
        g_minimap.terminate();
        g_map = Map();
        UIDrawTest::TearDown();
    }

    // Colours every square of the 64 × 64 block whose first square is the corner, through map updates.
    static void exploreBlock(const Position& corner, std::uint8_t color)
    {
        for(int y = 0; y < 64; ++y) {
            for(int x = 0; x < 64; ++x) {
                const Position position(corner.x + x, corner.y + y, corner.z);
                // The colour has to be on the tile before the update is announced, because the
                // announcement is what passes it on to the minimap.
                g_map.createTile(position)->overwriteMinimapColor(color);
                g_map.notificateTileUpdate(position);
            }
        }
    }

    Rgb at(const std::vector<std::uint8_t>& pixels, const Point& point) const { return rgb(pixels, point.x, point.y); }

    UIMinimapPtr m_minimap;
};

TEST_F(UIMinimapTest, DrawsRecordedSquaresAtEveryZoomOnTheSurfaceAndBelow)
{
    // The block spans squares 960 to 1023, 960 being 15 × 64, so the camera at 992 stands in its
    // middle. A different colour on floor 8 shows up a picture taken from the wrong floor.
    exploreBlock(Position(960, 960, 7), Red);
    exploreBlock(Position(960, 960, 8), Green);
    for(const int floor : {7, 8}) {
        m_minimap->setCameraPosition(Position(992, 992, static_cast<std::int16_t>(floor)));
        const Rgb inside = floor == 7 ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
        // On the surface the plain fill lies under the minimap; below it nothing does.
        const Rgb outside = floor == 7 ? DefaultFill : Rgb{0, 0, 0};
        // The scale is two to the power of the zoom: at -5 the whole block shrinks to 2 pixels a
        // side, at 5 one square takes 32 pixels and the widget shows 4 × 3 of them.
        for(int zoom = -5; zoom <= 5; ++zoom) {
            ASSERT_TRUE(m_minimap->setZoom(zoom));
            // 40 pixels or 40 squares off the camera, whichever is more, lies outside the block; at the largest
            // zooms it is off the widget.
            const int away = zoom < 0 ? 40 << -zoom : 40;
            const Point centre = m_minimap->getTilePoint(Position(992, 992, floor));
            // At zoom -5, away is 40 << 5 = 1280 squares, which at 1/32 pixel each is again 40
            // pixels from the centre.
            const Point beyond = m_minimap->getTilePoint(Position(992 - away, 992 - away, floor));
            for(const bool recorded : {false, true}) {
                const std::vector<std::uint8_t> pixels = drawn(recorded);
                EXPECT_EQ(at(pixels, centre), inside) << "floor " << floor << " zoom " << zoom << " " << recorded;
                // From zoom 1 on the point is at least 80 pixels off, past the widget's half size
                // of 64 × 48, so the outside colour is compared at zooms up to 0.
                if(m_minimap->getRect().contains(beyond))
                    EXPECT_EQ(at(pixels, beyond), outside) << "floor " << floor << " zoom " << zoom << " " << recorded;
                // Nothing spills out of the widget.
                EXPECT_EQ(rgb(pixels, 8, 4), (Rgb{0, 0, 0})) << zoom;
            }
        }
    }
}

TEST_F(UIMinimapTest, ASquaresFirstPixelIsWhereTheWidgetSaysTheSquareIs)
{
    exploreBlock(Position(960, 960, 7), Green);
    g_map.createTile(Position(1000, 1000, 7))->overwriteMinimapColor(Red);
    g_map.notificateTileUpdate(Position(1000, 1000, 7));
    m_minimap->setCameraPosition(Position(1000, 1000, 7));
    // Only zooms from 0 up fit here: below that a square is smaller than a pixel and has no first
    // or last one.
    for(const int zoom : {0, 1, 2, 3}) {
        ASSERT_TRUE(m_minimap->setZoom(zoom));
        const int side = 1 << zoom;
        const Point point = m_minimap->getTilePoint(Position(1000, 1000, 7));
        // getTilePoint() gives the middle of the square, so half a side leads back to its top left
        // pixel. At zoom 3 the side is 8: the square starts 4 pixels before the point, ends 7
        // pixels after its start, and the green neighbour begins at 8.
        const Point first(point.x - side / 2, point.y - side / 2);
        const std::vector<std::uint8_t> pixels = drawn(false);
        EXPECT_EQ(at(pixels, first), (Rgb{255, 0, 0})) << zoom;
        EXPECT_EQ(at(pixels, first + Point(side - 1, side - 1)), (Rgb{255, 0, 0})) << zoom;
        EXPECT_EQ(at(pixels, first + Point(side, 0)), (Rgb{0, 255, 0})) << zoom;
        // The way back must agree with the drawing: the last column of the square still maps to
        // 1000, not to 1001.
        EXPECT_EQ(m_minimap->getTilePosition(first + Point(side - 1, 0)).x, 1000) << zoom;
    }
}

// In render-worker mode the logic thread recolours a square and records the widget while the graphics thread
// still replays an earlier frame: each frame shows the picture it was recorded with, and the refill of the
// block's picture never touches the one a recorded frame holds.
TEST_F(UIMinimapTest, SquaresRecolouredEveryFrameShowAsRecordedWhileEarlierFramesReplay)
{
    const Position square(992, 992, 7);
    exploreBlock(Position(960, 960, 7), Green);
    m_minimap->setCameraPosition(square);
    const Point point = m_minimap->getTilePoint(square);
    // Neighbouring frames differ in colour, so a frame replayed with the picture of the one before
    // or after it shows the wrong one.
    const auto colorOf = [](int frame) { return frame % 2 == 0 ? Red : Green; };

    recordAheadAndReplay<DrawQueuePtr>(
        12,
        [&](int frame) {
            g_map.getTile(square)->overwriteMinimapColor(colorOf(frame));
            g_map.notificateTileUpdate(square);
            const DrawQueuePtr queue = std::make_shared<DrawQueue>(1024);
            queue->setUseCache(false);
            // While g_drawQueue is set, rendering is recorded into it. It is reset before the
            // queue is handed over, so that later drawing does not land in a finished frame.
            g_drawQueue = queue;
            g_ui.render(Fw::BothPanes);
            g_drawQueue.reset();
            return queue;
        },
        [&](int frame, DrawQueuePtr& queue) {
            // The target is cleared for each replay; otherwise the pixel of an earlier frame could
            // pass for this one's.
            context().clearRenderTargetView(m_targetView, {0, 0, 0, 0});
            queue->draw();
            // Dropping the queue ends this frame's hold on the block's picture.
            queue.reset();
            const Rgb expected = colorOf(frame) == Red ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
            EXPECT_EQ(at(readBack(m_target), point), expected) << "frame " << frame;
        });
}

TEST_F(UIMinimapTest, KnownAreaAndBaseTilesDrawOnlyOnTheSurface)
{
    std::vector<std::uint8_t> blue(8 * 8 * 4, 0);
    // Four bytes a pixel, red, green, blue, alpha: setting the third and fourth makes opaque blue.
    for(std::size_t i = 0; i < blue.size(); i += 4)
        blue[i + 2] = blue[i + 3] = 255;
    put("base.png", encodePng(8, 8, blue));
    // The picture covers squares 1000..1007; the known area also reaches the second picture's squares.
    m_minimap->addBaseTile("/base.png", 1000, 1000);
    m_minimap->addBaseTile("/base.png", 1020, 1000);
    // The known area is the rectangle around both pictures, so it includes the gap from 1008 to
    // 1019 that neither covers.
    EXPECT_EQ(m_minimap->getKnownArea(), Rect(Point(1000, 1000), Point(1027, 1007)));
    m_minimap->setCameraPosition(Position(1010, 1004, 7));
    ASSERT_TRUE(m_minimap->setZoom(2));

    // The three points are one on the first picture, one in the gap between the pictures, and one
    // below row 1007, where the known area ends.
    const Point onPicture = m_minimap->getTilePoint(Position(1003, 1003, 7));
    const Point between = m_minimap->getTilePoint(Position(1012, 1003, 7));
    const Point outside = m_minimap->getTilePoint(Position(1010, 1012, 7));
    for(const bool recorded : {false, true}) {
        const std::vector<std::uint8_t> pixels = drawn(recorded);
        EXPECT_EQ(at(pixels, onPicture), (Rgb{0, 0, 255})) << recorded;
        EXPECT_EQ(at(pixels, between), KnownArea) << recorded;
        EXPECT_EQ(at(pixels, outside), DefaultFill) << recorded;
    }

    m_minimap->setCameraPosition(Position(1010, 1004, 8));
    EXPECT_EQ(at(drawn(false), m_minimap->getTilePoint(Position(1003, 1003, 8))), (Rgb{0, 0, 0}));

    // The camera returns to the square and zoom for which the point between was worked out, so
    // that point can be used again.
    m_minimap->setCameraPosition(Position(1010, 1004, 7));
    m_minimap->clearBaseTiles();
    EXPECT_TRUE(m_minimap->getKnownArea().isNull());
    EXPECT_EQ(at(drawn(false), between), DefaultFill);
}

TEST_F(UIMinimapTest, LabelPicturesFadeUnderTheMouseAndComeBack)
{
    put("label.png", encodePng(4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 255)));
    m_minimap->addLabelTile("/label.png", 1000, 1000);
    m_minimap->setCameraPosition(Position(1000, 1000, 7));
    ASSERT_TRUE(m_minimap->setZoom(2));
    const auto move = [](const Point& point) {
        InputEvent event(Fw::MouseMoveInputEvent);
        event.mousePos = point;
        g_ui.inputEvent(event);
    };
    // The move goes through the UI manager like a real one, which is what updates the hover state
    // the fade depends on.
    move(m_minimap->getTilePoint(Position(1001, 1001, 7)));
    ASSERT_TRUE(m_minimap->isHovered());
    std::vector<float> alphas;
    for(int frame = 0; frame < 3; ++frame) {
        drawn(false);
        alphas.push_back(m_minimap->getLabelTiles()[0].alpha);
    }
    // Each frame under the mouse takes the alpha a fifth of the way to 0.15: 1 × 0.8 + 0.03 =
    // 0.83, then 0.83 × 0.8 + 0.03 = 0.694, then 0.5852.
    EXPECT_NEAR(alphas[0], 0.83f, 1e-4);
    EXPECT_NEAR(alphas[1], 0.694f, 1e-4);
    EXPECT_NEAR(alphas[2], 0.5852f, 1e-4);
    for(int frame = 0; frame < 60; ++frame)
        drawn(true);
    // The sixty frames between were recorded ones, so those advance the fade too.
    EXPECT_FLOAT_EQ(m_minimap->getLabelTiles()[0].alpha, 0.15f);

    // This point is off the widget, which ends at (143, 103). The alpha now goes a fifth of the
    // way back to 1: 0.15 + 0.85 × 0.2 = 0.32.
    move(Point(150, 110));
    drawn(false);
    EXPECT_NEAR(m_minimap->getLabelTiles()[0].alpha, 0.32f, 1e-4);
}

TEST_F(UIMinimapTest, PicturesThatCannotBeLoadedAreNotAdded)
{
    m_minimap->addBaseTile("/missing.png", 0, 0);
    m_minimap->addLabelTile("/missing.png", 0, 0);
    EXPECT_TRUE(m_minimap->getKnownArea().isNull());
    EXPECT_TRUE(m_minimap->getLabelTiles().empty());
}

TEST_F(UIMinimapTest, ZoomsStayWithinTheirLimits)
{
    EXPECT_TRUE(m_minimap->setZoom(0));
    // A zoom beyond the limit is refused, not clamped: the zoom stays 0 instead of going to the
    // largest one allowed.
    EXPECT_FALSE(m_minimap->setZoom(6));
    EXPECT_EQ(m_minimap->getZoom(), 0);
    m_minimap->setMaxZoom(6);
    EXPECT_TRUE(m_minimap->setZoom(6));
    EXPECT_EQ(m_minimap->getScale(), 64.0f);
    EXPECT_TRUE(m_minimap->zoomOut());
    // A limit above the current zoom leaves the zoom as it is.
    m_minimap->setMinZoom(5);
    EXPECT_EQ(m_minimap->getZoom(), 5);
    EXPECT_FALSE(m_minimap->zoomOut());
    m_minimap->setMinZoom(-16);
    EXPECT_TRUE(m_minimap->setZoom(-16));
    EXPECT_EQ(m_minimap->getScale(), std::ldexp(1.0f, -16));
    // Limits whose powers of two leave the integer range are refused.
    m_minimap->setMinZoom(-40);
    // Both calls leave the earlier limits, -16 and 6, in force.
    m_minimap->setMaxZoom(31);
    EXPECT_EQ(m_minimap->getMinZoom(), -16);
    EXPECT_EQ(m_minimap->getMaxZoom(), 6);
}

TEST_F(UIMinimapTest, StylesApplyZoomKeysInTheirOrder)
{
    struct Case {
        const char* style;
        int zoom;
    };
    // Keys apply one by one. A zoom of 8 that comes before max-zoom meets the default limit and is
    // refused, leaving 0; after max-zoom: 10 it is accepted.
    for(const Case& c :
        {Case{"Minimap\n  zoom: 8\n  max-zoom: 10\n", 0}, Case{"Minimap\n  max-zoom: 10\n  zoom: 8\n", 8}}) {
        const UIMinimapPtr widget(new UIMinimap);
        widget->applyStyle(UITest::styleNode(c.style));
        EXPECT_EQ(widget->getZoom(), c.zoom) << c.style;
        widget->destroy();
    }
}

TEST_F(UIMinimapTest, LuaHearsOfZoomAndCameraChanges)
{
    g_lua.runBuffer(R"(
        log = {}
        minimap = UIMinimap.create()
        minimap.onZoomChange = function(self, zoom, old) log[#log + 1] = 'zoom ' .. zoom .. ' ' .. old end
        minimap.onCameraPositionChange = function(self, pos, old)
            log[#log + 1] = 'camera ' .. pos.z .. ' ' .. (old and old.z or 'none')
        end
        minimap:setZoom(0)
        minimap:zoomIn()
        minimap:setCameraPosition({x = 10, y = 10, z = 0})
        minimap:setCameraPosition({x = 10, y = 10, z = 0})
        minimap:floorUp()
        minimap:floorDown()
        minimap:setMixZoom(-2)
        text = table.concat(log, ', ') .. ', min ' .. minimap:getMinZoom()
        minimap:destroy()
    )",
                    "@minimap.lua");
    g_lua.getGlobal("text");
    // Setting zoom 0 again and floorUp() on floor 0 log nothing, as neither changes anything.
    // Setting the same camera position twice does call the handler twice, the first time with no
    // old position. setMixZoom() sets what getMinZoom() returns.
    EXPECT_EQ(g_lua.popString(), "zoom 1 0, camera 0 none, camera 0 0, camera 1 0, min -2");
}

TEST_F(UIMinimapTest, FloorsStopAtTheWorldsEnds)
{
    // Without a camera position there is no floor to leave, so both directions are refused.
    EXPECT_FALSE(m_minimap->floorUp());
    EXPECT_FALSE(m_minimap->floorDown());
    m_minimap->setCameraPosition(Position(10, 10, 0));
    EXPECT_FALSE(m_minimap->floorUp());
    m_minimap->setCameraPosition(Position(10, 10, 15));
    EXPECT_FALSE(m_minimap->floorDown());
    // Up means a smaller z: from 15, the lowest floor, to 14.
    EXPECT_TRUE(m_minimap->floorUp());
    EXPECT_EQ(m_minimap->getCameraPosition().z, 14);
}

TEST_F(UIMinimapTest, ChildrenAnchoredToASquareFollowItAsTheViewMoves)
{
    const UIWidgetPtr mark(new UIWidget);
    mark->resize(6, 6);
    m_minimap->addChild(mark);
    const Position square(1000, 1000, 7);
    m_minimap->setCameraPosition(square);
    // The anchor is made once; from here on moving the camera or zooming must be enough to move
    // the mark.
    m_minimap->centerInPosition(mark, square);
    const auto centreOf = [](const Rect& r) {
        return Point(r.left() + (r.right() - r.left()) / 2, r.top() + (r.bottom() - r.top()) / 2);
    };
    for(const Position& camera : {square, Position(1003, 998, 7), Position(990, 1001, 7)}) {
        m_minimap->setCameraPosition(camera);
        for(const int zoom : {-1, 0, 2}) {
            m_minimap->setZoom(zoom);
            EXPECT_EQ(centreOf(mark->getRect()), centreOf(m_minimap->getTileRect(square)))
                << camera << " zoom " << zoom;
        }
    }
    // At scale 1 the square is 32 pixels wide around the square's point.
    m_minimap->setZoom(0);
    m_minimap->setCameraPosition(square);
    const UIWidgetPtr cover(new UIWidget);
    m_minimap->addChild(cover);
    m_minimap->fillPosition(cover, square);
    // This rectangle is larger than the square as drawn, which at zoom 0 is a single pixel.
    EXPECT_EQ(cover->getRect().width(), 32);
    EXPECT_EQ(cover->getRect(), m_minimap->getTileRect(square));

    // Off the camera's floor, or below scale 1/32, every hooked edge is at 0.
    m_minimap->setCameraPosition(Position(1000, 1000, 8));
    EXPECT_EQ(cover->getRect().left(), 0);
    EXPECT_EQ(cover->getRect().top(), 0);
    m_minimap->setCameraPosition(square);
    // The limit is lowered first so that -6 is accepted; its scale of 1/64 is below 1/32.
    m_minimap->setMinZoom(-6);
    m_minimap->setZoom(-6);
    EXPECT_EQ(cover->getRect().left(), 0);

    // Anchoring an edge again keeps only the newer anchor; a null widget changes nothing.
    m_minimap->setZoom(0);
    m_minimap->anchorPosition(cover, Fw::AnchorLeft, Position(1001, 1000, 7), Fw::AnchorLeft);
    EXPECT_EQ(cover->getRect().left(), m_minimap->getTileRect(Position(1001, 1000, 7)).left());
    m_minimap->centerInPosition(nullptr, square);
    m_minimap->fillPosition(nullptr, square);
}

}
