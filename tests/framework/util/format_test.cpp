/*
 * Checks that stdext::format accepts strings, enums and numbers as printf arguments, returns long
 * text whole, and gives empty text when snprintf fails.
 */
#include <framework/util/stdext/format.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

enum class Mode : std::uint8_t { Say = 1, Whisper = 17 };

TEST(Format, PassesTextAndNumbers)
{
    const std::string name = "a";
    EXPECT_EQ(stdext::format("%s=%d", name, 5), "a=5");
    EXPECT_EQ(stdext::format("%s/%s", "c-string", name), "c-string/a");
    EXPECT_EQ(stdext::format("plain"), "plain");
    EXPECT_EQ(stdext::format("%d", Mode::Whisper), "17");
    // %hhu keeps the low byte of 300: 300 - 256 = 44.
    EXPECT_EQ(stdext::format("%llu %zu %hhu", 18446744073709551615ull, std::size_t(3), 300),
              "18446744073709551615 3 44");
}

TEST(Format, GrowsUntilTextFits)
{
    // The lengths straddle 1024, where text and terminator no longer fit together in a buffer of
    // that size.
    for(const std::size_t length : {1023u, 1024u, 1025u, 5000u}) {
        const std::string text(length, 'x');
        EXPECT_EQ(stdext::format("%s", text), text) << length;
    }
}

TEST(Format, EncodingErrorGivesEmptyText)
{
    // A wide character the "C" locale cannot encode makes snprintf report an error.
    EXPECT_EQ(stdext::format("before %ls", L"\u20ac"), "");
}

}
