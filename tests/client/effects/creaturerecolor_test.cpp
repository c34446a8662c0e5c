#include <client/effects/creaturerecolor.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Frame = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

Frame pixels(const std::vector<Rgba>& list)
{
    Frame frame;
    for(const Rgba& p : list)
        frame.insert(frame.end(), p.begin(), p.end());
    return frame;
}

Frame repeated(const Rgba& pixel, int count)
{
    return pixels(std::vector<Rgba>(static_cast<std::size_t>(count), pixel));
}

std::vector<std::string> keysOf(const CreatureRecolor::Analysis& analysis)
{
    std::vector<std::string> keys;
    for(const auto& group : analysis.groups)
        keys.insert(keys.end(), group.keys.begin(), group.keys.end());
    return keys;
}

TEST(CreatureRecolorAnalysis, FingerprintHashesDetailFrameCountAndBytes)
{
    EXPECT_EQ(CreatureRecolor::analyze({}, 3).fingerprint, "f10e-v1-d3-fnv64-41e5646c36203cc0");
    const auto oneEmpty = CreatureRecolor::analyze({Frame{}}, 3);
    EXPECT_EQ(oneEmpty.fingerprint, "f10e-v1-d3-fnv64-e1967c98960c6d01");
    EXPECT_TRUE(oneEmpty.groups.empty());
    EXPECT_TRUE(oneEmpty.keyGroups.empty());
    EXPECT_TRUE(oneEmpty.palette.empty());

    // Detail 0 is 3, and out-of-range details clamp, in the result and in the fingerprint.
    for(const auto& [given, clamped] : std::vector<std::pair<int, int>>{{0, 3}, {-7, 1}, {9, 5}, {4, 4}}) {
        const auto analysis = CreatureRecolor::analyze({}, given);
        EXPECT_EQ(analysis.detail, clamped) << given;
        EXPECT_EQ(analysis.fingerprint, CreatureRecolor::analyze({}, clamped).fingerprint) << given;
        EXPECT_EQ(analysis.fingerprint.substr(0, 10), "f10e-v1-d" + std::to_string(clamped));
    }

    // A trailing partial pixel is hashed but never counted; any byte and the frame order change the print.
    const Frame seven = {200, 10, 10, 255, 0, 200, 0};
    const auto partial = CreatureRecolor::analyze({seven}, 3);
    EXPECT_EQ(partial.palette, std::vector<std::uint32_t>{0xC80A0A});
    Frame changedTail = seven;
    changedTail[6] = 1;
    EXPECT_NE(CreatureRecolor::analyze({changedTail}, 3).fingerprint, partial.fingerprint);
    const Frame other = repeated({1, 2, 3, 4}, 2);
    EXPECT_NE(CreatureRecolor::analyze({seven, other}, 3).fingerprint,
              CreatureRecolor::analyze({other, seven}, 3).fingerprint);
}

TEST(CreatureRecolorAnalysis, PixelsFallIntoTheirClasses)
{
    struct Case {
        Rgba pixel;
        const char* key;
    };
    const std::vector<Case> cases = {
        {{255, 0, 0, 11}, ""},     {{255, 0, 0, 12}, "h0"},      {{17, 17, 17, 255}, ""},
        {{18, 18, 18, 255}, "n0"}, {{128, 128, 128, 255}, "n1"}, {{255, 255, 255, 255}, "n2"},
        {{0, 255, 0, 255}, "h4"},  {{0, 0, 255, 255}, "h8"},     {{0, 0, 0, 0}, ""},
    };
    for(const Case& c : cases) {
        const auto analysis = CreatureRecolor::analyze({pixels({c.pixel})}, 3);
        if(std::string(c.key).empty()) {
            EXPECT_TRUE(analysis.groups.empty()) << int(c.pixel[0]) << "," << int(c.pixel[3]);
            EXPECT_TRUE(analysis.palette.empty());
            continue;
        }
        ASSERT_EQ(analysis.groups.size(), 1u) << c.key;
        EXPECT_EQ(analysis.groups[0].keys, std::vector<std::string>{c.key});
        EXPECT_EQ(analysis.groups[0].id, "g1");
        EXPECT_EQ(analysis.keyGroups.at(c.key), 0u);
    }
}

