/*
 * Checks how sprites become texture sheets and how frames are measured and drawn from them. The
 * fixture loads six small sprites with known pixels, and each test describes an appearance as a
 * list of their ids, unserializes it through make or a native entry, and reads back sheet pixels,
 * trimmed bounds or queued draw items. Bounds are relative to their own frame and inclusive at
 * both corners, so (0, 0)..(-1, -1) stands for an empty frame. The sprite manager and the draw
 * queue are globals: sprites must be loaded before a sheet is built, and a test that draws
 * installs its own queue first.
 */
#include "appearancefixtures.h"
#include "appearancetest.h"

#include <client/appearance/colororder.h>
#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtype.h>
#include <client/effects/creaturerecolorstate.h>
#include <client/effects/materialcorruption.h>

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/image.h>
#include <framework/graphics/imagesave.h>
#include <framework/util/stdext/exception.h>

#include <array>
#include <cstdlib>

using fixtures::Pixels;

namespace {

// Sprite ids of the fixture's sprite file.
enum : std::uint32_t {
    RedBlock = 1,     // red over columns 3..20, rows 5..31
    GreenFull = 2,    // green everywhere
    OnePixel = 3,     // (10, 20, 30, 40) at (0, 0) only
    BlueCorner = 4,   // blue over columns 0..9, rows 0..9
    MaskTemplate = 5, // the four mask colours in the four quadrants' corners, grey elsewhere
    Diamond = 6       // sand coloured where |x - 16| + |y - 16| <= 12: the square (4, 4)..(28, 28)
};

// The shape narrows to a point: in row 4 the vertical distance already uses up all 12, so only
// (16, 4) is coloured, while row 16 spans columns 4 to 28. One hole at that point therefore
// empties the whole top row.
Pixels diamond()
{
    Pixels pixels(32 * 32 * 4, 0);
    for(int y = 0; y < 32; ++y) {
        for(int x = 0; x < 32; ++x) {
            if(std::abs(x - 16) + std::abs(y - 16) > 12)
                continue;
            const std::array<std::uint8_t, 4> sand = {200, 180, 120, 255};
            std::copy(sand.begin(), sand.end(), pixels.begin() + 4 * (y * 32 + x));
        }
    }
    return pixels;
}

// Corners are listed in mask order, red, green, blue, yellow, so mask n finds its colour in
// corners[n - 1]. The grey elsewhere belongs to no mask and has to vanish from the mask frames.
Pixels maskTemplate()
{
    Pixels pixels = fixtures::rectPixels(0, 0, 31, 31, 90, 90, 90);
    const std::array<std::array<std::uint8_t, 4>, 4> colors = {
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}}};
    const std::array<std::pair<int, int>, 4> corners = {{{0, 0}, {31, 0}, {0, 31}, {31, 31}}};
    for(std::size_t i = 0; i < 4; ++i)
        std::copy(colors[i].begin(), colors[i].end(), pixels.begin() + 4 * (corners[i].second * 32 + corners[i].first));
    return pixels;
}

