/*
 * Checks the health bars, names, icons, duel balls and medals that drawInformation puts around a
 * creature. A test sets global settings and creature state, then has one call recorded into a
 * fresh draw queue. The queue is read back by kind: filled rectangles for bars and outlines, texts
 * for names, textured frames for images. Each kind comes back in the order drawn, so the expected
 * tables fix the drawing order as well as the places. Images have to be written to disk before the
 * creature that shows them is drawn.
 */
#include "creaturedrawtest.h"
#include "framework/graphics/imagetest.h"

#include <client/world/localplayer.h>
#include <client/world/monster.h>
#include <client/world/npc.h>
#include <client/world/player.h>

#include <framework/core/crypt.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/fontmanager.h>

#include <filesystem>

namespace {

// Two flags together: 0x1000 asks for bars and 0x2000 for names, and the first test also passes
// each alone.
constexpr int BarsAndNames = 0x3000;
// Covers pixels 0 to 499 both ways, so a bar pushed back from the lower edge ends on row 499.
const Rect Screen(0, 0, 500, 500);

// Creatures with the name font and the images the information draws, stored encrypted as shipped files are.
class CreatureInformationTest : public CreatureDrawTest {
protected:
    // The letters are not kept, so tests tell texts apart by order, place and colour.
    struct Text {
        Point topLeft;
        Color color;
    };

    void SetUp() override
    {
        CreatureDrawTest::SetUp();
        // A failed ASSERT in the base set-up returns from that function alone, so the failure has
        // to be asked for before going on.
        if(HasFatalFailure())
            return;
        // Glyphs are solid blocks of a width that depends on the character, so texts of different letters
        // differ in width.
        std::vector<std::uint8_t> glyphs(128 * 224 * 4);
        // The sheet has 16 cells of 8 by 16 pixels to a row, starting at character 32. 'W' is 87,
        // so it sits in column 7 of row 3 and is 87 % 8 + 1 = 8 pixels wide; 'H' is 72 and only 1
        // pixel wide.
        for(int glyph = 32; glyph < 256; ++glyph) {
            const int x0 = (glyph - 32) % 16 * 8, y0 = (glyph - 32) / 16 * 16;
            for(int y = y0; y < y0 + 14; ++y)
                for(int x = x0; x < x0 + glyph % 8 + 1; ++x)
                    std::fill_n(glyphs.begin() + (y * 128 + x) * 4, 4, 255);
        }
        put("fonts/glyphs.png", encodePng(128, 224, glyphs));
        put("fonts/verdana-11px-rounded.krfont", "Font\n  name: verdana-11px-rounded\n  texture: glyphs\n"
                                                 "  glyph-size: 8 16\n  height: 14\n  space-width: 4\n");
        // Both files must exist by now, since the font description names the glyph image.
        ASSERT_TRUE(g_fonts.importFont("/fonts/verdana-11px-rounded"));
    }

    void TearDown() override
    {
        // Fonts go before the base class empties the texture cache.
        g_fonts.clearFonts();
        CreatureDrawTest::TearDown();
    }

    void put(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(m_dir.file(name)).parent_path());
        // Twenty filler bytes go in front of the content before encryption, so the real data
        // starts at offset 20 of the plain text.
        write(name, g_crypt.__encrypt(std::string(20, 'Z') + bytes));
    }
    // A square image of one colour.
    void image(const std::string& name, int side) const
    {
        put(name + ".png", encodePng(side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 200)));
    }

    static Size textSize(const std::string& text)
    {
        return g_fonts.getFont("verdana-11px-rounded")->calculateTextRectSize(text);
    }

    static std::vector<Text> texts(const DrawQueuePtr& queue)
    {
        std::vector<Text> result;
        for(std::size_t i = 0; i < queue->getItemCount(); ++i)
            if(const auto* item = dynamic_cast<const DrawQueueItemText*>(queue->getItem(i)))
                result.push_back({item->getPoint(), item->m_color});
        return result;
    }

    // Every call records into a new queue, so a test can change the creature and draw again
    // without seeing the earlier items.
    static DrawQueuePtr information(const CreaturePtr& creature, const Point& point, bool useGray = false,
                                    int flags = BarsAndNames, float scale = 1.0f)
    {
        return record([&] { creature->drawInformation(point, useGray, Screen, flags, 0, scale, 1.0f, 1.0f); });
    }

    // Both corners belong to the rectangle: box(86, 100, 112, 103) is 27 pixels wide and 4 high.
    static Rect box(int x1, int y1, int x2, int y2) { return Rect(Point(x1, y1), Point(x2, y2)); }

    static CreaturePtr named(CreaturePtr creature, const std::string& name, int look = Block)
    {
        // The parameter hides the inherited function of the same name, hence the qualified call.
        creature->setOutfit(CreatureDrawTest::look(look));
        creature->setName(name);
        creature->setHealthPercent(50);
        return creature;
    }
};