TEST(CreatureRecolorAnalysis, GroupsRankByFramesThenPixels)
{
    // Red in three frames with 10 pixels in all, blue in two frames with 1000.
    const Rgba red{220, 0, 0, 255}, blue{0, 0, 220, 255};
    Frame a = repeated(red, 4), b = repeated(red, 3), c = repeated(red, 3);
    const Frame blueA = repeated(blue, 500);
    a.insert(a.end(), blueA.begin(), blueA.end());
    b.insert(b.end(), blueA.begin(), blueA.end());
    const auto analysis = CreatureRecolor::analyze({a, b, c}, 3);
    ASSERT_EQ(analysis.groups.size(), 2u);
    EXPECT_EQ(analysis.groups[0].keys, std::vector<std::string>{"h0"});
    EXPECT_EQ(analysis.groups[0].spriteHits, 3u);
    EXPECT_EQ(analysis.groups[0].pixelCount, 10u);
    EXPECT_EQ(analysis.groups[1].keys, std::vector<std::string>{"h8"});
    EXPECT_EQ(analysis.groups[1].pixelCount, 1000u);
    EXPECT_EQ(analysis.groups[1].id, "g2");

    // Equal counts keep the merged order: chromatic classes by hue, then the neutral ones.
    const auto tied = CreatureRecolor::analyze({pixels({{128, 128, 128, 255}, {0, 0, 220, 255}, {0, 220, 0, 255}})}, 5);
    EXPECT_EQ(keysOf(tied), (std::vector<std::string>{"h4", "h8", "n1"}));
}

TEST(CreatureRecolorAnalysis, MeansAndColourListsOfAGroup)
{
    const auto greys = CreatureRecolor::analyze(
        {pixels({{100, 100, 100, 255}, {100, 100, 100, 255}, {100, 100, 100, 255}, {110, 110, 110, 255}})}, 3);
    ASSERT_EQ(greys.groups.size(), 1u);
    const auto& group = greys.groups[0];
    EXPECT_EQ(group.color, 0x676767u); // 102.5 rounds up
    EXPECT_EQ(group.pixelCount, 4u);
    EXPECT_DOUBLE_EQ(group.avgS, 0.0);
    EXPECT_DOUBLE_EQ(group.avgV, (3 * 100 + 110) / 255.0 / 4);
    ASSERT_EQ(group.colors.size(), 2u);
    EXPECT_EQ(group.colors[0].color, 0x646464u);
    EXPECT_EQ(group.colors[0].pixelCount, 3u);

    // 200 distinct reds: the group lists the 160 most frequent (ties by colour word), the palette all.
    Frame reds;
    for(int i = 0; i < 200; ++i) {
        const Frame one = repeated({static_cast<std::uint8_t>(40 + i), 0, 0, 255}, i < 10 ? 2 : 1);
        reds.insert(reds.end(), one.begin(), one.end());
    }
    const auto many = CreatureRecolor::analyze({reds}, 3);
    ASSERT_EQ(many.groups.size(), 1u);
    EXPECT_EQ(many.palette.size(), 200u);
    EXPECT_TRUE(std::is_sorted(many.palette.begin(), many.palette.end()));
    ASSERT_EQ(many.groups[0].colors.size(), 160u);
    EXPECT_EQ(many.groups[0].colors[0].color, 0x280000u);
    EXPECT_EQ(many.groups[0].colors[10].color, 0x320000u);
    EXPECT_EQ(many.groups[0].colors[159].color, static_cast<std::uint32_t>(40 + 159) << 16);
}

