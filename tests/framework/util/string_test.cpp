/*
 * Pins down the byte-level behaviour of the stdext text helpers, from case mapping and trimming to
 * splitting, path resolving, hex numbers, random text and the date string. The table-driven tests
 * send rows of input and expected result through one helper and print the input when a row fails,
 * so a new case is usually just a new row. Helpers that change their argument in place work on a
 * copy of the row's text, which keeps the original for the message. The tests share no state and
 * can run in any order.
 */
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/string.h>

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>

namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(StringCase, MapsLatin1PairsBothWays)
{
    // Upper and lower case lie 0x20 apart, as in 0xC0 + 0x20 = 0xE0. The last two pairs are not
    // letter pairs in Latin-1, yet they are expected to map as well: the upper range runs from
    // 0xC0 to 0xDF without holes.
    const std::pair<uint8_t, uint8_t> pairs[] = {{'A', 'a'},   {'Z', 'z'},   {0xC0, 0xE0},
                                                 {0xC9, 0xE9}, {0xD7, 0xF7}, {0xDF, 0xFF}};
    for(const auto& [upper, lower] : pairs) {
        // Both sides are compared as uint8_t because char may be signed, and 0xE0 would then be
        // negative and differ from 224. The int in the message prints a number instead of a raw
        // byte.
        EXPECT_EQ(uint8_t(stdext::lochar(char(upper))), lower) << int(upper);
        EXPECT_EQ(uint8_t(stdext::upchar(char(lower))), upper) << int(lower);
        EXPECT_EQ(uint8_t(stdext::lochar(char(lower))), lower) << int(lower);
        EXPECT_EQ(uint8_t(stdext::upchar(char(upper))), upper) << int(upper);
    }
}

TEST(StringCase, LeavesBytesBesideTheRangesAlone)
{
    // These bytes sit just outside the mapped ranges, such as 0x40 before 'A', 0x5B after 'Z' and
    // 0xBF before 0xC0, so a range check that is off by one fails here.
    for(const uint8_t byte : {0x00, 0x40, 0x5B, 0x60, 0x7B, 0x7F, 0x80, 0xBF}) {
        EXPECT_EQ(uint8_t(stdext::lochar(char(byte))), byte) << int(byte);
        EXPECT_EQ(uint8_t(stdext::upchar(char(byte))), byte) << int(byte);
    }
}

TEST(StringCase, MapsWholeTextInPlace)
{
    // A \x escape swallows all hex digits that follow it, so the character behind one must not be
    // 0-9 or a-f; here it is a space.
    std::string text = "Hello \xC0\xC9 World, a text longer than sixteen bytes";
    stdext::tolower(text);
    EXPECT_EQ(text, "hello \xE0\xE9 world, a text longer than sixteen bytes");
    stdext::toupper(text);
    EXPECT_EQ(text, "HELLO \xC0\xC9 WORLD, A TEXT LONGER THAN SIXTEEN BYTES");
}

TEST(StringCase, UcwordsRaisesOnlyAfterBlanks)
{
    // A space starts a new word, but a tab or a newline does not. The first letter of the text is
    // raised too, also when it is a Latin-1 one: 0xE9 becomes 0xC9 at the start and stays as it is
    // inside the word.
    const TextCase cases[] = {
        {"hello world", "Hello World"},   {"a  b", "A  B"}, {"a\tb", "A\tb"}, {"a\nb", "A\nb"},
        {"\xE9t\xE9 ok", "\xC9t\xE9 Ok"}, {"", ""},
    };
    for(const auto& c : cases) {
        std::string text = c.input;
        stdext::ucwords(text);
        EXPECT_EQ(text, c.expected) << c.input;
    }
}

TEST(StringTrim, RemovesClassicWhiteSpaceAtBothEnds)
{
    // The byte 0xA0, a no-break space in Latin-1, must survive, since in UTF-8 text the same byte
    // can be part of a character.
    const TextCase cases[] = {
        {" \t\r\nword \n", "word"}, {"   ", ""}, {"\v\fx\v", "x"}, {"a b", "a b"}, {"\xA0x\xA0", "\xA0x\xA0"}, {"", ""},
    };
    for(const auto& c : cases) {
        std::string text = c.input;
        stdext::trim(text);
        EXPECT_EQ(text, c.expected) << c.input;
    }
}

TEST(StringAffix, MatchesPrefixesAndSuffixes)
{
    EXPECT_TRUE(stdext::starts_with("abc", ""));
    EXPECT_TRUE(stdext::starts_with("abc", "ab"));
    EXPECT_FALSE(stdext::starts_with("abc", "abcd"));
    EXPECT_FALSE(stdext::starts_with("abc", "AB"));
    EXPECT_TRUE(stdext::ends_with("abc", ""));
    EXPECT_TRUE(stdext::ends_with("abc", "bc"));
    EXPECT_FALSE(stdext::ends_with("abc", "zabc"));
    EXPECT_FALSE(stdext::ends_with("abc", "ab"));
}

