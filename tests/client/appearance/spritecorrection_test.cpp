/*
 * Checks the table that g_spriteCorrections builds from an XML file: which looktypes are forced
 * and which offset a looktype and direction get. The tests write corrections.xml, load it and
 * query the global manager, whose contents a successful load replaces as a whole. A refused file
 * leaves the earlier contents in force.
 */
#include "appearancetest.h"

#include <client/appearance/spritecorrectionmanager.h>

namespace {

class SpriteCorrectionTest : public AppearanceTest {
protected:
    void TearDown() override
    {
        g_spriteCorrections.clear();
        AppearanceTest::TearDown();
    }

    void load(const std::string& elements)
    {
        write("corrections.xml", "<sprite_corrections>\n" + elements + "</sprite_corrections>\n");
        g_spriteCorrections.load_file("corrections.xml", false);
    }

    static std::pair<int, int> offset(int looktype, int direction)
    {
        const TPoint<signed char> point =
            g_spriteCorrections.get_offset(looktype, static_cast<std::uint8_t>(direction));
        // Widens signed char to int, so that values compare with plain int pairs and failures
        // print numbers rather than characters.
        return {point.x, point.y};
    }
};

TEST_F(SpriteCorrectionTest, ForcedLooktypes)
{
    const std::string child = R"(<offset direction="0" offset_x="1" offset_y="1"/>)";
    // The text must match true, yes or 1 in full, ignoring case; a leading space already makes it
    // count as false.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"(looktype="1" forced="TRUE")", true},
        {R"(looktype="1" forced="Yes")", true},
        {R"(looktype="1" forced="1")", true},
        {R"(looktype="1" forced="y")", false},
        {R"(looktype="1" forced="on")", false},
        {R"(looktype="1" forced=" yes")", false},
        {R"(looktype="1")", false},
    };
    for(const auto& [attributes, forced] : cases) {
        load("<outfit " + attributes + ">" + child + "</outfit>\n");
        EXPECT_EQ(g_spriteCorrections.is_forced(1), forced) << attributes;
    }
    load("<outfit looktype=\"0\" forced=\"true\">" + child + "</outfit>\n<outfit forced=\"true\">" + child +
         "</outfit>\n<outfit looktype=\"5\" forced=\"true\"/>\n<outfit looktype=\"-3\" forced=\"true\">" + child +
         "</outfit>\n");
    // Looktype 0 and a missing looktype describe the default entry, 5 has no offset child and -3
    // is negative; none of them ends up forced.
    for(int looktype : {0, 5, -3})
        EXPECT_FALSE(g_spriteCorrections.is_forced(looktype)) << looktype;
    EXPECT_EQ(offset(-3, 0), std::make_pair(1, 1)); // the default entry, not its own
}

TEST_F(SpriteCorrectionTest, OffsetsByLooktypeAndDirection)
{
    load(R"(
  <outfit><offset direction="1" offset_x="2" offset_y="0"/></outfit>
  <outfit looktype="5">
    <offset direction="5" offset_x="-3" offset_y="-129"/>
    <offset direction="2" offset_x="4" offset_y="4"/>
  </outfit>
  <outfit looktype="6"><offset direction="261" offset_x="12px" offset_y="0x1A"/></outfit>
  <outfit looktype="-1"><offset direction="1" offset_x="9" offset_y="9"/></outfit>
)");
    EXPECT_TRUE(g_spriteCorrections.is_loaded());
    // Direction 5 stands for directions 0 to 3, with direction 2 overridden by the later element.
    // -129 wraps to 127 and direction 261 to 5, while 12px reads as 12. Looktype 5 has nothing for
    // direction 4 and gets 0,0.
    const std::vector<std::tuple<int, int, std::pair<int, int>>> cases = {
        {40, 1, {2, 0}},   {40, 2, {0, 0}}, {5, 0, {-3, 127}}, {5, 1, {-3, 127}}, {5, 2, {4, 4}},
        {5, 3, {-3, 127}}, {5, 4, {0, 0}},  {6, 3, {12, 0}},   {-1, 1, {2, 0}},
    };
    for(const auto& [looktype, direction, expected] : cases)
        EXPECT_EQ(offset(looktype, direction), expected) << looktype << "/" << direction;

    load(R"(<outfit looktype="7" forced="yes"><offset direction="0" offset_x="1" offset_y="1"/></outfit>)");
    // The second load brings no default entry, so unlisted looktypes now get 0,0 as well.
    EXPECT_EQ(offset(5, 2), std::make_pair(0, 0));
    EXPECT_EQ(offset(40, 1), std::make_pair(0, 0));
    EXPECT_TRUE(g_spriteCorrections.is_forced(7));
}

TEST_F(SpriteCorrectionTest, RefusedFilesKeepThePreviousCorrections)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<sprite_corrections>\n<outfit looktype=\"1\">\n</sprite_corrections>",
         "(sprite corrections file 'corrections.xml', line 3)"},
        {"\n<corrections/>",
         "malformed sprite corrections xml file (sprite corrections file 'corrections.xml', line 2)"},
    };
    for(const auto& [text, logLine] : cases) {
        load(R"(<outfit looktype="5" forced="1"><offset direction="2" offset_x="4" offset_y="4"/></outfit>)");
        write("corrections.xml", text);
        // Emptied so that the line found below must come from this refusal.
        m_log.clear();
        EXPECT_THROW(g_spriteCorrections.load_file("corrections.xml", false), std::exception) << text;
        EXPECT_TRUE(logged(logLine)) << text;
        EXPECT_TRUE(g_spriteCorrections.is_loaded());
        EXPECT_TRUE(g_spriteCorrections.is_forced(5));
        EXPECT_EQ(offset(5, 2), std::make_pair(4, 4));
    }
}

}