// The colour expected at 50 percent health, for the bar's fill and for a name that has no colour
// of its own.
const Color HalfHealth(161, 161, 0);

TEST_F(CreatureInformationTest, BarAndNameKeepTheirGapInsideTheScreen)
{
    const CreaturePtr hero = named(PlayerPtr(new Player), "Hero");
    const int nameX = static_cast<int>(100 - textSize("Hero").width() * 0.5);
    struct Case {
        const char* name;
        Point point;
        Rect background;
        int nameTop;
    };
    // The name's top stays 12 pixels above the bar's. At y = 5 the name would start at -7, so it
    // stops at 0 and the bar drops to 12. At y = 497 the bar would end on row 500, so it moves up
    // to 496 and the name to 484.
    const Case cases[] = {
        {"in the open", {100, 100}, box(86, 100, 112, 103), 88},
        {"name at the top edge: the bar moves down", {100, 5}, box(86, 12, 112, 15), 0},
        {"bar at the bottom edge: the name moves up", {100, 497}, box(86, 496, 112, 499), 484},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DrawQueuePtr queue = information(hero, c.point);
        const auto drawn = fills(queue);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0].first, c.background);
        EXPECT_EQ(drawn[0].second, Color::black);
        // The background has a border of one pixel, leaving 27 - 2 = 25 pixels inside; half of
        // that is 12.5, cut to 12.
        const Rect fill(Point(c.background.left() + 1, c.background.top() + 1),
                        Point(c.background.left() + 12, c.background.bottom() - 1));
        EXPECT_EQ(drawn[1].first, fill) << "half of 25 pixels";
        EXPECT_EQ(drawn[1].second, HalfHealth);
        const auto names = texts(queue);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].topLeft, Point(nameX, c.nameTop));
        EXPECT_EQ(names[0].color, HalfHealth);
    }

    EXPECT_TRUE(fills(information(hero, {100, 100}, false, 0x2000)).empty()) << "names only";
    EXPECT_TRUE(texts(information(hero, {100, 100}, false, 0x1000)).empty()) << "bars only";
    hero->setHealthPercent(0);
    EXPECT_EQ(information(hero, {100, 100})->getItemCount(), 0u) << "the dead show nothing";
}

TEST_F(CreatureInformationTest, NameColours)
{
    const Color npcBlue(102, 204, 255), roofGray(96, 96, 96), fullHealth(0, 188, 0);
    struct Case {
        const char* name;
        bool npc;
        bool npcFeature;
        bool useGray;
        std::string colorHex;
        bool stylesDisabled;
        int mark; // 0: not marked
        Color bar;
        Color text;
    };
    // Own colours for an npc apply to bar and text alike, and only with the feature on; gray then
    // replaces blue. For players the bar keeps its health colour and only the text changes: a mark
    // wins over a style, and a style wins over the health colour.
    const Case cases[] = {
        {"npc", true, false, false, "", false, 0, fullHealth, fullHealth},
        {"npc with its own colours", true, true, false, "", false, 0, npcBlue, npcBlue},
        {"npc under a roof", true, true, true, "", false, 0, roofGray, roofGray},
        {"styled name", false, false, false, "ff8000", false, 0, fullHealth, Color(255, 128, 0)},
        {"styles disabled", false, false, false, "ff8000", true, 0, fullHealth, fullHealth},
        {"marked 1", false, false, false, "ff8000", false, 1, fullHealth, Color::lightBlue},
        {"marked 2", false, false, false, "", false, 2, fullHealth, Color::lightRed},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are global, so each row sets them anew rather than inheriting the row
        // before.
        g_protocolSettings.setFeature(static_cast<Krc::GameFeature>(33), c.npcFeature);
        g_worldSettings.nameStylesDisabled = c.stylesDisabled;
        const CreaturePtr creature = named(c.npc ? CreaturePtr(new Npc) : CreaturePtr(new Player), "Sam");
        creature->setHealthPercent(100);
        creature->setNameColorHex(c.colorHex);
        creature->setNameMarked(c.mark != 0);
        creature->setNameMark(static_cast<std::uint8_t>(c.mark));
        const DrawQueuePtr queue = information(creature, {100, 100}, c.useGray);
        ASSERT_EQ(fills(queue).size(), 2u);
        EXPECT_EQ(fills(queue)[1].second, c.bar);
        ASSERT_EQ(texts(queue).size(), 1u);
        EXPECT_EQ(texts(queue)[0].color, c.text);
    }
}