TEST(StringReplace, ReplacesLeftToRightWithoutRescanning)
{
    struct Case {
        std::string text, search, replacement, expected;
    };
    // In "aaa" the search "aa" matches at 0 and the scan goes on behind it, which leaves "ba".
    // Replacing "a" by "aa" would never end if the scan looked at its own output. An empty search
    // text leaves the input alone.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"aaa", "aa", "b", "ba"},
        {"abab", "ab", "x", "xx"},    {"abc", "", "x", "abc"},
        {"", "a", "b", ""},           {"abc", "z", "y", "abc"},
        {"abc", "abc", "", ""},       {"x.y.z", ".", "::", "x::y::z"},
    };
    for(const auto& c : cases) {
        std::string text = c.text;
        stdext::replace_all(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}

TEST(StringSplit, KeepsEmptyPieces)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(stdext::split("a,,b", ","), (Pieces{"a", "", "b"}));
    EXPECT_EQ(stdext::split("", ","), (Pieces{""}));
    EXPECT_EQ(stdext::split(",a,", ","), (Pieces{"", "a", ""}));
    // The separators form a set of characters, so ",;" cuts at either one. explodeString differs:
    // it takes its separator as a whole, as with "::".
    EXPECT_EQ(stdext::split("a;b,c", ",;"), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(stdext::split("a b"), (Pieces{"a", "b"}));
}

TEST(StringSplit, ConvertsPiecesToInt)
{
    // An empty piece converts to 0, while a piece that is not a number throws.
    EXPECT_EQ(stdext::split<int>("1,-2,,30", ","), (std::vector<int>{1, -2, 0, 30}));
    EXPECT_THROW(stdext::split<int>("1,x", ","), stdext::cast_exception);
}

TEST(StringExplode, CutsAtSeparatorUpToLimit)
{
    struct Case {
        std::string text, separator;
        // Trims the pieces that were cut off but not the remainder, which is why the last piece
        // keeps its blank in " c".
        bool trim;
        // The largest number of cuts, not of pieces: 2 turns "a b c d" into "a", "b" and "c d". 0
        // means no limit.
        uint16_t limit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a | b | c", "|", true, 0, {"a", "b", " c"}},
        {"a | b | c", "|", true, 1, {"a", " b | c"}},
        {"a | b | c", "|", false, 0, {"a ", " b ", " c"}},
        {"a b c d", " ", false, 2, {"a", "b", "c d"}},
        {"a::b::c", "::", false, 0, {"a", "b", "c"}},
        {"abc", "|", true, 0, {"abc"}},
        {"a|", "|", false, 0, {"a", ""}},
        {"a|b", "", false, 0, {"a|b"}},
    };
    for(const auto& c : cases)
        EXPECT_EQ(stdext::explodeString(c.text, c.separator, c.trim, c.limit), c.expected) << c.text;
}

TEST(StringResolvePath, ResolvesRelativeToSourceFolder)
{
    struct Case {
        std::string file, source, expected;
    };
    // The source counts up to its last slash, so "/a/b.krui" and "/a/" give the same folder. A
    // file that starts with a slash ignores the source, even one without a folder, and ".." is
    // kept, not folded.
    const Case cases[] = {
        {"x.png", "/a/b.krui", "/a/x.png"},      {"x.png", "/a/", "/a/x.png"},
        {"/x.png", "nofolder", "/x.png"},        {"images/bg.png", "/ui/styles/main.krui", "/ui/styles/images/bg.png"},
        {"../x.png", "/a/b/c", "/a/b/../x.png"},
    };
    for(const auto& c : cases)
        EXPECT_EQ(stdext::resolve_path(c.file, c.source), c.expected) << c.file << " from " << c.source;
}

TEST(StringResolvePath, ThrowsForSourceWithoutFolder)
{
    try {
        stdext::resolve_path("x.png", "nofolder");
        FAIL() << "no exception";
    } catch(const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "invalid source path 'nofolder', for file 'x.png'");
    }
}

TEST(StringHex, WritesLowerCaseWithoutLeadingZeros)
{
    EXPECT_EQ(stdext::dec_to_hex(0), "0");
    EXPECT_EQ(stdext::dec_to_hex(255), "ff");
    EXPECT_EQ(stdext::dec_to_hex(0x1000), "1000");
    EXPECT_EQ(stdext::dec_to_hex(std::numeric_limits<uint64_t>::max()), "ffffffffffffffff");
}

TEST(StringHex, ReadsUpToFirstNonDigit)
{
    // Reading skips leading blanks and stops at the first character that is no hex digit, with 0
    // when there was none. Seventeen digits do not fit 64 bits and give the maximum instead of
    // wrapping round.
    const std::pair<std::string, uint64_t> cases[] = {
        {"ff", 255},
        {"FF", 255},
        {"zz", 0},
        {" \t1a", 26},
        {"12zz", 0x12},
        {"", 0},
        {"   ", 0},
        {"ffffffffffffffff", std::numeric_limits<uint64_t>::max()},
        {"1ffffffffffffffff", std::numeric_limits<uint64_t>::max()},
    };
    for(const auto& [text, expected] : cases)
        EXPECT_EQ(stdext::hex_to_dec(text), expected) << text;
}

TEST(StringRandom, DrawsLettersAndDigitsOfTheGivenLength)
{
    EXPECT_TRUE(stdext::random_string(0).empty());
    std::set<char> seen;
    for(int i = 0; i < 50; ++i) {
        const std::string text = stdext::random_string(40);
        ASSERT_EQ(text.size(), 40u);
        for(const char c : text) {
            // std::isalnum is undefined for negative values other than EOF, hence the cast to
            // unsigned char.
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << int(c);
            seen.insert(c);
        }
    }
    // 2000 draws over 62 characters leave none out in practice; a stuck generator would.
    EXPECT_EQ(seen.size(), 62u);
}

TEST(StringDateTime, FormatsMonthDayYearAndTime)
{
    const std::string text = stdext::date_time_string();
    // Checks the shape alone, since the value depends on the clock. regex_match has to cover the
    // whole text, so extra characters at either end fail.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"([A-Z][a-z]{2} \d{2} \d{4} \d{2}:\d{2}:\d{2})"))) << text;
}

}
