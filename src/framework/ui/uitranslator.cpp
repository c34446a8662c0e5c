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

constexpr std::pair<std::string_view, Fw::AutoFocusPolicy> AutoFocusWords[] = {
    {"first", Fw::AutoFocusFirst},
    {"last", Fw::AutoFocusLast},
};

// A single side word centres the other axis.
constexpr std::pair<std::string_view, Fw::AlignmentFlag> AlignmentWords[] = {
    {"left", Fw::AlignLeftCenter},     {"right", Fw::AlignRightCenter},     {"top", Fw::AlignTopCenter},
    {"bottom", Fw::AlignBottomCenter}, {"center", Fw::AlignCenter},         {"topleft", Fw::AlignTopLeft},
    {"topright", Fw::AlignTopRight},   {"bottomleft", Fw::AlignBottomLeft}, {"bottomright", Fw::AlignBottomRight},
};

constexpr std::pair<std::string_view, Fw::AnchorEdge> AnchorEdgeWords[] = {
    {"top", Fw::AnchorTop},
    {"bottom", Fw::AnchorBottom},
    {"left", Fw::AnchorLeft},
    {"right", Fw::AnchorRight},
    {"verticalcenter", Fw::AnchorVerticalCenter},
    {"horizontalcenter", Fw::AnchorHorizontalCenter},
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
    word.erase(std::remove(word.begin(), word.end(), ' '), word.end());
}

template <typename T, std::size_t N>
T lookUp(const std::pair<std::string_view, T> (&table)[N], const std::string& word, T otherwise)
{
    for(const auto& [name, value] : table)
        if(name == word)
            return value;
    return otherwise;
}

}

namespace Fw {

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

AlignmentFlag translateAlignment(std::string alignment)
{
    lowerAscii(alignment);
    removeSpaces(alignment);
    return lookUp(AlignmentWords, alignment, AlignNone);
}

AnchorEdge translateAnchorEdge(std::string anchorEdge)
{
    lowerAscii(anchorEdge);
    removeSpaces(anchorEdge);
    return lookUp(AnchorEdgeWords, anchorEdge, AnchorNone);
}

}
