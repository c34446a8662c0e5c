/*
 * Checks the stdext checksums, rounding and random draws against known values, reference
 * arithmetic and bounds. Checksums and rounding are compared exactly. Coverage checks on random
 * draws rest on odds: the draw counts make missing an end practically impossible for evenly spread
 * values. Bounds may be given in either order and mean the same range.
 */
#include <framework/util/stdext/math.h>

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace {

const uint8_t* bytes(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(MathAdler32, MatchesKnownValues)
{
    EXPECT_EQ(stdext::adler32(nullptr, 0), 1u);
    const std::string word = "Wikipedia";
    EXPECT_EQ(stdext::adler32(bytes(word), word.size()), 0x11E60398u);
}

TEST(MathAdler32, StaysExactPastOneBlock)
{
    // Reduced after every byte: slow but obviously right.
    const auto reference = [](const std::vector<uint8_t>& data) {
        uint32_t a = 1, b = 0;
        for(const uint8_t byte : data) {
            a = (a + byte) % 65521;
            b = (b + a) % 65521;
        }
        // A single byte 0xFF gives a = 256 and b = 256, hence 0x01000100.
        return (b << 16) | a;
    };
    // With bytes of 0xFF, 5552 is the longest run for which 32-bit sums cannot overflow between
    // reductions. The other sizes go one byte and several runs past it.
    for(const std::size_t size : {5552u, 5553u, 20000u}) {
        const std::vector<uint8_t> data(size, 0xFF);
        EXPECT_EQ(stdext::adler32(data.data(), data.size()), reference(data)) << size;
    }
}

TEST(MathMd5, WritesThirtyTwoUpperCaseDigits)
{
    EXPECT_EQ(stdext::md5_checksum(nullptr, 0), "D41D8CD98F00B204E9800998ECF8427E");
    const std::string abc = "abc";
    EXPECT_EQ(stdext::md5_checksum(bytes(abc), abc.size()), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(MathRound, RoundsHalvesAwayFromZero)
{
    // 0.49999999999999994 + 0.5 comes out as 1.0 in double arithmetic, and 4503599627370497 + 0.5
    // ties to the even 4503599627370498.
    const std::pair<double, double> cases[] = {
        {2.5, 3.0},
        {-2.5, -3.0},
        {-2.4, -2.0},
        {0.5, 1.0},
        {-0.5, -1.0},
        {0.49, 0.0},
        // Adding 0.5 first would round these wrong.
        {0.49999999999999994, 0.0},
        {4503599627370497.0, 4503599627370497.0},
        {1e300, 1e300},
    };
    for(const auto& [value, expected] : cases)
        EXPECT_EQ(stdext::round(value), expected) << value;
}

TEST(MathRandom, StaysWithinIntegerBoundsAndReachesBoth)
{
    struct Case {
        int min, max;
    };
    const Case cases[] = {{0, 1}, {-3, 7}, {7, -3}, {INT_MAX - 1, INT_MAX}, {INT_MIN, INT_MIN + 1}};
    for(const auto& c : cases) {
        const int low = std::min(c.min, c.max), high = std::max(c.min, c.max);
        std::set<int> seen;
        for(int i = 0; i < 2000; ++i) {
            const int value = stdext::random_range(c.min, c.max);
            ASSERT_GE(value, low);
            ASSERT_LE(value, high);
            seen.insert(value);
        }
        // The set holds each value once, so a full count shows that both ends and everything
        // between came up, as with the 11 values of -3..7.
        EXPECT_EQ(seen.size(), std::size_t(high - low + 1)) << c.min << ".." << c.max;
    }
    EXPECT_EQ(stdext::random_range(5, 5), 5);
}

TEST(MathRandom, CoversTheFullIntegerRange)
{
    bool negative = false, upperHalf = false;
    for(int i = 0; i < 200; ++i) {
        const int value = stdext::random_range(INT_MIN, INT_MAX);
        negative |= value < 0;
        // Only the top quarter of the range sets this; 200 even draws all miss it with odds of
        // about 0.75^200.
        upperHalf |= value > INT_MAX / 2;
    }
    EXPECT_TRUE(negative);
    EXPECT_TRUE(upperHalf);
}

TEST(MathRandom, StaysWithinFloatBounds)
{
    struct Case {
        float min, max;
    };
    // 1.0f + 1e-8f rounds to 1.0f, so the third range loses a little width in float arithmetic and
    // must still stay within its bounds.
    const Case cases[] = {{0.0f, 1.0f}, {2.0f, -2.0f}, {-1e-8f, 1.0f}, {1.5f, 1.5f}};
    for(const auto& c : cases) {
        const float low = std::min(c.min, c.max), high = std::max(c.min, c.max);
        float lowest = high, highest = low;
        for(int i = 0; i < 2000; ++i) {
            const float value = stdext::random_range(c.min, c.max);
            ASSERT_GE(value, low);
            ASSERT_LE(value, high);
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        // The draws spread over the range rather than sticking to one end.
        EXPECT_LE(lowest, low + (high - low) * 0.1f) << c.min << ".." << c.max;
        EXPECT_GE(highest, low + (high - low) * 0.9f) << c.min << ".." << c.max;
    }
}

}
