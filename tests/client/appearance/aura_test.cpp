/*
 * Writes small aura files into the mounted test folder, loads them into the global g_auras and
 * checks what the definitions give back: looktypes and colours over time, offsets, strategies and
 * load failures. Time comes from g_clock, which the tests set by hand, so a getter's answer
 * depends on the clock and on the calls made before it. The centring test also fills g_sprites and
 * g_things and empties them itself, while the fixture clears the auras.
 */
#include "appearancefixtures.h"
#include "appearancetest.h"

#include <client/appearance/auramanager.h>
#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>

#include <framework/core/clock.h>

namespace {

class AuraTest : public AppearanceTest {
protected:
    void TearDown() override
    {
        g_auras.clear();
        AppearanceTest::TearDown();
    }

    void load(const std::string& auras)
    {
        write("auras.xml", "<?xml version=\"1.0\"?>\n<auras>\n" + auras + "</auras>\n");
        g_auras.load_file("auras.xml", false);
    }

    static void at(std::int64_t millis) { g_clock.set(millis * 1000); }

    // The looktypes the aura shows when asked at each of the times.
    static std::vector<std::int32_t> looktypesAt(const AuraPtr& aura, const std::vector<std::int64_t>& times)
    {
        std::vector<std::int32_t> shown;
        // One call per time, since asking is what moves the cycle on, and the next step is timed
        // from the last move.
        for(std::int64_t time : times) {
            at(time);
            shown.push_back(aura->get_looktype());
        }
        return shown;
    }
};

TEST_F(AuraTest, ListsCycleOneEntryPerCallOnceTheirTimeIsUp)
{
    load(R"(
  <aura id="1" looktypes="7;8;9" rainbow_speed="100" color_rotation="1;x;3;" recolor_speed="50"/>
  <aura id="2" looktypes="4" rainbow_speed="10"/>
  <aura id="3" looktype="6" looktypes="7;8" rainbow_speed="10" frame_speed="900"/>
  <aura id="4" looktype="6" color_rotation="2;3" recolor_speed="0"/>
)");
    // A step needs more than rainbow_speed to have passed since the last one, and a call makes at
    // most one step. From 7, the call at 1000 gives 8, 1100 is exactly 100 later and stays, 1101
    // gives 9, and 5000 moves one entry round to 7 although many periods have gone by.
    EXPECT_EQ(looktypesAt(g_auras.get_aura_by_id(1), {1000, 1100, 1101, 5000, 5001, 5101}),
              (std::vector<std::int32_t>{8, 8, 9, 7, 7, 8}));
    EXPECT_EQ(looktypesAt(g_auras.get_aura_by_id(2), {1, 100, 200}), (std::vector<std::int32_t>{4, 4, 4}));
    // A nonzero looktype takes precedence over the looktypes list, so aura 3 stays at 6.
    EXPECT_EQ(looktypesAt(g_auras.get_aura_by_id(3), {1, 100}), (std::vector<std::int32_t>{6, 6}));
    EXPECT_EQ(g_auras.get_aura_by_id(3)->get_frame_speed(), 900);
    EXPECT_EQ(g_auras.get_aura_by_id(4)->get_color_order(), 0);

    // Colour orders 1, 0, 3, 0 in turn; a clone goes on from where its definition stands.
    const AuraPtr colored = g_auras.get_aura_by_id(1);
    // The unreadable x and the empty piece after the last semicolon both count as 0. The calls are
    // 51 ms apart, one more than recolor_speed, so each moves one entry.
    std::vector<std::int32_t> colors;
    for(std::int64_t time : {10000, 10051, 10102, 10153, 10204}) {
        at(time);
        colors.push_back(colored->get_color_order());
    }
    EXPECT_EQ(colors, (std::vector<std::int32_t>{0, 3, 0, 1, 0}));
    const AuraPtr copy = colored->clone();
    // 96 ms after the last step both are due. The clone keeps its own position, so reading it does
    // not push the original past 3.
    at(10300);
    EXPECT_EQ(copy->get_color_order(), 3);
    EXPECT_EQ(colored->get_color_order(), 3);

    at(20000);
    EXPECT_EQ(g_auras.get_aura_looktype_by_id(2), 4);
    EXPECT_EQ(g_auras.get_aura_coloring_by_id(4), 0);
    EXPECT_EQ(g_auras.get_aura_looktype_by_id(99), 0);
    EXPECT_EQ(g_auras.get_aura_coloring_by_id(99), 0);
}

TEST_F(AuraTest, ElementsMakeAurasByTheirAttributes)
{
    load(R"(
  <aura id="1" looktype="0"/>
  <aura id="2" looktypes="7;8" rainbow_speed="0"/>
  <aura id="3" looktype="5" dynamic="2"/>
  <aura id="4" looktype="5" dynamic="1" strategy="3"/>
  <aura id="5" looktype="5" strategy="7"/>
  <aura id="6" looktype="5" strategy="0"/>
  <aura id="7" looktype="5" strategy="2"/>
  <aura id="8" looktype="12px"/>
  <aura id="9" looktype="0x1A" looktypes="3" rainbow_speed="1"/>
  <aura id="10" looktype="99999999999"/>
  <aura id=" +11" looktype="5"/>
  <aura id="3" looktype="6"/>
)");
    // Without a usable looktype an element makes no aura: 0, a list with rainbow_speed 0 and a
    // number too large for 32 bits all leave the id undefined.
    EXPECT_FALSE(g_auras.get_aura_by_id(1));
    EXPECT_FALSE(g_auras.get_aura_by_id(2));
    EXPECT_FALSE(g_auras.get_aura_by_id(10));
    // The later element with id 3 has replaced the earlier one, looktype and dynamic alike.
    EXPECT_EQ(g_auras.get_aura_by_id(3)->get_looktype(), 6);
    EXPECT_FALSE(g_auras.get_aura_by_id(3)->is_dynamic());
    EXPECT_TRUE(g_auras.get_aura_by_id(4)->is_dynamic());
    const std::vector<std::pair<int, AuraStrategy>> strategies = {
        {4, AuraStrategyCenterY}, {5, AuraStrategyTable}, {6, AuraStrategyTable}, {7, AuraStrategyCenterX}};
    for(const auto& [id, strategy] : strategies)
        EXPECT_EQ(g_auras.get_aura_by_id(id)->get_strategy(), strategy) << id;
    EXPECT_EQ(g_auras.get_aura_by_id(4)->get_x_offset(0, 2), 0);
    // Numbers are read from their leading digits: 12px gives 12, 0x1A gives 0 and so lets the
    // looktypes list supply 3, and the id with a space and a plus sign becomes 11.
    EXPECT_EQ(g_auras.get_aura_by_id(8)->get_looktype(), 12);
    EXPECT_EQ(g_auras.get_aura_by_id(9)->get_looktype(), 3);
    EXPECT_EQ(g_auras.get_aura_by_id(11)->get_looktype(), 5);
}

TEST_F(AuraTest, OffsetTableFallsBackToTheDefaultEntryOnlyForUnlistedLooktypes)
{
    load(R"(
  <aura id="1" looktype="3">
    <outfit><offset direction="2" offset_x="3" offset_y="-4"/></outfit>
    <outfit looktype="10"><offset direction="1" offset_x="1" offset_y="1"/></outfit>
    <outfit looktype="11">
      <offset direction="5" offset_x="200" offset_y="-129"/>
      <offset direction="1" offset_x="7" offset_y="8"/>
    </outfit>
    <outfit looktype="12"><offset direction="261" offset_x="-1" offset_y="2"/></outfit>
    <outfit looktype="-1"><offset direction="0" offset_x="9" offset_y="9"/></outfit>
  </aura>
)");
    const AuraPtr aura = g_auras.get_aura_by_id(1);
    struct Case {
        int looktype;
        int direction;
        int x;
        int y;
    };
    // Direction 5 fills directions 0 to 3, and the later element for direction 1 overrides its own
    // slot. Values are narrowed to a byte: 200 becomes -56, -129 becomes 127 and direction 261
    // becomes 5. Looktype 10 is listed, so its unset direction 2 gives 0,0 and not the default's
    // 3,-4. Looktype -1 gets no entry and uses the default.
    const std::vector<Case> cases = {
        {99, 2, 3, -4},    {10, 2, 0, 0}, {10, 1, 1, 1},  {11, 0, -56, 127}, {11, 1, 7, 8},
        {11, 3, -56, 127}, {11, 4, 0, 0}, {12, 3, -1, 2}, {-1, 0, 0, 0},     {-1, 2, 3, -4},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(aura->get_x_offset(c.looktype, static_cast<std::uint8_t>(c.direction)), c.x)
            << c.looktype << "/" << c.direction;
        EXPECT_EQ(aura->get_y_offset(c.looktype, static_cast<std::uint8_t>(c.direction)), c.y)
            << c.looktype << "/" << c.direction;
    }
}

TEST_F(AuraTest, RefusedFilesKeepThePreviousDefinitionsAndNameTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"<auras>\n<aura id=\"1\" looktype=\"3\">\n</auras>", "cannot open auras file 'auras.xml': '",
         "(auras file 'auras.xml', line 3)"},
        {"\n\n<effects/>", "malformed auras xml file", "(auras file 'auras.xml', line 3)"},
        {"", "cannot open auras file 'auras.xml'", "auras file 'auras.xml'"},
    };
    for(const Case& c : cases) {
        load(R"(<aura id="5" looktype="3"/>)");
        const AuraPtr before = g_auras.get_aura_by_id(5);
        write("auras.xml", c.text);
        // Lines logged in the previous case could otherwise satisfy the check below.
        m_log.clear();
        try {
            g_auras.load_file("auras.xml", false);
            ADD_FAILURE() << c.text;
        } catch(const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_TRUE(logged(c.logLine)) << c.text;
        EXPECT_TRUE(g_auras.isLoaded());
        EXPECT_EQ(g_auras.get_aura_by_id(5), before);
    }
    EXPECT_THROW(g_auras.load_file("missing.xml", false), std::exception);
    EXPECT_TRUE(g_auras.get_aura_by_id(5));
}