TEST(CreatureRecolorAnalysis, NeighbouringHuesMergeByDetail)
{
    // Hue 0.98 (h11) and 0.01 (h0) lie close across red but are first and last of the hue order; only
    // neighbours in that order are compared, and with nothing between them they are neighbours.
    const Rgba almostRed{255, 0, 31, 255}, red{255, 15, 0, 255}, green{0, 255, 0, 255};
    EXPECT_EQ(CreatureRecolor::analyze({pixels({almostRed, red, green})}, 1).groups.size(), 3u);
    EXPECT_EQ(CreatureRecolor::analyze({pixels({almostRed, red})}, 1).groups.size(), 1u);

    // Orange (h1) and yellow-orange (h1/h2 border) merge when coarse, stay apart when fine.
    const Rgba orange{255, 128, 0, 255}, yellow{220, 255, 0, 255};
    const auto coarse = CreatureRecolor::analyze({pixels({orange, yellow, yellow})}, 1);
    ASSERT_EQ(coarse.groups.size(), 1u);
    EXPECT_EQ(coarse.groups[0].keys, (std::vector<std::string>{"h1", "h2"}));
    EXPECT_EQ(coarse.keyGroups.at("h1"), 0u);
    EXPECT_EQ(coarse.keyGroups.at("h2"), 0u);
    EXPECT_EQ(coarse.groups[0].spriteHits, 1u);
    EXPECT_EQ(coarse.groups[0].pixelCount, 3u);
    EXPECT_EQ(CreatureRecolor::analyze({pixels({orange, yellow, yellow})}, 5).groups.size(), 2u);
    // Red and a dark orange lie close in hue but too far apart in value; a bright orange merges.
    EXPECT_EQ(CreatureRecolor::analyze({pixels({{255, 0, 0, 255}, {60, 35, 0, 255}})}, 1).groups.size(), 2u);
    EXPECT_EQ(CreatureRecolor::analyze({pixels({{255, 0, 0, 255}, {255, 150, 0, 255}})}, 1).groups.size(), 1u);
}

TEST(CreatureRecolorText, ParsesAndPrintsHexColours)
{
    const std::uint32_t fallback = 0x123456;
    struct Case {
        std::string text;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"  #A1b2C3 ", 0xA1B2C3},
        {"a1b2c3", 0xA1B2C3},
        {"##a1b2c3", fallback},
        {"#a1b2c", fallback},
        {"#a1b2c3d", fallback},
        {"#12345g", fallback},
        {"", fallback},
        {"\t\r\n", fallback},
        {"\xC2\xA0#00ff00\xC2\xA0", 0x00FF00},
        {"\xE3\x80\x80#00ff00\xE3\x80\x80", 0x00FF00},
        {"\xE2\x80\x8B#00ff00", fallback}, // zero-width space is no white space
        {"\xC2\x85\xE1\x9A\x80\xE2\x80\x8A 0000ff\xE2\x80\xA8\xE2\x80\xAF\xE2\x81\x9F\x0B", 0x0000FF},
        {"#00ff00\xE2\x80", fallback}, // a cut three-byte character is not trimmed
        {"\xC2", fallback},
    };
    for(const Case& c : cases)
        EXPECT_EQ(CreatureRecolor::parseHexColor(c.text, fallback), c.expected) << c.text;

    EXPECT_EQ(CreatureRecolor::colorToHex(0x00FF00), "#00ff00");
    EXPECT_EQ(CreatureRecolor::colorToHex(0xA1B2C3), "#a1b2c3");
    EXPECT_EQ(CreatureRecolor::colorToHex(0xFFA1B2C3), "#a1b2c3");
}

class CreatureRecolorCompile : public testing::Test {
protected:
    // A red group of two shades and a grey group.
    CreatureRecolor::Analysis analysis = CreatureRecolor::analyze(
        {pixels({{255, 0, 0, 255}, {255, 0, 0, 255}, {128, 0, 0, 255}, {128, 128, 128, 255}})}, 3);
};

