/*
 * Builds sprite files byte by byte, loads them into a SpriteManager of the fixture's own and
 * compares the decoded pictures with the expected RGBA bytes. A file holds a ten-word header
 * ending in the scaled sprite count, a table of absolute offsets and a block of runs per sprite; a
 * lookup follows the id through the table to its block. Other tests cover damaged files, failed
 * loads and the state after unloading.
 */
#include "appearancefixtures.h"
#include "appearancetest.h"

#include <client/appearance/appearanceformat.h>
#include <client/appearance/spritemanager.h>

#include <framework/graphics/image.h>

using fixtures::Bytes;
using fixtures::Pixels;

namespace {

class SpriteManagerTest : public AppearanceTest {
protected:
    void TearDown() override
    {
        m_sprites.unload();
        AppearanceTest::TearDown();
    }

    Pixels decoded(int id) const
    {
        const ImagePtr image = m_sprites.getSpriteImage(id);
        // A missing picture comes back as empty pixels, which differ from the 4096 zero bytes of a
        // transparent one.
        if(!image)
            return {};
        EXPECT_EQ(image->getSize(), Size(32, 32));
        EXPECT_EQ(image->getBpp(), 4);
        return image->getPixels();
    }

    // A file of one sprite per id whose data block is given raw.
    std::string rawSpriteFile(const std::vector<std::string>& blocks) const
    {
        const auto count = static_cast<std::uint32_t>(blocks.size());
        Bytes file;
        file.u32(0).u32(1);
        for(int i = 0; i < 7; ++i)
            file.u32(0);
        // The count is stored as (count + offset) times a factor; the loader undoes this by
        // dividing and then subtracting.
        file.u32((count + AppearanceFormat::SpriteCountOffset) * AppearanceFormat::SpriteCountFactor);
        // Offsets count from the start of the file. The first block follows the table, which takes
        // 4 bytes per sprite.
        std::uint32_t offset = AppearanceFormat::SpriteOffsetTable + 4 * count;
        for(const std::string& block : blocks) {
            file.u32(offset);
            offset += static_cast<std::uint32_t>(block.size());
        }
        for(const std::string& block : blocks)
            file.raw(block);
        return file.data;
    }

