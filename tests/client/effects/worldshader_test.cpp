/*
 * Checks how a shader over the game world fades in and out, which levels it accepts and what it
 * hands to the renderer. Each test gives a fresh WorldShader a program, target intensity, fog,
 * colour list and fade length, then asks for its state at chosen times. Time is passed in as an
 * argument, so no test sleeps or reads a clock. Asking for a frame can also change state: the
 * first frame at or after the end of a fade-out resets the shader, so the order of the calls
 * matters.
 */
#include <client/effects/worldshader.h>

#include <framework/graphics/paintershaderprogram.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::int64_t T0 = 100'000;

PainterShaderProgramPtr program()
{
    return PainterShaderProgramPtr(new PainterShaderProgram);
}

TEST(WorldShaderTest, FadesLinearlyFromWhatShowsToTheTarget)
{
    WorldShader shader;
    shader.set("world", program(), 1.0f, 0.5f, "", 2000, T0);
    EXPECT_FLOAT_EQ(shader.getIntensity(T0), 0.0f);
    // 500 of 2000 ms is a quarter of the way from 0 to 1. Past the end the intensity stays at the
    // target.
    EXPECT_FLOAT_EQ(shader.getIntensity(T0 + 500), 0.25f);
    EXPECT_FLOAT_EQ(shader.getIntensity(T0 + 2000), 1.0f);
    EXPECT_FLOAT_EQ(shader.getIntensity(T0 + 9000), 1.0f);

    // A new target continues from wherever the running fade stands.
    shader.set("world", program(), 0.0f, 0.5f, "", 1000, T0 + 1000);
    // The first fade stands at 1000 / 2000 = 0.5 here, so the second runs from 0.5 to 0 and is at
    // 0.25 halfway through its 1000 ms.
    EXPECT_FLOAT_EQ(shader.getIntensity(T0 + 1000), 0.5f);
    EXPECT_FLOAT_EQ(shader.getIntensity(T0 + 1500), 0.25f);
}

TEST(WorldShaderTest, ClampsLevelsAndFadeTime)
{
    WorldShader shader;
    shader.set("world", program(), 3.0f, -1.0f, "", 65535, T0);
    EXPECT_FLOAT_EQ(shader.getFog(), 0.0f);
    // The requested 65535 ms is cut to MaxFadeMs: the target is reached exactly then and not a
    // millisecond earlier.
    EXPECT_FLOAT_EQ(shader.getIntensity(T0 + WorldShader::MaxFadeMs), 1.0f);
    EXPECT_LT(shader.getIntensity(T0 + WorldShader::MaxFadeMs - 1), 1.0f);
    shader.setExtras(2.0f, -1.0f, 0.5f, 7.0f);
    EXPECT_FLOAT_EQ(shader.getGlitch(), 1.0f);
    EXPECT_FLOAT_EQ(shader.getStorm(), 0.0f);
    EXPECT_FLOAT_EQ(shader.getExtra(), 0.5f);
    // Flow speed has a range of its own, 0 to 2, so 7 becomes 2 where the other extras stop at 1.
    EXPECT_FLOAT_EQ(shader.getFlowSpeed(), 2.0f);
}

// NaN passes every comparison of a plain clamp; it takes the neutral level, and the infinities the range ends.
TEST(WorldShaderTest, NotANumberTakesTheNeutralLevelAndInfinitiesTheEnds)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float given;
        float level;
        float flowSpeed;
    } cases[] = {
        {nan, 0.0f, 1.0f},
        {inf, 1.0f, 2.0f},
        {-inf, 0.0f, 0.0f},
        {0.5f, 0.5f, 0.5f},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.given);
        WorldShader shader;
        // A fade of 0 ms puts the target in force at T0 itself, so the intensity can be compared
        // without waiting.
        shader.set("world", program(), c.given, c.given, "", 0, T0);
        shader.setExtras(c.given, c.given, c.given, c.given);
        EXPECT_FLOAT_EQ(shader.getIntensity(T0), c.level);
        EXPECT_FLOAT_EQ(shader.getFog(), c.level);
        EXPECT_FLOAT_EQ(shader.getGlitch(), c.level);
        EXPECT_FLOAT_EQ(shader.getStorm(), c.level);
        EXPECT_FLOAT_EQ(shader.getExtra(), c.level);
        EXPECT_FLOAT_EQ(shader.getFlowSpeed(), c.flowSpeed);
        WorldShaderFrame frame;
        if(c.level > 0.0f) {
            ASSERT_TRUE(shader.frame(frame, T0));
            EXPECT_FLOAT_EQ(frame.flowSpeed, c.flowSpeed);
        } else {
            EXPECT_FALSE(shader.frame(frame, T0)) << "nothing shows at intensity 0";
        }
    }
}