TEST_F(CreatureInformationTest, MonsterTagFollowsTheNameOnOneCentredLine)
{
    // Row 6 colours the monster's name, row 7 the text inside the brackets and row 8 the brackets
    // themselves. The six black rows only fill the places before them.
    WorldSettings::HealthColors rows(6, {0, 0, 0});
    rows.push_back({10, 20, 30});
    rows.push_back({40, 50, 60});
    rows.push_back({70, 80, 90});
    g_worldSettings.healthColors = rows;
    const CreaturePtr wolf = named(MonsterPtr(new Monster), "Wolf [12]");
    // The line is centred on the plain sum of the four widths, although each later piece starts
    // one pixel before the previous one ends. Taking those three pixels off the sum would shift
    // the expected start.
    const int line = textSize("Wolf").width() + textSize(" [").width() + textSize("12").width() + textSize("]").width();
    const int nameX = static_cast<int>(100 - line * 0.5);
    const int openX = nameX + textSize("Wolf").width() - 1;
    const int tagX = openX + textSize(" [").width() - 1;
    const int closeX = tagX + textSize("12").width() - 1;

    const auto drawn = texts(information(wolf, {100, 100}));
    ASSERT_EQ(drawn.size(), 4u);
    const Text expected[] = {{{nameX, 88}, Color(10, 20, 30)},
                             {{openX, 88}, Color(70, 80, 90)},
                             {{tagX, 88}, Color(40, 50, 60)},
                             {{closeX, 88}, Color(70, 80, 90)}};
    for(std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].topLeft, expected[i].topLeft);
        EXPECT_EQ(drawn[i].color, expected[i].color);
    }

    // A new monster is named after the switch, so nothing from the coloured one carries over.
    g_worldSettings.customColorsDisabled = true;
    const CreaturePtr plain = named(MonsterPtr(new Monster), "Wolf [12]");
    const auto whole = texts(information(plain, {100, 100}));
    ASSERT_EQ(whole.size(), 1u) << "without custom colours the tag stays in the name";
    EXPECT_EQ(whole[0].topLeft.x, static_cast<int>(100 - textSize("Wolf [12]").width() * 0.5));
}

TEST_F(CreatureInformationTest, SkullShieldAndEmblemBesideTheBar)
{
    image("skull", 11);
    image("shield", 11);
    image("emblem", 11);
    const CreaturePtr hero = named(PlayerPtr(new Player), "Hero");
    hero->setSkullTexture("/skull");
    // The second argument makes the shield blink.
    hero->setShieldTexture("/shield", true);
    hero->setEmblemTexture("/emblem");
    hero->setSkull(1);
    hero->setShield(1);
    hero->setEmblem(1);
    std::vector<Frame> drawn = frames(information(hero, {100, 100}));
    ASSERT_EQ(drawn.size(), 3u);
    // The skull lies 5 pixels below the point's row, the shield 12 pixels to its left, and the
    // emblem directly under the skull, at 105 + 11 = 116.
    EXPECT_EQ(drawn[0].dest, Rect(111, 105, 11, 11));
    EXPECT_EQ(drawn[1].dest, Rect(99, 105, 11, 11));
    EXPECT_EQ(drawn[2].dest, Rect(111, 116, 11, 11));

    // The blinking shield hides for half a second, and a creature without a skull shows none.
    advance(500);
    hero->setSkull(0);
    drawn = frames(information(hero, {100, 100}));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].dest, Rect(111, 116, 11, 11));
    // After another half second the shield is back beside the emblem; the skull stays away because
    // it was set to 0.
    advance(500);
    EXPECT_EQ(frames(information(hero, {100, 100})).size(), 2u);
    hero->setShield(0);
}

TEST_F(CreatureInformationTest, DuelBallsOverThePlayersBar)
{
    for(const char* name : {"critballbw", "critball", "critbally"})
        image(std::string("images/game/") + name, 18);
    const CreaturePtr hero = named(PlayerPtr(new Player), "Hero");
    hero->setDuelBalls(3, 2);
    hero->setDuelActiveBall(true);
    hero->setMedals(1); // a duel hides the medals
    const auto drawn = frames(information(hero, {100, 100}));
    // Three balls lie 9 pixels apart, two coloured ones are drawn over the first two, and the
    // active one covers the last of those at 75. Later items land on top, so the order matters.
    const std::pair<const char*, int> expected[] = {{"critballbw", 66}, {"critballbw", 75}, {"critballbw", 84},
                                                    {"critball", 66},   {"critball", 75},   {"critbally", 75}};
    ASSERT_EQ(drawn.size(), std::size(expected));
    for(std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].texture, g_textures.getTexture(std::string("/images/game/") + expected[i].first));
        EXPECT_EQ(drawn[i].dest, Rect(expected[i].second, 80, 9, 9)) << "half the image's size";
    }
}

