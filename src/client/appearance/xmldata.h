#pragma once

#include <framework/util/point.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class TiXmlDocument;
class TiXmlElement;

// Reading helpers shared by the XML data files of the appearance data (items, auras, sprite corrections).
namespace xmldata {

// Pixel offsets by direction (the direction's low 8 bits) for one creature looktype.
using DirectionOffsets = std::map<std::uint8_t, TPoint<signed char>>;
// Offsets by creature looktype; looktype 0 is the default entry.
using OffsetTable = std::map<std::int32_t, DirectionOffsets>;

// The direction that stands for the four main directions at once.
constexpr std::uint8_t AllMainDirections = 5;

// Parses a whole document. A text that is not well-formed, or nests elements deeper than the readers ever
// need, gives false with the parser's description and the line at fault (0 when unknown).
bool parse(TiXmlDocument& document, const std::string& text, std::string& error, int& line);

// A signed decimal 32-bit number: leading blanks skipped, an optional sign, then digits up to the first other
// byte. No digit gives 0; a number outside 32 bits gives 0, or the nearest limit when clamp is set.
std::int32_t readInt(std::string_view text, bool clamp = false);
// An attribute read by readInt; an absent one reads 0.
std::int32_t intAttribute(const TiXmlElement* element, const char* name);
// An unsigned decimal 32-bit number: leading blanks skipped, an optional plus sign, then digits up to the first
// other byte. No digit (a minus sign too) or a number outside 32 bits gives 0.
std::uint32_t readUnsigned(std::string_view text);
// An attribute read by readUnsigned; an absent one reads 0.
std::uint32_t unsignedAttribute(const TiXmlElement* element, const char* name);
// An attribute's text; empty when absent.
std::string textAttribute(const TiXmlElement* element, const char* name);

// Reads the direction entries below one looktype element: each child's "direction", "offset_x" and "offset_y"
// by their low 8 bits; direction 5 fills north, east, south and west; a later entry replaces an earlier one.
void readDirectionOffsets(const TiXmlElement* looktype, DirectionOffsets& offsets);
// The looktype's own entry for the direction, else the default entry's when the looktype has no entry at all,
// else (0, 0).
TPoint<signed char> lookupOffset(const OffsetTable& table, std::int32_t looktype, std::uint8_t direction);

}
