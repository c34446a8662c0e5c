/*
 * Maps words from style files to enumeration values through constant tables. Each translation
 * first normalises its word, then lookUp() compares it with the lower-cased table names and falls
 * back to a given value when nothing matches. The word lists for messages are built from the same
 * tables, so a word added to the alignment or anchor table is both understood and listed.
 */
#include <framework/ui/uitranslator.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

constexpr std::pair<std::string_view, Fw::WidgetState> StateWords[] = {
    {"active", Fw::ActiveState},   {"focus", Fw::FocusState},         {"hover", Fw::HoverState},
    {"pressed", Fw::PressedState}, {"disabled", Fw::DisabledState},   {"checked", Fw::CheckedState},
    {"on", Fw::OnState},           {"first", Fw::FirstState},         {"middle", Fw::MiddleState},
    {"last", Fw::LastState},       {"alternate", Fw::AlternateState}, {"dragging", Fw::DraggingState},
    {"hidden", Fw::HiddenState},
};

// "none" needs no entry: like an unknown word it falls through to AutoFocusNone.
constexpr std::pair<std::string_view, Fw::AutoFocusPolicy> AutoFocusWords[] = {
    {"first", Fw::AutoFocusFirst},
    {"last", Fw::AutoFocusLast},
};

// A single side word centres the other axis. Words are spelt as style files write them; reading ignores case.
constexpr std::pair<std::string_view, Fw::AlignmentFlag> AlignmentWords[] = {
    {"left", Fw::AlignLeftCenter},     {"right", Fw::AlignRightCenter},     {"top", Fw::AlignTopCenter},
    {"bottom", Fw::AlignBottomCenter}, {"center", Fw::AlignCenter},         {"topLeft", Fw::AlignTopLeft},
    {"topRight", Fw::AlignTopRight},   {"bottomLeft", Fw::AlignBottomLeft}, {"bottomRight", Fw::AlignBottomRight},
};

// Capitals here are for display in anchorEdgeWords(); lookUp() compares without them.
constexpr std::pair<std::string_view, Fw::AnchorEdge> AnchorEdgeWords[] = {
    {"top", Fw::AnchorTop},
    {"bottom", Fw::AnchorBottom},
    {"left", Fw::AnchorLeft},
    {"right", Fw::AnchorRight},
    {"verticalCenter", Fw::AnchorVerticalCenter},
    {"horizontalCenter", Fw::AnchorHorizontalCenter},
};

// Only A to Z change: style files are ASCII, and the locale must not decide what a word means.
void lowerAscii(std::string& word)
{
    for(char& c : word)
        if(c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

void trimWhiteSpace(std::string& word)
{
    // "\t on \n" becomes "on", while white space between words stays. A word of nothing but white
    // space becomes empty and then matches no table entry.
    constexpr std::string_view WhiteSpace = " \t\n\r\v\f";
    const std::size_t first = word.find_first_not_of(WhiteSpace);
    if(first == std::string::npos) {
        word.clear();
        return;
    }
    word = word.substr(first, word.find_last_not_of(WhiteSpace) - first + 1);
}

void removeSpaces(std::string& word)
{
    // std::remove only moves the kept characters forward and returns the new end; erase then cuts
    // off the leftover tail.
    word.erase(std::remove(word.begin(), word.end(), ' '), word.end());
}

// The word is lower-cased already; the table's names may hold capitals.
template <typename T, std::size_t N>
T lookUp(const std::pair<std::string_view, T> (&table)[N], const std::string& word, T otherwise)
{
    for(const auto& [name, value] : table) {
        // Lowered in a copy, as the table is constant and wordsOf() needs the original spelling:
        // "topLeft" is compared as "topleft".
        std::string lowered(name);
        lowerAscii(lowered);
        if(lowered == word)
            return value;
    }
    return otherwise;
}

// The separator goes before each word but the first, so the list has no trailing comma.
template <typename T, std::size_t N> std::string wordsOf(const std::pair<std::string_view, T> (&table)[N])
{
    std::string words;
    for(const auto& [name, value] : table)
        words += (words.empty() ? "" : ", ") + std::string(name);
    return words;
}

}

namespace Fw {

// Only the ends are trimmed, so " Hover " is found but "ho ver" gives InvalidState.
WidgetState translateState(std::string state)
{
    lowerAscii(state);
    trimWhiteSpace(state);
    return lookUp(StateWords, state, InvalidState);
}

AutoFocusPolicy translateAutoFocusPolicy(std::string policy)
{
    lowerAscii(policy);
    trimWhiteSpace(policy);
    return lookUp(AutoFocusWords, policy, AutoFocusNone);
}

// " Bottom Right" is reduced to "bottomright" and so finds the bottomRight entry. AlignNone is the
// sign that nothing matched.
AlignmentFlag translateAlignment(std::string alignment)
{
    lowerAscii(alignment);
    removeSpaces(alignment);
    return lookUp(AlignmentWords, alignment, AlignNone);
}

// Spaces are dropped here too, so "Vertical Center" finds verticalCenter.
AnchorEdge translateAnchorEdge(std::string anchorEdge)
{
    lowerAscii(anchorEdge);
    removeSpaces(anchorEdge);
    return lookUp(AnchorEdgeWords, anchorEdge, AnchorNone);
}

std::string alignmentWords()
{
    return wordsOf(AlignmentWords);
}

std::string anchorEdgeWords()
{
    return wordsOf(AnchorEdgeWords);
}

}