TEST_F(AuraTest, CentringMeasuresTheAuraAgainstTheCreature)
{
    // Creature 1 shows 29 × 27 visible pixels, creature 2 a full 64 × 64 square.
    write("things.spr", fixtures::spriteFile({fixtures::rectPixels(3, 5, 20, 31, 255, 0, 0),
                                              fixtures::rectPixels(0, 0, 31, 31, 0, 255, 0)}));
    fixtures::DatFile file;
    file.highestCreature = 2;
    fixtures::Entry small;
    small.spriteIds = {1};
    fixtures::Entry large;
    large.width = 2;
    large.height = 2;
    large.sizeByte = 64;
    large.spriteIds = {2, 2, 2, 2};
    file.entries = {fixtures::classicEntry(small), fixtures::classicEntry(large)};
    write("things.dat", fixtures::datFile(file));
    g_things.init();
    ASSERT_TRUE(g_sprites.loadSpr("things.spr"));
    ASSERT_TRUE(g_things.loadDat("things.dat"));

    load(R"(
  <aura id="2" looktype="2" strategy="2"/>
  <aura id="3" looktype="2" strategy="3"/>
  <aura id="4" looktype="2" strategy="4"/>
  <aura id="5" looktype="9" strategy="4"/>
)");
    // Strategy 2 centres horizontally, 3 vertically and 4 both ways. Half the size difference is
    // rounded down: (64 - 29) / 2 is 17 and (64 - 27) / 2 is 18. Looktype 9 lies beyond the
    // highest creature, 2, and gives no offset.
    const std::vector<std::tuple<int, int, int>> cases = {{2, 17, 0}, {3, 0, 18}, {4, 17, 18}, {5, 0, 0}};
    for(const auto& [id, x, y] : cases) {
        const AuraPtr aura = g_auras.get_aura_by_id(id);
        EXPECT_EQ(aura->get_x_offset(1, 0), x) << id;
        EXPECT_EQ(aura->get_y_offset(1, 0), y) << id;
    }
    g_things.terminate();
    g_sprites.unload();
}

}