TEST_F(CreatureInformationTest, MedalRowsGrowUpwardsEachCentred)
{
    // Gold medals 4 and 9, bronze medals 1, 2 and 6; the image of bronze 6 is missing.
    for(const char* name : {"4_gold", "9_gold", "1_bronze", "2_bronze"})
        image(std::string("images/game/medals/") + name, 8);
    g_worldSettings.medalsPerRow = 3;
    const CreaturePtr hero = named(PlayerPtr(new Player), "Hero");
    // Each medal takes two bits, starting at twice its number, with 1 for gold and 3 for bronze:
    // 1u << 18 is gold medal 9 and 3u << 12 is bronze medal 6.
    hero->setMedals(1u << 8 | 1u << 18 | 3u << 2 | 3u << 4 | 3u << 12);
    const auto drawn = frames(information(hero, {100, 100}));
    // Gold comes before bronze, and each medal takes 17 pixels. A full row starts at 100 - 51 / 2,
    // cut to 74. Bronze 6 draws nothing but still counts in the second row, which therefore starts
    // at 100 - 34 / 2 = 83, and 17 pixels higher.
    const std::pair<const char*, Point> expected[] = {
        {"4_gold", {74, 71}}, {"9_gold", {91, 71}}, {"1_bronze", {108, 71}}, {"2_bronze", {83, 54}}};
    ASSERT_EQ(drawn.size(), std::size(expected));
    for(std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].texture, g_textures.getTexture(std::string("/images/game/medals/") + expected[i].first));
        EXPECT_EQ(drawn[i].dest, Rect(expected[i].second, Size(16, 16))) << "the game's medal size";
    }

    // The medal without an image still adds no frame when every medal has a row to itself.
    g_worldSettings.medalsPerRow = 1;
    EXPECT_EQ(frames(information(hero, {100, 100})).size(), 4u);
}

TEST_F(CreatureInformationTest, FixedBarPositionAnchorsOnThePicture)
{
    g_worldSettings.useFixedHealthbarPosition = true;
    // At scale 1 the visible block covers columns 87 to 104 and starts on row 107. The bar begins
    // 14 pixels left of the middle column, 95 - 14 = 81, and ends on row 106, just above the
    // picture.
    struct Case {
        const char* name;
        CreaturePtr creature;
        bool ownCritter;
        float scale;
        Rect background;
    };
    // The block's visible pixels span x 3..20 and y 5..31 of its square.
    const Case cases[] = {
        {"monster", MonsterPtr(new Monster), false, 1.0f, box(81, 103, 107, 106)},
        {"own player at double scale", LocalPlayerPtr(new LocalPlayer), false, 2.0f, box(77, 110, 103, 113)},
        {"own companion, with room for its second bar", MonsterPtr(new Monster), true, 1.0f, box(81, 99, 107, 102)},
        {"other players keep the point", PlayerPtr(new Player), false, 1.0f, box(86, 100, 112, 103)},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CreaturePtr creature = named(c.creature, "Bo");
        creature->setOwnCritter(c.ownCritter);
        // Set for every creature, yet only the own companion shows it, as the count of fills below
        // proves.
        creature->setExperience(40, 0);
        const auto drawn = fills(information(creature, {100, 100}, false, BarsAndNames, c.scale));
        ASSERT_EQ(drawn.size(), c.ownCritter ? 4u : 2u);
        // The health bar is recorded last, so it is found from the end. For the companion it sits
        // 4 pixels higher, above the experience bar that takes its usual place.
        EXPECT_EQ(drawn[drawn.size() - 2].first, c.background);
        if(c.ownCritter) {
            EXPECT_EQ(drawn[0], std::make_pair(box(81, 103, 107, 106), Color::black));
            EXPECT_EQ(drawn[1], std::make_pair(box(82, 104, 91, 105), Color::lightGray)) << "40 % of 25 pixels";
        }
    }

    g_worldSettings.drawCreatureBBox = true;
    const auto drawn = fills(information(named(MonsterPtr(new Monster), "Bo"), {100, 100}));
    // Four red edges frame the visible pixels, green marks the column of the given point and
    // yellow the middle of the picture. The outline is recorded before the bar's two fills, hence
    // the + 2 below.
    const std::pair<Rect, Color> outline[] = {
        {box(87, 107, 103, 107), Color::red},    {box(87, 133, 103, 133), Color::red},
        {box(87, 107, 87, 132), Color::red},     {box(104, 107, 104, 132), Color::red},
        {box(100, 107, 100, 132), Color::green}, {box(95, 107, 95, 132), Color::yellow}};
    ASSERT_EQ(drawn.size(), std::size(outline) + 2);
    for(std::size_t i = 0; i < std::size(outline); ++i)
        EXPECT_EQ(drawn[i], outline[i]) << i;
}

}
