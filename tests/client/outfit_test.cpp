/*
 * Holds the outfit's palette and clothing state to written-out values. A palette index is row
 * times 19 plus column, so the seven rows cover 0 to 132, and their entries are compared as hex
 * text. The other tests set or reset clothing by index and check that the stored colour follows,
 * white being the colour of index 0 and of indexes outside the palette.
 */
#include <client/world/outfit.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

// The palette as 8-bit RGB, one row of 19 colours per line.
const char* const paletteTable[] = {
    "FFFFFF FFD4BF FFE9BF FFFFBF E9FFBF D4FFBF BFFFBF BFFFD4 BFFFE9 BFFFFF BFE9FF BFD4FF BFBFFF D4BFFF E9BFFF FFBFFF "
    "FFBFE9 FFBFD4 FFBFBF",
    "DADADA BF9F8F BFAF8F BFBF8F AFBF8F 9FBF8F 8FBF8F 8FBF9F 8FBFAF 8FBFBF 8FAFBF 8F9FBF 8F8FBF 9F8FBF AF8FBF BF8FBF "
    "BF8FAF BF8F9F BF8F8F",
    "B6B6B6 BF7F5F BF9F5F BFBF5F 9FBF5F 7FBF5F 5FBF5F 5FBF7F 5FBF9F 5FBFBF 5F9FBF 5F7FBF 5F5FBF 7F5FBF 9F5FBF BF5FBF "
    "BF5F9F BF5F7F BF5F5F",
    "919191 BF6A3F BF943F BFBF3F 94BF3F 6ABF3F 3FBF3F 3FBF6A 3FBF94 3FBFBF 3F94BF 3F6ABF 3F3FBF 6A3FBF 943FBF BF3FBF "
    "BF3F94 BF3F6A BF3F3F",
    "6D6D6D FF5500 FFAA00 FFFF00 A9FF00 54FF00 00FF00 00FF55 00FFAA 00FFFF 00A9FF 0055FF 0000FF 5400FF AA00FF FF00FF "
    "FF00A9 FF0055 FF0000",
    "484848 BF3F00 BF7F00 BFBF00 7FBF00 3FBF00 00BF00 00BF3F 00BF7F 00BFBF 007FBF 003FBF 0000BF 3F00BF 7F00BF BF00BF "
    "BF007F BF003F BF0000",
    "242424 7F2A00 7F5500 7F7F00 547F00 2A7F00 007F00 007F2A 007F55 007F7F 00547F 002A7F 00007F 2A007F 55007F 7F007F "
    "7F0054 7F002A 7F0000",
};

std::string rgbText(const Color& color)
{
    // Six hex digits and the closing null take 7 of the 8 bytes.
    char text[8];
    std::snprintf(text, sizeof(text), "%02X%02X%02X", color.r(), color.g(), color.b());
    return text;
}

TEST(Outfit, PaletteMatchesTheReferenceTable)
{
    int index = 0;
    for(const char* row : paletteTable) {
        // The two literals of a row join into one string; the space ending the first keeps the
        // 16th and 17th colours apart.
        std::istringstream expected(row);
        std::string entry;
        while(expected >> entry) {
            const Color color = Outfit::getColor(index);
            EXPECT_EQ(rgbText(color), entry) << "index " << index;
            EXPECT_EQ(color.aF(), 1.0f) << "index " << index;
            ++index;
        }
    }
    // 7 rows of 19 make 133; without this count, a table that lost its last colour would still
    // pass.
    EXPECT_EQ(index, 133);
}

TEST(Outfit, IndexesOutsideThePaletteAreWhite)
{
    // 133 is the first index past the end, and -19 lies exactly one row below 0.
    for(int index : {133, 255, 256, 100000, -1, -19})
        EXPECT_EQ(Outfit::getColor(index), Color::white) << "index " << index;
}

TEST(Outfit, DefaultIsACreatureOfLookType128InWhite)
{
    const Outfit outfit;
    EXPECT_EQ(outfit.getCategory(), ThingCategoryCreature);
    EXPECT_EQ(outfit.getId(), 128);
    EXPECT_EQ(outfit.getAuxId(), 0);
    EXPECT_EQ(outfit.getAddons(), 0);
    EXPECT_EQ(outfit.getMount(), 0);
    // The OR is 0 only when all four indexes are 0.
    EXPECT_EQ(outfit.getHead() | outfit.getBody() | outfit.getLegs() | outfit.getFeet(), 0);
    for(const Color& color :
        {outfit.getHeadColor(), outfit.getBodyColor(), outfit.getLegsColor(), outfit.getFeetColor()})
        EXPECT_EQ(color, Color::white);
}

TEST(Outfit, ClothingSettersKeepTheColourWithTheIndex)
{
    Outfit outfit;
    // Row 4 starts at 4 * 19 = 76, so 80 is its fifth colour, A9FF00, and 86 its eleventh, 00A9FF.
    outfit.setHead(80);
    outfit.setBody(86);
    outfit.setLegs(132);
    outfit.setFeet(19);
    EXPECT_EQ(outfit.getHead(), 80);
    EXPECT_EQ(outfit.getHeadColor(), Outfit::getColor(80));
    EXPECT_EQ(outfit.getBodyColor(), Outfit::getColor(86));
    EXPECT_EQ(outfit.getLegsColor(), Outfit::getColor(132));
    EXPECT_EQ(outfit.getFeetColor(), Outfit::getColor(19));
}

TEST(Outfit, ResetClothesKeepsLookAndAddons)
{
    Outfit outfit;
    outfit.setId(300);
    outfit.setAddons(3);
    outfit.setMount(5);
    outfit.setHead(10);
    outfit.setFeet(90);
    outfit.resetClothes();
    EXPECT_EQ(outfit.getId(), 300);
    EXPECT_EQ(outfit.getAddons(), 3);
    // The mount is cleared along with the clothes, unlike the look and the addons.
    EXPECT_EQ(outfit.getMount(), 0);
    EXPECT_EQ(outfit.getHead(), 0);
    EXPECT_EQ(outfit.getFeet(), 0);
    EXPECT_EQ(outfit.getHeadColor(), Color::white);
    EXPECT_EQ(outfit.getFeetColor(), Color::white);
}

}