TEST_F(CreatureRecolorCompile, GroupPicksAndOverrides)
{
    ASSERT_EQ(analysis.groups.size(), 2u);
    const std::string redGroup = analysis.groups[0].id;
    const std::string ownRed = CreatureRecolor::colorToHex(analysis.groups[0].color);
    EXPECT_TRUE(CreatureRecolor::compile(analysis, {}, {}).empty());

    // The group's own colour in any letter case, with or without '#', or text that does not parse: no change.
    std::string upper = ownRed.substr(1);
    for(char& c : upper)
        c = static_cast<char>(std::toupper(c));
    for(const std::string& pick : {ownRed, upper, std::string("not a colour")})
        EXPECT_TRUE(CreatureRecolor::compile(analysis, {{redGroup, pick}}, {}).empty()) << pick;

    // A blue pick turns both reds blue, keeping their brightness ratio; the grey stays.
    const auto blue = CreatureRecolor::compile(analysis, {{redGroup, "#0000ff"}}, {});
    ASSERT_EQ(blue.size(), 2u);
    EXPECT_EQ(blue.at(0xFF0000), 0x0000FFu);
    EXPECT_EQ(blue.at(0x800000), 0x000099u);

    // Overrides win over the group: stored under their normalised key, ignored with an invalid target, without
    // effect for colours outside the palette.
    const auto overridden = CreatureRecolor::compile(
        analysis, {{redGroup, "#0000ff"}},
        {{" FF0000", "00ff00"}, {"#800000", "zz"}, {"#123456", "#ffffff"}, {"#808080", "#ffffff"}});
    EXPECT_EQ(overridden,
              (CreatureRecolor::ColorMap{{0x800000, 0x000099}, {0xFF0000, 0x00FF00}, {0x808080, 0xFFFFFF}}));
    // An override to the colour itself sets nothing, so the group's mapping stays.
    EXPECT_EQ(CreatureRecolor::compile(analysis, {{redGroup, "#0000ff"}}, {{"#ff0000", "#ff0000"}}).count(0xFF0000),
              1u);
    // A later duplicate key wins; a 7-byte non-colour key never matches.
    EXPECT_EQ(CreatureRecolor::compile(analysis, {}, {{"#FF0000", "#00ff00"}, {"#ff0000", "#0000ff"}}).at(0xFF0000),
              0x0000FFu);
    EXPECT_TRUE(CreatureRecolor::compile(analysis, {}, {{"#zzzzzz", "#00ff00"}}).empty());
}

TEST(CreatureRecolorPixels, PaletteLeavesAlphaAndIneligiblePixels)
{
    Frame frame = pixels({{255, 0, 0, 255}, {255, 0, 0, 11}, {10, 20, 30, 40}});
    const Frame before = frame;
    EXPECT_FALSE(CreatureRecolor::apply(frame, {{0xFF0000, 0xFF0000}}));
    EXPECT_EQ(frame, before);
    EXPECT_TRUE(CreatureRecolor::apply(frame, {{0xFF0000, 0xFF00FF00}}));
    EXPECT_EQ(frame, pixels({{0, 255, 0, 255}, {255, 0, 0, 11}, {10, 20, 30, 40}}));
}