    SpriteManager m_sprites;
};

TEST_F(SpriteManagerTest, DecodesGeneratedSpritesPixelExact)
{
    std::vector<Pixels> sprites;
    for(std::uint32_t seed = 0; seed < 40; ++seed)
        sprites.push_back(fixtures::patternPixels(seed));
    sprites.push_back(fixtures::rectPixels(0, 0, 31, 31, 1, 2, 3)); // fully coloured
    sprites.push_back(Pixels(1024 * 4, 0));                         // fully transparent
    sprites.push_back({});                                          // empty (offset 0)
    write("things.spr", fixtures::spriteFile(sprites, 0xCAFE));

    // The name is given without its extension and still finds things.spr.
    ASSERT_TRUE(m_sprites.loadSpr("things"));
    EXPECT_TRUE(m_sprites.isLoaded());
    EXPECT_EQ(m_sprites.getSignature(), 0xCAFEu);
    EXPECT_EQ(m_sprites.getSpritesCount(), static_cast<int>(sprites.size()));
    // Ids start at 1, so sprites[i] has id i + 1. The last sprite is left out because it has no
    // data and gives no picture.
    for(std::size_t i = 0; i + 1 < sprites.size(); ++i)
        EXPECT_EQ(decoded(static_cast<int>(i + 1)), sprites[i]) << "sprite " << i + 1;
    const std::size_t before = logCount();
    EXPECT_FALSE(m_sprites.getSpriteImage(static_cast<int>(sprites.size())));
    EXPECT_FALSE(m_sprites.getSpriteImage(0));
    EXPECT_EQ(logCount(), before) << "an empty sprite and id 0 are no failure";
}

TEST_F(SpriteManagerTest, RunsShortOfOrBeyondThePicture)
{
    const auto block = [](int id, const std::string& runs) {
        // The stored length is the byte length of the runs times a factor that depends on whether
        // the id is even or odd.
        const int factor =
            id % 2 == 0 ? AppearanceFormat::SpriteEvenLengthFactor : AppearanceFormat::SpriteOddLengthFactor;
        return Bytes().u32(0).u16(static_cast<std::uint32_t>(runs.size() * factor)).raw(runs).data;
    };
    // 1: 10 transparent, 2 red pixels, then the runs stop.
    const std::string shortRuns = Bytes().u16(10).u16(2).u32(0xFF0000FF).u32(0xFF0000FF).data;
    // 2: 1020 transparent and 8 coloured: only 4 fit.
    Bytes longRun;
    longRun.u16(1020).u16(8);
    for(int i = 0; i < 8; ++i)
        longRun.u32(0x80000000u | static_cast<std::uint32_t>(i));
    // 3: a stored length below the odd factor gives a transparent picture.
    const std::string tiny = Bytes().u32(0).u16(AppearanceFormat::SpriteOddLengthFactor - 1).data;
    // A run is a 16-bit count of transparent pixels, a 16-bit count of coloured ones and four
    // bytes per coloured pixel in red, green, blue, alpha order.
    write("runs.spr", rawSpriteFile({block(1, shortRuns), block(2, longRun.data), tiny}));
    ASSERT_TRUE(m_sprites.loadSpr("runs.spr"));

    // Pixels the runs do not reach stay zero, so just pixels 10 and 11 are set.
    Pixels first(4096, 0);
    for(int p = 10; p < 12; ++p)
        first[4 * p] = 0xFF, first[4 * p + 3] = 0xFF;
    EXPECT_EQ(decoded(1), first);
    Pixels second(4096, 0);
    for(int i = 0; i < 4; ++i) {
        // 0x80000000 | i is stored low byte first, so i lands in red and 0x80 in alpha of pixels
        // 1020 to 1023. The other four colours have no room in a picture of 1024 pixels.
        second[4 * (1020 + i)] = static_cast<std::uint8_t>(i);
        second[4 * (1020 + i) + 3] = 0x80;
    }
    EXPECT_EQ(decoded(2), second);
    EXPECT_EQ(decoded(3), Pixels(4096, 0));
}

TEST_F(SpriteManagerTest, ParityFactorsDiffer)
{
    // The same block under an even and an odd id: a stored length of 24 is 12 run bytes for the even id (two runs
    // of 8) and 8 for the odd one, which stops after the first run.
    static_assert(24 / AppearanceFormat::SpriteEvenLengthFactor > 8 &&
                  24 / AppearanceFormat::SpriteOddLengthFactor <= 8);
    const std::string runs = Bytes().u16(0).u16(1).u32(0xFF0000FF).u16(0).u16(1).u32(0xFF00FF00).data;
    const std::string block = Bytes().u32(0).u16(24).raw(runs).data;
    write("parity.spr", rawSpriteFile({block, block}));
    ASSERT_TRUE(m_sprites.loadSpr("parity.spr"));
    const Pixels odd = decoded(1);
    const Pixels even = decoded(2);
    ASSERT_FALSE(odd.empty());
    ASSERT_FALSE(even.empty());
    // Byte 7 is the alpha of the second pixel, which the second run sets.
    EXPECT_EQ(even[7], 0xFF) << "the even id reads both runs";
    EXPECT_EQ(odd[7], 0x00) << "the odd id's run length ends after the first run";
}

TEST_F(SpriteManagerTest, RefusesIdsAndOffsetsOutsideTheFile)
{
    Bytes file;
    file.u32(0).u32(9);
    for(int i = 0; i < 7; ++i)
        file.u32(0);
    // Five sprites by the count, but the file ends after the third entry of the offset table: sprite 2's offset
    // is far beyond the end, sprite 3's data would start two bytes before it, sprite 4's entry is missing.
    file.u32((5 + AppearanceFormat::SpriteCountOffset) * AppearanceFormat::SpriteCountFactor);
    file.u32(0).u32(0xFFFFFF00).u32(AppearanceFormat::SpriteOffsetTable + 10);
    write("broken.spr", file.data);
    ASSERT_TRUE(m_sprites.loadSpr("broken.spr"));

    struct Case {
        int id;
        const char* failure;
    };
    // Ids 2 to 4 lie within the count and fail on the file's contents, while 6 already exceeds the
    // count. Each text names its id, so lines from earlier rounds cannot stand in for it.
    for(const Case& c : std::vector<Case>{{2, "Failed to get sprite id 2: offset beyond"},
                                          {3, "Failed to get sprite id 3: read beyond"},
                                          {4, "Failed to get sprite id 4: read beyond"},
                                          {6, "Failed to get sprite id 6: beyond the sprite count 5"}}) {
        EXPECT_FALSE(m_sprites.getSpriteImage(c.id)) << c.id;
        EXPECT_TRUE(logged(c.failure)) << c.id;
    }
}

TEST_F(SpriteManagerTest, FailedLoadKeepsThePreviousFileAndUnloadDropsIt)
{
    write("good.spr", fixtures::spriteFile({fixtures::patternPixels(1)}, 77));
    // One byte less than the 40-byte header.
    write("short.spr", std::string(39, '\0'));
    ASSERT_TRUE(m_sprites.loadSpr("good.spr"));

    for(const char* bad : {"short.spr", "missing.spr"}) {
        EXPECT_FALSE(m_sprites.loadSpr(bad));
        EXPECT_TRUE(logged(std::string("Failed to load sprites from '") + bad + "'"));
        EXPECT_TRUE(m_sprites.isLoaded());
        EXPECT_EQ(m_sprites.getSignature(), 77u);
        EXPECT_EQ(decoded(1), fixtures::patternPixels(1));
    }

    // isLoaded stays true after this, so a caller has to look at the sprite count, now 0, to tell
    // that there are no pictures.
    m_sprites.unload();
    EXPECT_TRUE(m_sprites.isLoaded()) << "the flag keeps its value until the next load";
    EXPECT_EQ(m_sprites.getSignature(), 0u);
    EXPECT_EQ(m_sprites.getSpritesCount(), 0);
    EXPECT_FALSE(m_sprites.getSpriteImage(1));
}

TEST_F(SpriteManagerTest, CountWordBelowTheOffsetGivesANegativeCount)
{
    Bytes file;
    file.u32(0).u32(0);
    for(int i = 0; i < 7; ++i)
        file.u32(0);
    // The word divides to 2, from which the offset is then subtracted, so the count goes below
    // zero and the load still succeeds.
    file.u32(AppearanceFormat::SpriteCountFactor * 2);
    write("negative.spr", file.data);
    ASSERT_TRUE(m_sprites.loadSpr("negative.spr"));
    EXPECT_EQ(m_sprites.getSpritesCount(), 2 - static_cast<int>(AppearanceFormat::SpriteCountOffset));
}

}
