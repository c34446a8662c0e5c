/*
 * Pins down how the stdext converters treat text in UTF-8, Latin-1 and UTF-16. Conversion to
 * Latin-1 drops characters outside its kept set, whereas the UTF-16 conversions put U+FFFD in
 * place of ill-formed input. Text going from UTF-16 to Latin-1 follows the same dropping rule, so
 * a euro sign vanishes there too. Table-driven tests print a failing input in escaped form.
 */
#include <framework/util/stdext/string.h>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(EncodingUtf8, AcceptsWellFormedPrintableText)
{
    // The s suffix keeps the full length, so the NUL and the bad byte after it really reach the
    // function; a plain literal would be cut at the NUL.
    const std::string valid[] = {
        "hello",     "a\tb\r\n", "\xE2\x82\xAC", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "",
        "ok\0\x80"s, // the walk ends at the first NUL
    };
    for(const auto& text : valid)
        EXPECT_TRUE(stdext::is_valid_utf8(text)) << testing::PrintToString(text);
}

TEST(EncodingUtf8, RejectsControlsAndIllFormedSequences)
{
    const std::string invalid[] = {
        "a\x7F",            // delete
        "\x01",             // other control
        "\xC0\xAF",         // overlong pair
        "\xE0\x80\x80",     // overlong triple
        "\xED\xA0\x80",     // surrogate
        "\xE2\x82",         // truncated
        "\xE2\x82x",        // bad follower
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80", // lead byte out of range
        "\x80",             // lone follower
    };
    for(const auto& text : invalid)
        EXPECT_FALSE(stdext::is_valid_utf8(text)) << testing::PrintToString(text);
}

TEST(EncodingLatin1, KeepsOnlyCharactersTheFontsHold)
{
    // Literals are split where a letter such as b follows a hex escape, since the escape would
    // otherwise swallow it as another digit.
    const TextCase cases[] = {
        {"\xC3\xA9", "\xE9"},
        {"a\xE2\x82\xAC"
         "b",
         "ab"},                           // euro sign has no Latin-1 byte
        {"\xC2\xA0", ""},                 // no-break space dropped
        {"\xC2\xA2\xC2\xBA", "\xA2\xBA"}, // kept range of U+00A2..U+00BA
        {"\xC2\xBB\xC2\x85", ""},         // above it and the C1 controls dropped
        {"x\xF0\x9F\x98\x80y", "xy"},     // four-byte sequence skipped whole
        {"\xC4\x80z", "z"},               // U+0100 dropped
        {"t\ta\r\n\x7F", "t\ta\r\n\x7F"},
        {"\x01\x1F", ""},
        {"\xC3", "@"}, // a final lead byte reads the terminator
    };
    for(const auto& c : cases)
        EXPECT_EQ(stdext::utf8_to_latin1(c.input), c.expected) << testing::PrintToString(c.input);
}

TEST(EncodingLatin1, WritesHighBytesAsTwoByteSequences)
{
    // 0xE9 is 11 101001 in bits: the top two go into 0xC3 and the low six into 0xA9.
    const TextCase cases[] = {
        {"\xE9", "\xC3\xA9"},
        {"\xA0", "\xC2\xA0"},
        {"\x80", "\xC2\x80"},
        {"\xFF", "\xC3\xBF"},
        {"abc\t\n\r\x7F", "abc\t\n\r\x7F"},
        {"a\x01\x1B"
         "b",
         "ab"},
    };
    for(const auto& c : cases)
        EXPECT_EQ(stdext::latin1_to_utf8(c.input), c.expected) << testing::PrintToString(c.input);
}

TEST(EncodingLatin1, RoundTripsKeptCharacters)
{
    std::string latin1 = "Hello \t\r\n";
    // Only ranges that both directions keep are used; 0xA0, for one, is written as UTF-8 but
    // dropped on the way back.
    for(int byte = 0xA2; byte <= 0xBA; ++byte)
        latin1 += char(byte);
    for(int byte = 0xC0; byte <= 0xFF; ++byte)
        latin1 += char(byte);
    EXPECT_EQ(stdext::utf8_to_latin1(stdext::latin1_to_utf8(latin1)), latin1);
}

TEST(EncodingUtf16, ConvertsAllPlanesBothWays)
{
    const std::string utf8 = "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80";
    // U+1F600 lies above U+FFFF and takes the surrogate pair D83D DE00 in UTF-16, but four bytes
    // in UTF-8.
    const std::u16string utf16 = u"h\u00e9llo \u20ac\U0001F600";
    EXPECT_EQ(stdext::utf8_to_utf16(utf8), utf16);
    EXPECT_EQ(stdext::utf16_to_utf8(utf16), utf8);
}

TEST(EncodingUtf16, ReplacesIllFormedInput)
{
    EXPECT_EQ(stdext::utf8_to_utf16("a\xFF"
                                    "b"),
              u"a\uFFFDb");
    EXPECT_EQ(stdext::utf8_to_utf16("\xE2\x82x"), u"\uFFFDx");
    // 0xED may not be followed by 0xA0, so no valid prefix forms and each of the three bytes is
    // replaced on its own. The cut-off sequences above and below are valid prefixes and yield one
    // mark each.
    EXPECT_EQ(stdext::utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(stdext::utf8_to_utf16("\xF0\x9F\x98"), u"\uFFFD");

    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(stdext::utf16_to_utf8(u"\xD800"
                                    u"a"),
              replacement + "a");
    EXPECT_EQ(stdext::utf16_to_utf8(u"a\xDC00"), "a" + replacement);
    // A low surrogate before a high one makes no pair, so both are replaced.
    EXPECT_EQ(stdext::utf16_to_utf8(u"\xDC00\xD800"), replacement + replacement);
}

TEST(EncodingUtf16, StopsAtFirstNul)
{
    EXPECT_EQ(stdext::utf8_to_utf16("ab\0cd"s), u"ab");
    EXPECT_EQ(stdext::utf16_to_utf8(u"ab\0cd"s), "ab");
}

TEST(EncodingUtf16, EmptiesResultsBeyondTheBuffer)
{
    EXPECT_EQ(stdext::utf8_to_utf16(std::string(4095, 'a')), std::u16string(4095, u'a'));
    // One unit past 4095 gives empty text rather than a shortened one.
    EXPECT_EQ(stdext::utf8_to_utf16(std::string(4096, 'a')), u"");
    EXPECT_EQ(stdext::utf8_to_utf16(std::string(5000, 'a')), u"");
    // A character outside the basic plane takes two units.
    EXPECT_EQ(stdext::utf8_to_utf16(std::string(4094, 'a') + "\xF0\x9F\x98\x80"), u"");

    // The UTF-8 side counts bytes: 2047 two-byte characters and one more byte fill 4095.
    const std::u16string fits = std::u16string(2047, u'\u00e9') + u"a";
    EXPECT_EQ(stdext::utf16_to_utf8(fits).size(), 4095u);
    EXPECT_EQ(stdext::utf16_to_utf8(fits + u"a"), "");
}

TEST(EncodingUtf16, ConvertsLatin1ThroughUtf8)
{
    EXPECT_EQ(stdext::latin1_to_utf16("caf\xE9"), u"caf\u00e9");
    EXPECT_EQ(stdext::utf16_to_latin1(u"caf\u00e9 \u20ac"), "caf\xE9 ");
}

}