TEST(CreatureRecolorPixels, RampGoldenValues)
{
    CreatureRecolor::LuminanceRamp ramp{{0x102030, 0x405060, 0x8090A0, 0xC0D0E0, 0xF0E0D0}, 200};
    Frame frame = pixels({{200, 100, 50, 255}, {16, 240, 240, 255}, {254, 254, 254, 128}, {5, 5, 5, 12}});
    EXPECT_TRUE(CreatureRecolor::applyRamp(frame, ramp));
    EXPECT_EQ(frame, pixels({{135, 126, 128, 255}, {155, 215, 227, 255}, {242, 230, 218, 128}, {5, 5, 5, 12}}));

    CreatureRecolor::LuminanceRamp greys{{0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF}, 255};
    Frame one = pixels({{200, 100, 50, 255}});
    EXPECT_TRUE(CreatureRecolor::applyRamp(one, greys));
    EXPECT_EQ(one, pixels({{117, 117, 117, 255}}));
    // Luminance 255 lands exactly on the fifth colour.
    Frame white = pixels({{255, 255, 255, 255}});
    EXPECT_TRUE(CreatureRecolor::applyRamp(white, {{0, 0, 0, 0, 0x336699}, 255}));
    EXPECT_EQ(white, pixels({{0x33, 0x66, 0x99, 255}}));

    Frame untouched = pixels({{200, 100, 50, 255}});
    greys.strength = 0;
    EXPECT_FALSE(CreatureRecolor::applyRamp(untouched, greys));
    EXPECT_EQ(untouched, pixels({{200, 100, 50, 255}}));
}

TEST(CreatureRecolorPixels, NoiseGoldenValues)
{
    EXPECT_EQ(CreatureRecolor::valueNoise(5, 7, 16, 12345), 52870u);
    EXPECT_EQ(CreatureRecolor::valueNoise(-3, -20, 8, 0xA511E9B3), 27429u);
    for(const int cell : {1, 8, 16, 33})
        EXPECT_EQ(CreatureRecolor::valueNoise(0, 0, cell, 0), 0u);
    EXPECT_EQ(CreatureRecolor::coverageNoise(0, 0, 0), 5096u);
    EXPECT_EQ(CreatureRecolor::coverageNoise(-40, 13, 99), 33776u);
    EXPECT_EQ(CreatureRecolor::coverageNoise(31, 17, 0x12345678), 34745u);
}

TEST(CreatureRecolorPixels, PartialRampFollowsTheNoiseMask)
{
    const CreatureRecolor::LuminanceRamp ramp{{0, 0, 0, 0, 0}, 255};
    const int width = 16;
    const Frame grey = repeated({200, 200, 200, 255}, width * 16);

    // Nothing to do, whatever the width.
    for(const auto& [coverage, strength] : std::vector<std::pair<int, int>>{{0, 255}, {50, 0}}) {
        Frame frame = grey;
        EXPECT_FALSE(CreatureRecolor::applyRampPartial(frame, {ramp.colors, static_cast<std::uint8_t>(strength)}, 0, 0,
                                                       0, static_cast<std::uint8_t>(coverage), 1));
    }
    // Full coverage is the whole ramp, width and origin aside.
    for(const int coverage : {100, 255}) {
        Frame frame = grey;
        EXPECT_TRUE(CreatureRecolor::applyRampPartial(frame, ramp, 0, 0, 0, static_cast<std::uint8_t>(coverage), 1));
        EXPECT_EQ(frame, repeated({0, 0, 0, 255}, width * 16));
    }
    Frame noWidth = grey;
    EXPECT_FALSE(CreatureRecolor::applyRampPartial(noWidth, ramp, 0, 0, 0, 50, 1));

    // Exactly the pixels whose noise lies under the threshold; a higher coverage only adds pixels.
    std::vector<bool> previous(grey.size() / 4, false);
    for(const int coverage : {1, 30, 50, 99}) {
        Frame frame = grey;
        CreatureRecolor::applyRampPartial(frame, ramp, width, -32, -7, static_cast<std::uint8_t>(coverage), 77);
        const std::uint32_t threshold = static_cast<std::uint32_t>(coverage) * 65536u / 100u;
        for(std::size_t k = 0; k < previous.size(); ++k) {
            const bool selected = CreatureRecolor::coverageNoise(-32 + static_cast<int>(k) % width,
                                                                 -7 + static_cast<int>(k) / width, 77) < threshold;
            const bool changed = frame[4 * k] == 0;
            EXPECT_EQ(changed, selected) << coverage << " at " << k;
            if(previous[k])
                EXPECT_TRUE(changed) << coverage << " at " << k;
            previous[k] = changed;
        }
    }
}

}
