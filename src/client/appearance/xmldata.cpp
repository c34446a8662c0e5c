#include <client/appearance/xmldata.h>

#include <tinyxml.h>

#include <limits>

namespace xmldata {

namespace {

// Deeper documents are refused before the recursive parser sees them.
constexpr int maxDepth = 64;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The line of the first element opened past maxDepth, 0 when none is. Markup declarations, processing
// instructions and closing or empty tags do not open a level.
int firstTooDeepLine(const std::string& text)
{
    int depth = 0;
    int line = 1;
    std::size_t close = 0;
    for(std::size_t i = 0; i < text.size(); ++i) {
        if(text[i] == '\n')
            ++line;
        if(text[i] != '<' || i + 1 >= text.size())
            continue;
        const char next = text[i + 1];
        if(next == '/') {
            depth = depth > 0 ? depth - 1 : 0;
            continue;
        }
        if(next == '!' || next == '?')
            continue;
        if(close <= i)
            close = text.find('>', i + 1);
        if(close == std::string::npos)
            return 0;
        if(text[close - 1] != '/' && ++depth > maxDepth)
            return line;
    }
    return 0;
}

}

bool parse(TiXmlDocument& document, const std::string& text, std::string& error, int& line)
{
    if(const int deep = firstTooDeepLine(text)) {
        error = "elements nested too deeply";
        line = deep;
        return false;
    }
    // Bytes are read one by one: the program's texts are Latin-1, and the parser's UTF-8 stepping trusts lead
    // bytes to announce how many bytes follow, which lets a truncated sequence step past the end of the text.
    const char* start = text.c_str();
    if(text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start += 3;
    document.Parse(start, nullptr, TIXML_ENCODING_LEGACY);
    if(!document.Error())
        return true;
    error = document.ErrorDesc() ? document.ErrorDesc() : "unknown error";
    line = document.ErrorRow();
    return false;
}

std::int32_t readInt(std::string_view text, bool clamp)
{
    std::size_t i = 0;
    while(i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if(i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    bool overflow = false;
    for(; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if(!overflow)
            value = value * 10 + (text[i] - '0');
        if(value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            overflow = true;
    }
    if(negative)
        value = -value;
    if(overflow || value > std::numeric_limits<std::int32_t>::max() ||
       value < std::numeric_limits<std::int32_t>::min()) {
        if(!clamp)
            return 0;
        return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

std::uint32_t readUnsigned(std::string_view text)
{
    std::size_t i = 0;
    while(i < text.size() && isBlank(text[i]))
        ++i;
    if(i < text.size() && text[i] == '+')
        ++i;
    std::uint64_t value = 0;
    for(; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if(value > std::numeric_limits<std::uint32_t>::max())
            return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t unsignedAttribute(const TiXmlElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    return text ? readUnsigned(text) : 0;
}

std::int32_t intAttribute(const TiXmlElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    return text ? readInt(text) : 0;
}

std::string textAttribute(const TiXmlElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    return text ? text : std::string();
}

void readDirectionOffsets(const TiXmlElement* looktype, DirectionOffsets& offsets)
{
    for(const TiXmlElement* entry = looktype->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        const auto direction = static_cast<std::uint8_t>(intAttribute(entry, "direction"));
        const TPoint<signed char> offset(static_cast<signed char>(intAttribute(entry, "offset_x")),
                                         static_cast<signed char>(intAttribute(entry, "offset_y")));
        if(direction == AllMainDirections) {
            for(std::uint8_t main = 0; main < 4; ++main)
                offsets[main] = offset;
        } else
            offsets[direction] = offset;
    }
}

TPoint<signed char> lookupOffset(const OffsetTable& table, std::int32_t looktype, std::uint8_t direction)
{
    auto entry = table.find(looktype);
    if(entry == table.end())
        entry = table.find(0);
    if(entry == table.end())
        return {};
    const auto offset = entry->second.find(direction);
    return offset == entry->second.end() ? TPoint<signed char>() : offset->second;
}

}
