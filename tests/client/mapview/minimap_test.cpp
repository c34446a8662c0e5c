#include "minimaptest.h"

#include <framework/graphics/imagesave.h>

#include <array>
#include <vector>

namespace {

bool sameTile(const MinimapTile& a, const MinimapTile& b)
{
    return a.flags == b.flags && a.color == b.color && a.speed == b.speed;
}

TEST_F(MinimapTest, RecordsTheColourFlagsAndSpeedOfChangedTiles)
{
    const Position open(100, 200, 7), blocked(101, 200, 7), unpathable(102, 200, 7);
    place(open, {Ground});
    place(blocked, {Ground, Blocking});
    place(unpathable, {Ground, NotPathable});

    EXPECT_TRUE(sameTile(g_minimap.getTile(open), {MinimapTile::Seen, 12, 15}));
    EXPECT_TRUE(sameTile(g_minimap.getTile(blocked), {MinimapTile::Seen | MinimapTile::NotWalkable, 12, 15}));
    EXPECT_TRUE(sameTile(g_minimap.getTile(unpathable), {MinimapTile::Seen | MinimapTile::NotPathable, 12, 15}));
    // A ground without speed gives 0; a square without any colour keeps 255 and its grounds' speed.
    place(Position(103, 200, 7), {FullGround});
    EXPECT_TRUE(sameTile(g_minimap.getTile(Position(103, 200, 7)), {MinimapTile::Seen, 255, 0}));
    EXPECT_TRUE(g_minimap.findBlock(open)->isExplored());
}

TEST_F(MinimapTest, SquaresNeverWrittenAnswerTheDefaultTileWithoutMakingBlocks)
{
    place(Position(100, 200, 7), {Ground});
    for(const Position& position :
        {Position(101, 200, 7), Position(5000, 5000, 7), Position(100, 200, 8), Position(100, 200, 16), Position()})
        EXPECT_TRUE(sameTile(g_minimap.getTile(position), MinimapTile()));
    std::size_t blocks = 0;
    for(const MinimapFloor& floor : g_minimap.getFloors())
        blocks += floor.size();
    EXPECT_EQ(blocks, 1u);
}

TEST_F(MinimapTest, OnlyANewColourRebuildsTheBlockPicture)
{
    const Position position(64, 64, 7);
    const ItemPtr ground = item(Ground);
    g_map.addThing(ground, position);
    auto& block = const_cast<MinimapBlock&>(*g_minimap.findBlock(position));
    block.update();
    ASSERT_TRUE(block.getTexture());
    EXPECT_FALSE(block.isTextureDirty());

    place(position, {Blocking});
    EXPECT_FALSE(block.isTextureDirty());
    EXPECT_TRUE(g_minimap.getTile(position).flags & MinimapTile::NotWalkable);

    // The square loses its only coloured thing: the block has no colour left and gives up its picture.
    g_map.removeThing(ground);
    g_map.notificateTileUpdate(position);
    EXPECT_EQ(g_minimap.getTile(position).color, 255);
    ASSERT_TRUE(block.isTextureDirty());
    block.update();
    EXPECT_FALSE(block.getTexture());
}

TEST_F(MinimapTest, MapsBetweenScreenPointsAndSquares)
{
    const Rect screen(10, 20, 100, 100);
    const Position centre(1000, 2000, 7);
    const Rect map = g_minimap.calcMapRect(screen, centre, 3.0f);
    EXPECT_EQ(map.width(), 33);
    EXPECT_EQ(map.height(), 34);
    EXPECT_EQ(map.left(), 1000 - 16);
    EXPECT_EQ(map.top(), 2000 - 16);

    // Below scale 1 a pixel spans several squares, so only larger scales come back to the same square.
    for(const float scale : {1.0f, 2.0f, 3.0f, 32.0f}) {
        const Point point = g_minimap.getTilePoint(centre, screen, centre, scale);
        EXPECT_TRUE(screen.contains(point)) << scale;
        const Position back = g_minimap.getTilePosition(point, screen, centre, scale);
        EXPECT_EQ(back.x, centre.x) << scale;
        EXPECT_EQ(back.y, centre.y) << scale;
    }
    // At scale 1 the square of a tile is 32 pixels around its point.
    const Point point = g_minimap.getTilePoint(centre, screen, centre, 1.0f);
    const Rect square = g_minimap.getTileRect(centre, screen, centre, 1.0f);
    EXPECT_EQ(square.width(), 32);
    EXPECT_EQ(square.left(), point.x - 15);
    EXPECT_EQ(square.top(), point.y - 15);

    const Position below(1000, 2000, 8);
    EXPECT_EQ(g_minimap.getTilePoint(below, screen, centre, 1.0f), Point(-1, -1));
    EXPECT_TRUE(g_minimap.getTileRect(below, screen, centre, 1.0f).isNull());
    EXPECT_EQ(g_minimap.getTilePosition(point, screen, below, 1.0f).z, 8);
    EXPECT_EQ(g_minimap.getTilePosition(point, Rect(), centre, 1.0f).x, 65535);
    // The extreme zooms stay within the integer range.
    EXPECT_EQ(g_minimap.calcMapRect(Rect(0, 0, 4000, 4000), centre, 1.0f / 65536).width(), 4000 * 65536);
}

// A 4 × 2 map image: opaque red, the image's hole colour, a transparent pixel, a dark grey, and a second row
// of blue, a green at half strength, red and white.
class MinimapImageTest : public MinimapTest {
protected:
    void SetUp() override
    {
        MinimapTest::SetUp();
        const std::vector<std::uint8_t> pixels = {
            255, 0, 0,   255, 0x33, 0,   0xcc, 255, 9,   9, 9, 0,   102, 102, 102, 255, //
            0,   0, 255, 255, 0,    128, 0,    255, 255, 0, 0, 255, 255, 255, 255, 255, //
        };
        // Images are read as the client ships them: encrypted.
        ASSERT_TRUE(ImageSave::savePNG(m_dir.file("plain.png"), pixels.data(), 4, 2));
        m_dir.writeScript("map.png", read("plain.png"));
    }
};

TEST_F(MinimapImageTest, PaintsUnseenSquaresAndSkipsHolesTransparencyAndSeenSquares)
{
    place(Position(502, 301, 7), {Ground});
    ASSERT_TRUE(g_minimap.loadImage("/map.png", Position(500, 300, 7), 1.0f));
    const auto color = [](int x, int y) { return int(g_minimap.getTile(Position(x, y, 7)).color); };
    EXPECT_EQ(color(500, 300), 180);
    EXPECT_EQ(color(501, 300), 255);
    EXPECT_EQ(color(502, 300), 255);
    EXPECT_EQ(color(503, 300), 86);
    EXPECT_EQ(color(500, 301), 5);
    EXPECT_EQ(color(501, 301), 12);
    EXPECT_EQ(color(502, 301), 12);
    EXPECT_EQ(color(503, 301), 215);
    EXPECT_EQ(g_minimap.getTile(Position(500, 300, 7)).flags, 0);
    EXPECT_TRUE(g_minimap.findBlock(Position(500, 300, 7))->isExplored());
}

TEST_F(MinimapImageTest, ColourFactorsNearZeroActAsOneAndLargeOnesClampEachChannel)
{
    struct Case {
        float factor;
        int grey;
        int green;
    };
    for(const Case& c : {Case{0.0f, 86, 12}, Case{0.005f, 86, 12}, Case{0.5f, 43, 6}, Case{4.0f, 215, 30}}) {
        g_minimap.clean();
        ASSERT_TRUE(g_minimap.loadImage("/map.png", Position(0, 0, 7), c.factor));
        EXPECT_EQ(g_minimap.getTile(Position(3, 0, 7)).color, c.grey) << c.factor;
        EXPECT_EQ(g_minimap.getTile(Position(1, 1, 7)).color, c.green) << c.factor;
    }
}

TEST_F(MinimapImageTest, PixelsPastTheWorldsEdgeAreSkippedAndBadInputFails)
{
    ASSERT_TRUE(g_minimap.loadImage("/map.png", Position(65533, 65534, 7), 1.0f));
    EXPECT_EQ(g_minimap.getTile(Position(65533, 65534, 7)).color, 180);
    EXPECT_EQ(g_minimap.getTile(Position(65533, 65535, 7)).color, 255);
    // The grey pixel one past the last column does not come back on the far side.
    EXPECT_FALSE(g_minimap.findBlock(Position(0, 65534, 7)));

    EXPECT_FALSE(g_minimap.loadImage("/missing.png", Position(0, 0, 7), 1.0f));
    EXPECT_TRUE(logged("failed to load KRMM minimap"));
}

TEST_F(MinimapImageTest, AnImageForAFloorThatDoesNotExistPaintsNothingAndSucceeds)
{
    for(const int floor : {-1, 16, 255}) {
        EXPECT_TRUE(g_minimap.loadImage("/map.png", Position(0, 0, floor), 1.0f)) << floor;
        for(const MinimapFloor& blocks : g_minimap.getFloors())
            EXPECT_TRUE(blocks.empty()) << floor;
    }
    // The image is still read first: a missing one fails whatever the floor.
    EXPECT_FALSE(g_minimap.loadImage("/missing.png", Position(0, 0, 16), 1.0f));
}

}
