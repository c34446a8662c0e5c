/*
 * Checks the functions that turn style words into numbers. All of them ignore case, but they
 * differ in which blanks they drop and in what an unknown word gives: -1 for states, 0 for the
 * others.
 */
#include <framework/ui/uitranslator.h>

#include <gtest/gtest.h>

TEST(UITranslator, StateWordsAreLowerCasedAndTrimmedButKeepInnerSpaces)
{
    // The whole word has to match, so hovered is unknown although it begins with hover.
    const std::pair<const char*, int> cases[] = {
        {"hover", Fw::HoverState},
        {"HOVER", Fw::HoverState},
        {" hover", Fw::HoverState},
        {"hover\t", Fw::HoverState},
        {"\v\fHidden\r\n", Fw::HiddenState},
        {"alternate", Fw::AlternateState},
        {"ho ver", -1},
        {"", -1},
        {"hovered", -1},
    };
    for(const auto& [word, state] : cases)
        EXPECT_EQ(Fw::translateState(word), state) << '"' << word << '"';
}

TEST(UITranslator, AlignmentWordsDropSpacesOnly)
{
    // A tab or hyphen stays in the word and spoils the match; spaces go wherever they stand.
    const std::pair<const char*, int> cases[] = {
        {"topleft", 5},   {"Top Left", 5}, {"TOPLEFT", 5},     {" top  left ", 5},  {"top-left", 0},
        {"top\tleft", 0}, {"top", 20},     {"left", 33},       {"center", 48},      {"right", 34},
        {"bottom", 24},   {"topright", 6}, {"bottom left", 9}, {"BottomRight", 10}, {"", 0},
    };
    for(const auto& [word, alignment] : cases)
        EXPECT_EQ(Fw::translateAlignment(word), alignment) << '"' << word << '"';
}

TEST(UITranslator, AnchorEdgesAndAutoFocusPolicies)
{
    const std::pair<const char*, int> edges[] = {
        {"Vertical Center", 5},
        {"verticalcenter", 5},
        {"HORIZONTALcenter", 6},
        {"top", 1},
        {"bottom", 2},
        {"left", 3},
        {"right", 4},
        {"vcenter", 0},
        {"", 0},
    };
    for(const auto& [word, edge] : edges)
        EXPECT_EQ(Fw::translateAnchorEdge(word), edge) << '"' << word << '"';

    // An unknown word gives the same 0 as none, so callers cannot tell the two apart.
    const std::pair<const char*, int> policies[] = {
        {" first ", 1}, {"Last", 2}, {"none", 0}, {"", 0}, {"fir st", 0},
    };
    for(const auto& [word, policy] : policies)
        EXPECT_EQ(Fw::translateAutoFocusPolicy(word), policy) << '"' << word << '"';
}