// Rows follow each other without padding, four bytes a pixel: (35, 37) in a 64 pixel wide sheet
// starts at 4 * (37 * 64 + 35) = 9612. Nothing checks the range, so x and y must lie inside the
// image.
std::array<std::uint8_t, 4> pixelAt(const ImagePtr& image, int x, int y)
{
    const std::uint8_t* p = image->getPixelData() + 4 * (static_cast<std::size_t>(y) * image->getWidth() + x);
    return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<std::uint8_t, 4> red = {255, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> green = {0, 255, 0, 255};
constexpr std::array<std::uint8_t, 4> blue = {0, 0, 255, 255};
constexpr std::array<std::uint8_t, 4> white = {255, 255, 255, 255};
// Compared with all four channels, so a cleared pixel must have lost its colour as well as its
// alpha.
constexpr std::array<std::uint8_t, 4> clear = {0, 0, 0, 0};

class ThingTypeTexturesTest : public AppearanceTest {
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        // 4096 bytes are 32 * 32 pixels of four bytes; only the first pixel is filled in below.
        Pixels onePixel(4096, 0);
        onePixel[0] = 10, onePixel[1] = 20, onePixel[2] = 30, onePixel[3] = 40;
        // Position in this list decides the id, counted from 1, so the order must match the enum
        // above; a sprite inserted in the middle would shift the ids after it.
        write("sheet.spr",
              fixtures::spriteFile({fixtures::rectPixels(3, 5, 20, 31, 255, 0, 0),
                                    fixtures::rectPixels(0, 0, 31, 31, 0, 255, 0), onePixel,
                                    fixtures::rectPixels(0, 0, 9, 9, 0, 0, 255), maskTemplate(), diamond()}));
        ASSERT_TRUE(g_sprites.loadSpr("sheet.spr"));
    }
    void TearDown() override
    {
        // The sprite manager outlives the fixture, so the sheet is dropped here and the next SetUp
        // loads its own.
        g_sprites.unload();
        AppearanceTest::TearDown();
    }

    // The category decides what a second layer becomes: an item has its layers composed into one
    // frame, a creature has the second turned into four mask frames. Sprites must be loaded by the
    // time a sheet is built from the result.
    static ThingTypePtr make(fixtures::Entry entry, ThingCategory category = ThingCategoryItem)
    {
        ThingTypePtr type(new ThingType);
        type->unserialize(100, category, FileStreamPtr(new FileStream("entry", fixtures::classicEntry(entry))), false);
        return type;
    }
};

TEST(ThingTypeSheet, BestTextureDimension)
{
    // Frame size and sheet size are both in tiles of 32 pixels. Sides are powers of two: three 2 ×
    // 1 frames need 6 tiles and get 2 × 4, and a 3 × 1 frame leaves the fourth column unused, so 4
    // × 4 would hold only four of them and the fifth leads to 4 × 8.
    struct Case {
        int width, height, count;
        Size expected;
    };
    for(const Case& c : std::vector<Case>{{1, 1, 1, {1, 1}},
                                          {1, 1, 3, {2, 2}},
                                          {2, 1, 3, {2, 4}},
                                          {2, 2, 256, {32, 32}},
                                          {3, 1, 5, {4, 8}},
                                          {32, 32, 1, {32, 32}}})
        EXPECT_EQ(ThingType::getBestTextureDimension(c.width, c.height, c.count), c.expected)
            << c.width << "x" << c.height << " " << c.count;

    // Returns the message rather than just noting a throw, because the limits report differently:
    // 257 frames of 2 × 2 are 1028 tiles, over the 1024 capacity, while 33 tiles are 1056 pixels,
    // over the side length. A count of 0 is reported with the side length message.
    const auto failure = [](int width, int height, int count) {
        try {
            ThingType::getBestTextureDimension(width, height, count);
        } catch(const stdext::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(failure(2, 2, 257), "thing frame exceeds the 1024-tile atlas capacity");
    EXPECT_EQ(failure(33, 1, 1), "thing frame exceeds the 1024px atlas dimensions");
    EXPECT_EQ(failure(1, 1, 0), "thing frame exceeds the 1024px atlas dimensions");
}

TEST(ThingTypeSheet, ColorOrders)
{
    struct Case {
        int order;
        std::array<std::uint8_t, 4> expected;
    };
    // The four input channels differ, so each expected value shows where it came from. Order 1
    // reverses them, 25 copies the third over the first two, 46 raises alpha from 40 to 80 and 52
    // to 200, 53 and 54 force the first channel to 0 or 255, and 59 and -3 change nothing.
    const std::vector<Case> cases = {
        {0, {10, 20, 30, 40}},   {1, {40, 30, 20, 10}},   {6, {40, 10, 20, 30}},  {24, {10, 20, 30, 40}},
        {25, {30, 30, 30, 40}},  {34, {20, 20, 30, 40}},  {35, {20, 20, 20, 40}}, {45, {10, 10, 10, 40}},
        {46, {10, 20, 30, 80}},  {52, {10, 20, 30, 200}}, {53, {0, 20, 30, 40}},  {54, {255, 20, 30, 40}},
        {56, {10, 255, 30, 40}}, {58, {10, 20, 255, 40}}, {59, {10, 20, 30, 40}}, {-3, {10, 20, 30, 40}},
    };
    for(const Case& c : cases) {
        // The second pixel is fully transparent and goes through the same call, so an order that
        // raises alpha or fills a channel can be checked not to make it visible.
        std::array<std::uint8_t, 8> pixels = {10, 20, 30, 40, 0, 0, 0, 0};
        ColorOrder::apply(pixels.data(), 2, c.order);
        EXPECT_EQ((std::array<std::uint8_t, 4>{pixels[0], pixels[1], pixels[2], pixels[3]}), c.expected) << c.order;
        if(c.order >= 46) {
            EXPECT_EQ(pixels[7], 0) << "transparent pixels stay transparent under order " << c.order;
        }
    }
}

TEST_F(ThingTypeTexturesTest, SpriteColumnsAndRowsAreMirrored)
{
    fixtures::Entry entry;
    entry.width = 2;
    entry.height = 2;
    // Ids run over the width first: red is sprite (0, 0), green (1, 0), blue (0, 1) and the empty
    // one (1, 1). In the bounds checked at the end, green gives the left edge 0, blue the top edge
    // 0, and red the right edge 32 + 20 = 52; green and red both reach row 63.
    entry.spriteIds = {RedBlock, GreenFull, BlueCorner, 0};
    const ThingTypePtr type = make(entry);
    const ImagePtr sheet = type->buildSheet(0, 0);
    ASSERT_EQ(sheet->getSize(), Size(64, 64));
    // Sprite (w, h) lands at ((1 - w) × 32, (1 - h) × 32).
    EXPECT_EQ(pixelAt(sheet, 32 + 3, 32 + 5), red);
    EXPECT_EQ(pixelAt(sheet, 32 + 2, 32 + 5), clear);
    EXPECT_EQ(pixelAt(sheet, 0, 32), green);
    EXPECT_EQ(pixelAt(sheet, 31, 63), green);
    EXPECT_EQ(pixelAt(sheet, 32, 0), blue);
    EXPECT_EQ(pixelAt(sheet, 0, 0), clear) << "sprite id 0 leaves its place transparent";
    // Trimmed: the left column of green up to the red block's right edge.
    EXPECT_EQ(type->getSpriteVisualRect(0, 0, 0, 0, 0), Rect(Point(0, 0), Point(52, 63)));
}

TEST_F(ThingTypeTexturesTest, LayersComposeIntoOneFrameForItems)
{
    fixtures::Entry entry;
    entry.layers = 2;
    entry.patternX = 3;
    // Ids come in pairs, layer 0 then layer 1, for each of the three patterns: blue over green,
    // green alone, blue alone. The blue corner ends at column and row 9, which is why (10, 10)
    // shows what lies below it.
    entry.spriteIds = {GreenFull, BlueCorner, GreenFull, 0, 0, BlueCorner};
    const ThingTypePtr type = make(entry);
    const ImagePtr sheet = type->buildSheet(0, 0);
    ASSERT_EQ(sheet->getSize(), Size(64, 64)) << "3 frames in a 2 × 2 tile sheet";
    EXPECT_EQ(pixelAt(sheet, 0, 0), blue) << "layer 1 over layer 0";
    EXPECT_EQ(pixelAt(sheet, 10, 10), green);
    EXPECT_EQ(pixelAt(sheet, 32, 0), green);
    EXPECT_EQ(pixelAt(sheet, 0, 32), blue);
    EXPECT_EQ(pixelAt(sheet, 10, 32), clear);
    // Only layer 0 has frames in such a sheet.
    EXPECT_EQ(type->getSpriteVisualRect(1, 0, 0, 0, 0), Rect(Point(0, 0), Point(-1, -1)));
    // The third frame sits at (0, 32) in the sheet, yet its bounds start at (0, 0), because they
    // are relative to the frame.
    EXPECT_EQ(type->getSpriteVisualRect(0, 2, 0, 0, 0), Rect(Point(0, 0), Point(9, 9)));
}

TEST_F(ThingTypeTexturesTest, CreatureSheetsCarryFourColourMasks)
{
    fixtures::Entry entry;
    entry.layers = 2;
    entry.patternX = 4;
    for(int x = 0; x < 4; ++x)
        entry.spriteIds.insert(entry.spriteIds.end(), {GreenFull, MaskTemplate});
    const ThingTypePtr type = make(entry, ThingCategoryCreature);
    const ImagePtr sheet = type->buildSheet(0, 0);
    // Twenty tiles do not fit 4 × 4, so the sheet grows to 4 × 8 and has four frames to a row.
    ASSERT_EQ(sheet->getSize(), Size(128, 256)) << "20 frames: 5 texture layers × 4 directions";
    const int columns = sheet->getWidth() / 32;
    const auto cell = [&](int frame) { return Point(frame % columns * 32, frame / columns * 32); };
    const std::array<Point, 4> corners = {Point(0, 0), Point(31, 0), Point(0, 31), Point(31, 31)};
    for(int x = 0; x < 4; ++x) {
        // Layer 0 takes the first four frames, one per direction. The middle of the template is
        // grey, so green here shows that the second layer was not painted over the outfit.
        EXPECT_EQ(pixelAt(sheet, cell(x).x + 15, cell(x).y + 15), green) << "the outfit itself, direction " << x;
        for(int mask = 1; mask <= 4; ++mask) {
            // The index is asked for rather than worked out, so the check does not depend on how
            // mask frames are ordered in the sheet.
            const Point origin = cell(type->getTextureIndex(mask, x, 0, 0));
            for(int corner = 0; corner < 4; ++corner)
                EXPECT_EQ(pixelAt(sheet, origin.x + corners[corner].x, origin.y + corners[corner].y),
                          corner == mask - 1 ? white : clear)
                    << "mask " << mask << " corner " << corner;
            EXPECT_EQ(pixelAt(sheet, origin.x + 15, origin.y + 15), clear);
        }
    }
    // Mask 4 keeps only the yellow corner, so its bounds shrink to the single pixel (31, 31).
    EXPECT_EQ(type->getSpriteVisualRect(4, 3, 0, 0, 0), Rect(Point(31, 31), Point(31, 31)));
}

TEST_F(ThingTypeTexturesTest, ColourOrderAppliesToSheet)
{
    fixtures::Entry entry;
    entry.spriteIds = {OnePixel};
    const ThingTypePtr type = make(entry);
    EXPECT_EQ(pixelAt(type->buildSheet(0, 1), 0, 0), (std::array<std::uint8_t, 4>{40, 30, 20, 10}));
    EXPECT_EQ(pixelAt(type->buildSheet(0, 46), 0, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 80}));
    EXPECT_EQ(pixelAt(type->buildSheet(0, 46), 1, 0), clear);
    // Each colour order has its own texture.
    EXPECT_NE(type->getTexture(0, 0), type->getTexture(0, 1));
    // Asking again for the same phase and order must return the same texture object, not a second
    // one with equal pixels.
    EXPECT_EQ(type->getTexture(0, 1), type->getTexture(0, 1));
}

TEST_F(ThingTypeTexturesTest, TrimmedFramesAndSizes)
{
    fixtures::Entry entry;
    entry.patternX = 2;
    entry.phases = 2;
    // Phases vary slowest: the first two ids are patterns 0 and 1 of phase 0, the last two the
    // same patterns of phase 1.
    entry.spriteIds = {RedBlock, 0, GreenFull, BlueCorner};
    const ThingTypePtr type = make(entry);
    EXPECT_EQ(type->getSpriteVisualRect(0, 0, 0, 0, 0), Rect(Point(3, 5), Point(20, 31)));
    // Sizes reach from the first visible column or row to the far edge of the 32 pixel cell: 32 -
    // 3 = 29 wide, though the block itself has 18 columns, and 32 - 5 = 27 high. The exact size is
    // the larger of the two.
    EXPECT_EQ(type->getExactSize(0, 0, 0, 0, 0), 29);
    EXPECT_EQ(type->getMaxWidth(0, 0, 0, 0, 0), 29);
    EXPECT_EQ(type->getMaxHeight(0, 0, 0, 0, 0), 27);
    EXPECT_EQ(type->getSpriteVisualRect(0, 1, 0, 0, 0), Rect(Point(0, 0), Point(-1, -1)));
    // Asked a second time on purpose: an empty frame must give the same answer on repeated calls.
    EXPECT_EQ(type->getSpriteVisualRect(0, 1, 0, 0, 0), Rect(Point(0, 0), Point(-1, -1)));
    EXPECT_EQ(type->getSpriteVisualRect(0, 0, 0, 0, 1), Rect(Point(0, 0), Point(31, 31)));
    EXPECT_EQ(type->getSpriteVisualRect(0, 1, 0, 0, 1), Rect(Point(0, 0), Point(9, 9)));

    // Outside the appearance: nothing is built and nothing is read.
    const ThingTypePtr fresh = make(entry);
    // A type that has answered no query yet is used, so that hasTextures can show afterwards that
    // none of these indices led to a build. Each row breaks one limit: phase, pattern or layer.
    for(const auto& [layer, x, phase] :
        std::vector<std::tuple<int, int, int>>{{0, 0, -1}, {0, 0, 2}, {0, 2, 0}, {1, 0, 0}, {-1, 0, 0}}) {
        EXPECT_EQ(fresh->getSpriteVisualRect(layer, x, 0, 0, phase), Rect(Point(0, 0), Point(-1, -1)));
        EXPECT_EQ(fresh->getExactSize(layer, x, 0, 0, phase), 0);
    }
    EXPECT_FALSE(fresh->hasTextures());
    EXPECT_EQ(ThingType().getExactSize(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(ThingType().getSpriteVisualRect(0, 0, 0, 0, 0), Rect(Point(0, 0), Point(-1, -1)));
}

// A material bake cuts holes into the sheet, some on the frame's edge rows; the plain sheet and its bounds stay.
TEST_F(ThingTypeTexturesTest, RecolouredBakesLeaveThePlainFramesBoundsAndAreDrawnByWholeCells)
{
    fixtures::Entry entry;
    entry.spriteIds = {Diamond};
    const ThingTypePtr type = make(entry);
    const Rect visible(Point(4, 4), Point(28, 28));
    ASSERT_EQ(type->getSpriteVisualRect(0, 0, 0, 0, 0), visible);
    const int height = type->getMaxHeight(0, 0, 0, 0, 0);

    auto decor = std::make_shared<CreatureRecolorState>();
    decor->serial = 1;
    decor->materialClass = MaterialDecor;
    decor->level = 4;
    // The recoloured draw is queued first, so bounds taken over from the bake would show in the
    // plain draw after it. Item 0 is the bake and item 1 the plain frame.
    g_drawQueue = std::make_shared<DrawQueue>(4);
    type->draw(Point(100, 100), 1.0f, 0, 0, 0, 0, 0, nullptr, 0, decor.get());
    type->draw(Point(100, 100), 1.0f, 0, 0, 0, 0, 0);
    ASSERT_EQ(g_drawQueue->getItemCount(), 2u);
    const auto src = [](std::size_t item) {
        return static_cast<DrawQueueItemTexturedRect*>(g_drawQueue->getItem(item))->getSrc();
    };
    const auto dest = [](std::size_t item) {
        return static_cast<DrawQueueItemTexturedRect*>(g_drawQueue->getItem(item))->getDest();
    };
    // The baked frame is drawn as its full 32 × 32 cell. The plain one keeps its trimmed source,
    // and at scale 1 its destination is that rectangle moved by 100, from 104 to 128.
    EXPECT_EQ(src(0), Rect(0, 0, 32, 32));
    EXPECT_EQ(dest(0), Rect(100, 100, 32, 32));
    EXPECT_EQ(src(1), visible);
    EXPECT_EQ(dest(1), Rect(Point(104, 104), Point(128, 128)));
    g_drawQueue.reset();
    EXPECT_EQ(type->getMaxHeight(0, 0, 0, 0, 0), height);
    // The bake did cut into the diamond's top row, which the plain bounds must not follow.
    const ImagePtr baked = type->buildSheet(0, 0, decor.get());
    int topRow = 0;
    const auto rowIsClear = [&](int y) {
        for(int x = 0; x < 32; ++x)
            if(pixelAt(baked, x, y)[3] != 0)
                return false;
        return true;
    };
    // The bound is tested before the row is read, so a wholly clear sheet ends the loop at 32
    // without reading past the image. A result above 4 means the diamond's single top pixel is
    // gone.
    while(topRow < 32 && rowIsClear(topRow))
        ++topRow;
    EXPECT_GT(topRow, 4);
    EXPECT_EQ(type->getMaxHeight(0, 0, 0, 0, 0), height);
}

TEST_F(ThingTypeTexturesTest, ReplacementImageTakesPhaseZeroOnlyWhenLargeEnough)
{
    fixtures::Entry entry;
    entry.patternX = 2;
    entry.phases = 2;
    entry.spriteIds = {GreenFull, GreenFull, GreenFull, GreenFull};
    // The sheet of two 1 × 1 frames is 1 × 2 tiles; the image puts a blue square into the second frame.
    Pixels big(32 * 64 * 4, 0);
    for(int y = 40; y < 44; ++y)
        for(int x = 8; x < 12; ++x)
            big[4 * (y * 32 + x) + 2] = big[4 * (y * 32 + x) + 3] = 255;
    // Images are shipped encrypted, as the client reads them outside dev mode.
    ASSERT_TRUE(g_resources.setWriteDir(m_dir.path()));
    // Both files come from the same buffer. With height 32 only its first, wholly transparent half
    // is saved, so the small image covers one of the two frames. plain.png is overwritten on each
    // pass.
    for(const auto& [name, height] : std::vector<std::pair<std::string, int>>{{"big.png", 64}, {"small.png", 32}}) {
        ASSERT_TRUE(ImageSave::savePNG(m_dir.file("plain.png"), big.data(), 32, height));
        m_dir.writeScript(name, g_resources.readFileContents("/plain.png"));
    }

    const ThingTypePtr type = make(entry);
    type->setImage("/big.png");
    const ImagePtr sheet = type->buildSheet(0, 0);
    EXPECT_EQ(pixelAt(sheet, 9, 41), blue);
    EXPECT_EQ(pixelAt(sheet, 5, 5), clear) << "no sprites on the image";
    EXPECT_EQ(type->getSpriteVisualRect(0, 0, 0, 0, 0), Rect(Point(0, 0), Point(-1, -1)));
    // The square starts at row 40 of the sheet and the second frame at row 32, so inside the frame
    // it starts at row 8.
    EXPECT_EQ(type->getSpriteVisualRect(0, 1, 0, 0, 0), Rect(Point(8, 8), Point(11, 11)));
    EXPECT_EQ(type->getSpriteVisualRect(0, 0, 0, 0, 1), Rect(Point(0, 0), Point(31, 31))) << "phase 1 is sprites";

    const ThingTypePtr refused = make(entry);
    refused->setImage("/small.png");
    // An image of 32 × 32 is too small for the 32 × 64 sheet, so the sprites are used after all
    // and the refusal is logged; the type stays drawable.
    EXPECT_EQ(pixelAt(refused->buildSheet(0, 0), 5, 5), green);
    EXPECT_TRUE(logged("smaller than its 32x64 sheet"));
}

TEST_F(ThingTypeTexturesTest, DrawRecordsOneQuadPerFrameInside)
{
    fixtures::Entry entry;
    entry.patternX = 2;
    entry.spriteIds = {RedBlock, GreenFull};
    const ThingTypePtr type = make(entry);
    g_drawQueue = std::make_shared<DrawQueue>(16);
    type->draw(Point(100, 100), 1.0f, 0, 0, 0, 0, 0);
    type->draw(Point(100, 100), 1.5f, 0, 1, 0, 0, 0);
    EXPECT_EQ(g_drawQueue->getItemCount(), 2u);
    // Pattern 2, phase 1 and layer 1 are each the first index past the end for this entry, and the
    // last draw uses a type that was never unserialized. The count has to stay at 2.
    type->draw(Point(100, 100), 1.0f, 0, 2, 0, 0, 0);
    type->draw(Point(100, 100), 1.0f, 0, 0, 0, 0, 1);
    type->draw(Point(100, 100), 1.0f, 1, 0, 0, 0, 0);
    ThingType().draw(Point(100, 100), 1.0f, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_drawQueue->getItemCount(), 2u) << "frames outside the appearance draw nothing";
    g_drawQueue.reset();

    type->unloadTextures();
    EXPECT_FALSE(type->hasTextures());
    // Bounds must still be answered after the textures are gone, with the same values the red
    // block gives when freshly built.
    EXPECT_EQ(type->getSpriteVisualRect(0, 0, 0, 0, 0), Rect(Point(3, 5), Point(20, 31)));
}

}

namespace {

TEST_F(ThingTypeTexturesTest, RecolorSpritesAreTheDistinctFirstLayerSprites)
{
    fixtures::Group idle{1, {}, false, {}};
    idle.body.layers = 2;
    idle.body.patternX = 2;
    // Layer 0 holds the red and the green sprite, layer 1 the mask template twice. Only layer 0
    // counts for recolouring, so the template must not turn up in the result.
    idle.body.spriteIds = {RedBlock, MaskTemplate, GreenFull, MaskTemplate};
    fixtures::Group walking{2, {}, false, {}};
    walking.body.spriteIds = {GreenFull};
    ThingTypePtr outfit(new ThingType);
    outfit->unserializeNative(1, ThingCategoryCreature,
                              FileStreamPtr(new FileStream("entry", fixtures::nativeEntry({idle, walking}))));
    const auto sprites = outfit->getRecolorSprites();
    ASSERT_EQ(sprites.size(), 2u) << "the walking group's sprite is the idle group's second";
    // Sprites come back as full 32 × 32 pixel buffers in the order they first occur, red before
    // green.
    EXPECT_EQ(sprites[0], fixtures::rectPixels(3, 5, 20, 31, 255, 0, 0));
    EXPECT_EQ(sprites[1], fixtures::rectPixels(0, 0, 31, 31, 0, 255, 0));

    EXPECT_TRUE(outfit->supportsRecolor());
    // The image is set on the walking group alone, which is enough to rule out recolouring for the
    // whole outfit. Callers should ask supportsRecolor first, since getRecolorSprites then throws
    // instead of returning an empty list.
    outfit->getWalkingGroup()->setImage("/outfit.png");
    EXPECT_FALSE(outfit->supportsRecolor());
    EXPECT_THROW(outfit->getRecolorSprites(), std::runtime_error);
}

}
