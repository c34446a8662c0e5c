/*
 * Turns colours into text and back. Reading accepts '#' with six or eight hex digits or a name
 * from the table, and the string constructor uses the same operator; text that is no colour goes
 * through putBack(). Writing gives the '#' form, never a name.
 */
#include <framework/util/color.h>

#include <array>
#include <iomanip>
#include <sstream>
#include <string_view>

namespace {

struct NamedColor {
    std::string_view name;
    const Color& color;
};

// The names accepted in text; lightBlue, lightRed and lightGreen are constants only.
const std::array<NamedColor, 19> namedColors{{
    {"alpha", Color::alpha},           {"white", Color::white},
    {"black", Color::black},           {"red", Color::red},
    {"darkRed", Color::darkRed},       {"green", Color::green},
    {"darkGreen", Color::darkGreen},   {"blue", Color::blue},
    {"darkBlue", Color::darkBlue},     {"pink", Color::pink},
    {"darkPink", Color::darkPink},     {"yellow", Color::yellow},
    {"darkYellow", Color::darkYellow}, {"teal", Color::teal},
    {"darkTeal", Color::darkTeal},     {"gray", Color::gray},
    {"darkGray", Color::darkGray},     {"lightGray", Color::lightGray},
    {"orange", Color::orange},
}};

// A pair that does not start with a hex digit reads as 0; only the lowest 8 bits count.
int hexPair(const std::string& word, std::size_t offset)
{
    std::istringstream in(word.substr(offset, 2));
    std::uint64_t value = 0;
    in >> std::hex >> value;
    return static_cast<int>(value & 0xFF);
}

std::istream& putBack(std::istream& in, std::istream::pos_type start)
{
    // clear() comes first because seekg() does nothing on a failed stream; the fail bit is set
    // again last so that the caller sees the failure.
    in.clear();
    in.seekg(start);
    in.setstate(std::ios::failbit);
    return in;
}

}

Color::Color(const std::string& text)
{
    std::istringstream in(text);
    in >> *this;
}

std::ostream& operator<<(std::ostream& out, const Color& color)
{
    // A separate stream keeps hex and the fill character out of the caller's formatting.
    std::ostringstream text;
    text << '#' << std::hex << std::setfill('0');
    // The bytes are widened to int, as a std::uint8_t would print as a character.
    for(const int byte : {color.r(), color.g(), color.b(), color.a()})
        text << std::setw(2) << byte;
    return out << text.str();
}

std::istream& operator>>(std::istream& in, Color& color)
{
    if(!in)
        return in;
    const auto start = in.tellg();
    std::string word;
    if(in.peek() == '#') {
        in.get();
        // The word runs to the next whitespace, so "#ff0000;" has seven characters after '#' and
        // is refused.
        if(!(in >> word) || (word.size() != 6 && word.size() != 8))
            return putBack(in, start);
        const int alpha = word.size() == 8 ? hexPair(word, 6) : 255;
        color = Color(hexPair(word, 0), hexPair(word, 2), hexPair(word, 4), alpha);
        return in;
    }
    if(!(in >> word))
        return putBack(in, start);
    for(const auto& named : namedColors) {
        if(named.name == word) {
            color = named.color;
            return in;
        }
    }
    return putBack(in, start);
}