TEST(WorldShaderTest, FadeOutEndsAtTheFirstFrameAfterIt)
{
    WorldShader shader;
    shader.set("world", program(), 0.8f, 0.0f, "", 0, T0);
    EXPECT_TRUE(shader.clear(500, T0));
    EXPECT_TRUE(shader.isVisible(T0 + 499));
    WorldShaderFrame frame;
    ASSERT_TRUE(shader.frame(frame, T0 + 250));
    // Halfway through the 500 ms fade-out, 0.8 has dropped to 0.4.
    EXPECT_FLOAT_EQ(frame.intensity, 0.4f);
    // This call both reports that nothing shows and performs the reset; the empty name below
    // depends on it.
    EXPECT_FALSE(shader.frame(frame, T0 + 500));
    EXPECT_EQ(shader.getName(), "");
    EXPECT_FALSE(shader.isVisible(T0 + 500));
}

TEST(WorldShaderTest, ClearingWhatShowsNothingResetsAtOnce)
{
    WorldShader shader;
    EXPECT_FALSE(shader.clear(500, T0)) << "nothing was set";

    // A fade-in at its very first instant shows 0: the clear does not fade.
    shader.set("world", program(), 1.0f, 0.0f, "", 1000, T0);
    WorldShaderFrame frame;
    // Intensity 0 alone must not reset the shader, or a fade-in would be lost on its first frame.
    EXPECT_FALSE(shader.frame(frame, T0)) << "nothing shows yet";
    EXPECT_EQ(shader.getName(), "world") << "a fade-in at its start is kept";
    EXPECT_TRUE(shader.clear(500, T0));
    EXPECT_EQ(shader.getName(), "");
}

TEST(WorldShaderTest, FrameCarriesThePulseAge)
{
    WorldShader shader;
    shader.set("world", program(), 1.0f, 0.25f, "ff0000", 0, T0);
    WorldShaderFrame frame;
    ASSERT_TRUE(shader.frame(frame, T0));
    EXPECT_FLOAT_EQ(frame.pulseAge, -1.0f);
    shader.pulse(7, T0 + 100);
    ASSERT_TRUE(shader.frame(frame, T0 + 1600));
    // The age is in seconds: 1600 - 100 = 1500 ms gives 1.5. Before any pulse it is -1.
    EXPECT_FLOAT_EQ(frame.pulseAge, 1.5f);
    EXPECT_EQ(frame.pulseValue, 7);
    EXPECT_FLOAT_EQ(frame.fog, 0.25f);
    EXPECT_EQ(frame.colors[0], Color(1.0f, 0.0f, 0.0f, 1.0f));
}

TEST(WorldShaderTest, ParsesColourLists)
{
    const Color none = Color::alpha;
    const Color orange(1.0f, 0x80 / 255.0f, 0.0f, 1.0f);
    const Color green(0.0f, 1.0f, 0.0f, 1.0f);
    // Blanks around an entry and one leading # are dropped, and an empty entry keeps its slot, so
    // ",00ff00" fills the second colour. Entries past the fourth are ignored, and a malformed one
    // leaves its slot at none.
    const struct {
        const char* list;
        std::array<Color, 4> colors;
    } cases[] = {
        {"", {none, none, none, none}},
        {" #ff8000 \t,,00ff00ff", {orange, none, green, none}},
        {",00ff00", {none, green, none, none}},
        {"ff8000,ff8000,ff8000,ff8000,00ff00", {orange, orange, orange, orange}},
        {"ff80", {none, none, none, none}},
        {"ff80g0,#", {none, none, none, none}},
        {"##ff8000", {none, none, none, none}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(WorldShader::parseColorList(c.list), c.colors);
    }
}

}
