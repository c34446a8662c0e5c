/*
 * Pins down which texts the stdext casts accept, how values turn into text and how failures are
 * told. Tables of cases run through expectCasts, which uses the plain cast with its bool result.
 * The later tests cover safe_cast, which throws, unsafe_cast, which writes to stderr and returns a
 * default, and the demangled type names that appear in their messages.
 */
#include <framework/util/color.h>
#include <framework/util/rect.h>
#include <framework/util/stdext/cast.h>

#include <gtest/gtest.h>

#include <thread>

// Stands outside the unnamed namespace on purpose: inside it, the demangled name would carry the
// namespace and not be plain "UIWidget".
class UIWidget {};

namespace {

// One text with its expected outcome; value counts only when ok is true.
template <typename T> struct TextCase {
    const char* text;
    bool ok;
    T value;
};

template <typename T> void expectCasts(const std::vector<TextCase<T>>& cases)
{
    for(const auto& c : cases) {
        T value{};
        const bool ok = stdext::cast(std::string(c.text), value);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        // Values are compared only if the cast succeeded and was meant to, since a failed cast
        // promises nothing about its target here.
        if(ok && c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(Cast, TextToIntAllowsOnlyDigitsAndLeadingMinus)
{
    // An empty text and a lone minus are accepted as 0. A leading zero does not switch to octal,
    // so "0123" is 123.
    expectCasts<int>({{"-5", true, -5},
                      {"0123", true, 123},
                      {"", true, 0},
                      {"-", true, 0},
                      {"5-", false, 0},
                      {"1-2", false, 0},
                      {"12a", false, 0},
                      {" 1", false, 0},
                      {"+1", false, 0}});
}

TEST(Cast, TextToFloatNeedsPointInside)
{
    // A point needs a digit on both sides but may be left out altogether. Exponents are refused,
    // so "1e5" fails although C++ itself would read it as a number.
    expectCasts<float>({{"0.25", true, 0.25f},
                        {"-0.25", true, -0.25f},
                        {"1", true, 1.0f},
                        {"", true, 0.0f},
                        {".5", false, 0},
                        {"5.", false, 0},
                        {"1.2.3", false, 0},
                        {"1e5", false, 0},
                        {"2-", false, 0}});
}

TEST(Cast, TextToBoolIsExact)
{
    expectCasts<bool>({{"true", true, true},
                       {"false", true, false},
                       {"True", false, false},
                       {"1", false, false},
                       {"true ", false, false}});
}

TEST(Cast, TextToUnsignedUsesWholeTextAndRejectsMinus)
{
    // Unlike for int, leading spaces are accepted and an empty text fails. A minus is refused even
    // after spaces; otherwise -1 could wrap round to a huge value.
    expectCasts<unsigned int>({{"42", true, 42u},
                               {"  42", true, 42u},
                               {"42 ", false, 0},
                               {"", false, 0},
                               {"-1", false, 0},
                               {" -1", false, 0},
                               {"4x", false, 0}});
    // 65535 is the largest value of a 16-bit unsigned short, so the next number must fail and not
    // wrap to 0.
    expectCasts<unsigned short>({{"65535", true, 65535}, {"65536", false, 0}, {"-1", false, 0}});
}

TEST(Cast, TextToGeometryUsesWholeText)
{
    // Numbers may be split by spaces or a tab and have spaces before them, but one space at the
    // end already makes the cast fail.
    expectCasts<Point>({{"1 2", true, Point(1, 2)},
                        {"  1 2", true, Point(1, 2)},
                        {"-1\t-2", true, Point(-1, -2)},
                        {"1 2 ", false, {}},
                        {"1", false, {}},
                        {"1 x", false, {}}});
    expectCasts<Size>({{"3 4", true, Size(3, 4)}, {"3", false, {}}});
    expectCasts<Rect>({{"0 0 10 20", true, Rect(0, 0, 10, 20)}, {"0 0 10", false, {}}});
    expectCasts<Color>({{"red", true, Color::red}, {"#00ff00", true, Color::green}, {"red ", false, {}}});
}

TEST(Cast, ValuesToTextUseDefaultStreamFormatting)
{
    // Default stream output keeps six significant digits, which is why 1234567.0 loses its last
    // digit and gets an exponent.
    EXPECT_EQ(stdext::to_string(3.0), "3");
    EXPECT_EQ(stdext::to_string(0.1), "0.1");
    EXPECT_EQ(stdext::to_string(1234567.0), "1.23457e+06");
    EXPECT_EQ(stdext::to_string(-7), "-7");
    EXPECT_EQ(stdext::to_string(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(stdext::to_string("text"), "text");
    EXPECT_EQ(stdext::to_string(Rect(1, 2, 3, 4)), "1 2 3 4");
    // The default would be returned only on failure, so "true" shows that the cast from bool
    // worked.
    EXPECT_EQ(stdext::unsafe_cast<std::string>(true, std::string("default")), "true");
    EXPECT_EQ(stdext::unsafe_cast<std::string>(false), "false");
}

TEST(SafeCast, ThrowsNamingBothTypes)
{
    try {
        stdext::safe_cast<int>(std::string("12a"));
        // Reached only if the cast did not throw, which would otherwise let the test pass without
        // a check.
        FAIL() << "no exception";
    } catch(const stdext::cast_exception& e) {
        const std::string what = e.what();
        // The source name is built with demangle_type because the full name of std::string differs
        // between standard libraries.
        EXPECT_EQ(what, "failed to cast value of type '" + stdext::demangle_type<std::string>() + "' to type 'int'");
    }
    EXPECT_THROW(stdext::safe_cast<unsigned short>(std::string("65536")), stdext::exception);
    EXPECT_EQ(stdext::safe_cast<Point>(std::string(" 1 2")), Point(1, 2));
}

TEST(UnsafeCast, ReportsFailureAndReturnsDefault)
{
    // Capturing has to start before the cast, as the message is written during it.
    testing::internal::CaptureStderr();
    const int value = stdext::unsafe_cast<int>(std::string("x"), 17);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, 17);
    // Only the beginning is compared, which leaves the type names in the rest of the message open.
    EXPECT_EQ(err.rfind("CAST ERROR: failed to cast value of type '", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

TEST(Demangle, GivesPlainClassNames)
{
    EXPECT_EQ(stdext::demangle_type<int>(), "int");
    EXPECT_EQ(stdext::demangle_type<bool>(), "bool");
    EXPECT_EQ(stdext::demangle_type<float>(), "float");
    EXPECT_EQ(stdext::demangle_type<UIWidget>(), "UIWidget");
    EXPECT_EQ(stdext::demangle_type<Point>(), "TPoint<int>");
    EXPECT_EQ(stdext::demangle_type<Size>(), "TSize<int>");
    EXPECT_EQ(stdext::demangle_type<Color>(), "Color");
    // Libraries may put an inline namespace between std:: and basic_string, so the two parts are
    // looked for separately.
    EXPECT_EQ(stdext::demangle_type<std::string>().rfind("std::", 0), 0u);
    EXPECT_NE(stdext::demangle_type<std::string>().find("basic_string<char"), std::string::npos);
}

TEST(Demangle, EachThreadKeepsItsOwnResult)
{
    // Keeps the returned pointer and not a copy, so a buffer shared between threads would show up
    // as "float" here.
    const char* mine = stdext::demangle_name(typeid(int).name());
    std::string theirs;
    // The thread copies its result into a std::string before it ends, so nothing of its own
    // storage is read later, and join makes that copy visible to this thread.
    std::thread([&theirs] { theirs = stdext::demangle_name(typeid(float).name()); }).join();
    EXPECT_STREQ(mine, "int");
    EXPECT_EQ(theirs, "float");
}

}
