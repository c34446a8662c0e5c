/*
 * Checks Color through its text forms and its byte accessors. stdext::cast reads a color and
 * succeeds only when the whole text is used up, while stdext::to_string writes one. A plain stream
 * read may stop at a space, and on failure it must put back what it took.
 */
#include <framework/util/color.h>
#include <framework/util/stdext/cast.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct ColorCase {
    const char* text;
    bool ok;
    Color value;
};

TEST(Color, ReadsHexAndNamesFromWholeText)
{
    const Color halfRed(255, 0, 0, 128);
    // Bad hex digits do not fail the read: "zz" counts as 0 and "fz" as its leading f, 15. A wrong
    // number of digits does fail, as with the seven in "#ff00000".
    const ColorCase cases[] = {
        {"#ff0000", true, Color::red},
        {"#FF0000FF", true, Color::red},
        {"#ff000080", true, halfRed},
        {"# ff0000", true, Color::red},
        {"#zz0000", true, Color(0, 0, 0, 255)},
        {"#fz0000", true, Color(15, 0, 0, 255)},
        {"red", true, Color::red},
        {" red", true, Color::red},
        {"orange", true, Color(0, 140, 255, 255)},
        {"darkYellow", true, Color(128, 128, 0, 255)},
        {"#fff", false, {}},
        {"#ff00", false, {}},
        {"#ff00000", false, {}},
        {" #ff0000", false, {}},
        {"#ff0000 ", false, {}},
        {"Red", false, {}},
        {"lightBlue", false, {}},
        {"", false, {}},
    };
    for(const auto& c : cases) {
        Color color;
        const bool ok = stdext::cast(std::string(c.text), color);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if(ok && c.ok) {
            EXPECT_EQ(color, c.value) << '"' << c.text << '"' << " gave " << color;
        }
    }
}

TEST(Color, FailedReadPutsTextBackAndKeepsColor)
{
    Color color = Color::blue;
    std::istringstream in("#ff00 rest");
    in >> color;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(color, Color::blue);
    // The fail bit would block the next read, so it is cleared first.
    in.clear();
    std::string word;
    in >> word;
    EXPECT_EQ(word, "#ff00");
}

TEST(Color, WritesEightLowerCaseDigits)
{
    EXPECT_EQ(stdext::to_string(Color("#FF0000")), "#ff0000ff");
    EXPECT_EQ(stdext::to_string(Color("#8B021D")), "#8b021dff");
    EXPECT_EQ(stdext::to_string(Color::lightBlue), "#a4e1ffec");
    EXPECT_EQ(stdext::to_string(Color::alpha), "#00000000");
    // 1.5 * 255 truncates to 382, of which only the low byte is kept: 382 - 256 = 126, or 7e.
    EXPECT_EQ(stdext::to_string(Color(1.5f, 0.0f, 0.0f)), "#7e0000ff");
}

TEST(Color, EveryByteSurvivesRoundTrip)
{
    for(int byte = 0; byte < 256; ++byte) {
        const Color color(byte, byte, byte, byte);
        ASSERT_EQ(color.r(), byte);
        ASSERT_EQ(color.a(), byte);
    }
}

}
