#include <client/appearance/xmldata.h>

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

namespace xmldata {

namespace {

// Deeper documents are refused before the recursive parser sees them.
constexpr int maxDepth = 64;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isNameStart(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) || c == '_';
}

bool isNameChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalnum(byte) || c == '_' || c == '-' || c == '.' || c == ':';
}

// Walks the markup the way the parser reads it, to find how deep its recursion would go. Comments, character
// data, declarations, quoted attribute values and character references are stepped over as the parser steps over
// them, so nothing inside them opens or closes a level. Where the parser stops (a fault, or text outside every
// element) the walk stops too: nothing after that point is parsed. The text ends where the parser's does, at the
// first zero byte.
class DepthScan {
public:
    explicit DepthScan(const char* text) : m_text(text) {}

    // The offset of the first element opened past maxDepth, npos when none is.
    std::size_t firstTooDeep()
    {
        while(m_pos < m_text.size()) {
            if(m_text[m_pos] != '<') {
                if(m_depth > 0) {
                    if(!content())
                        return npos;
                } else if(isBlank(m_text[m_pos]))
                    ++m_pos;
                else
                    return npos;
            } else if(startsWith("<!--"))
                skipPast("-->", 4);
            else if(startsWith("<![CDATA["))
                skipPast("]]>", 9);
            else if(startsWith("</")) {
                // Inside an element this ends it; at the top the parser reads it as an unknown node.
                m_depth = m_depth > 0 ? m_depth - 1 : 0;
                skipPast(">", 1);
            } else if(startsWithIgnoringCase("<?xml")) {
                if(!declaration())
                    return npos;
            } else if(m_pos + 1 < m_text.size() && isNameStart(m_text[m_pos + 1])) {
                const std::size_t open = m_pos;
                bool opens = false;
                if(!startTag(opens))
                    return npos;
                if(opens && ++m_depth > maxDepth)
                    return open;
            } else
                skipPast(">", 1);
        }
        return npos;
    }

    static constexpr std::size_t npos = std::string_view::npos;

private:
    bool startsWith(std::string_view prefix) const { return m_text.substr(m_pos, prefix.size()) == prefix; }

    bool startsWithIgnoringCase(std::string_view prefix) const
    {
        if(m_text.size() - m_pos < prefix.size())
            return false;
        for(std::size_t i = 0; i < prefix.size(); ++i)
            if(std::tolower(static_cast<unsigned char>(m_text[m_pos + i])) != prefix[i])
                return false;
        return true;
    }

    // Past the first end at or after m_pos + from; to the end of the text when there is none.
    void skipPast(std::string_view end, std::size_t from)
    {
        const std::size_t found = m_text.find(end, m_pos + from);
        m_pos = found == npos ? m_text.size() : found + end.size();
    }

    void skipBlanks()
    {
        while(m_pos < m_text.size() && isBlank(m_text[m_pos]))
            ++m_pos;
    }

    // At '&'. A numeric reference is taken whole up to the next ';', whatever lies between, as long as the
    // digits before that ';' reach back to its "&#" or "&#x"; otherwise the parser fails. Named references
    // never reach past their own text.
    bool reference()
    {
        if(m_pos + 2 < m_text.size() && m_text[m_pos + 1] == '#') {
            const bool hex = m_text[m_pos + 2] == 'x';
            const std::size_t end = m_text.find(';', m_pos + (hex ? 3 : 2));
            if(end == npos)
                return false;
            for(std::size_t i = end - 1; m_text[i] != (hex ? 'x' : '#'); --i)
                if(!(hex ? std::isxdigit(static_cast<unsigned char>(m_text[i]))
                         : std::isdigit(static_cast<unsigned char>(m_text[i]))))
                    return false;
            m_pos = end + 1;
            return true;
        }
        ++m_pos;
        return true;
    }

    // Text inside an element, up to the next '<'.
    bool content()
    {
        while(m_pos < m_text.size() && m_text[m_pos] != '<') {
            if(m_text[m_pos] != '&')
                ++m_pos;
            else if(!reference())
                return false;
        }
        return true;
    }

    bool name()
    {
        if(m_pos >= m_text.size() || !isNameStart(m_text[m_pos]))
            return false;
        while(m_pos < m_text.size() && isNameChar(m_text[m_pos]))
            ++m_pos;
        return true;
    }

    // name = value, the value quoted or bare; false where the parser finds a fault.
    bool attribute()
    {
        if(!name())
            return false;
        skipBlanks();
        if(m_pos >= m_text.size() || m_text[m_pos] != '=')
            return false;
        ++m_pos;
        skipBlanks();
        if(m_pos >= m_text.size())
            return false;
        const char quote = m_text[m_pos];
        if(quote == '"' || quote == '\'') {
            ++m_pos;
            while(m_pos < m_text.size() && m_text[m_pos] != quote) {
                if(m_text[m_pos] != '&')
                    ++m_pos;
                else if(!reference())
                    return false;
            }
            if(m_pos >= m_text.size())
                return false;
            ++m_pos;
            return true;
        }
        for(; m_pos < m_text.size() && !isBlank(m_text[m_pos]) && m_text[m_pos] != '/' && m_text[m_pos] != '>'; ++m_pos)
            if(m_text[m_pos] == '"' || m_text[m_pos] == '\'')
                return false;
        return true;
    }

    // From '<' past the tag's end; opens tells whether the element has content (not "/>").
    bool startTag(bool& opens)
    {
        ++m_pos;
        name();
        for(;;) {
            skipBlanks();
            if(m_pos >= m_text.size())
                return false;
            if(m_text[m_pos] == '/') {
                if(m_pos + 1 >= m_text.size() || m_text[m_pos + 1] != '>')
                    return false;
                m_pos += 2;
                opens = false;
                return true;
            }
            if(m_text[m_pos] == '>') {
                ++m_pos;
                opens = true;
                return true;
            }
            if(!attribute())
                return false;
        }
    }

    // The parser reads quoted values here only for the three attributes it knows; other words run to a blank.
    bool declaration()
    {
        m_pos += 5;
        while(m_pos < m_text.size()) {
            if(m_text[m_pos] == '>') {
                ++m_pos;
                return true;
            }
            skipBlanks();
            if(startsWithIgnoringCase("version") || startsWithIgnoringCase("encoding") ||
               startsWithIgnoringCase("standalone")) {
                if(!attribute())
                    return false;
            } else
                while(m_pos < m_text.size() && m_text[m_pos] != '>' && !isBlank(m_text[m_pos]))
                    ++m_pos;
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_depth = 0;
};

}

bool parse(TiXmlDocument& document, const std::string& text, std::string& error, int& line)
{
    // Bytes are read one by one: the program's texts are Latin-1, and the parser's UTF-8 stepping trusts lead
    // bytes to announce how many bytes follow, which lets a truncated sequence step past the end of the text.
    const char* start = text.c_str();
    if(text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start += 3;
    if(const std::size_t deep = DepthScan(start).firstTooDeep(); deep != DepthScan::npos) {
        error = "elements nested too deeply";
        line = 1 + static_cast<int>(std::count(start, start + deep, '\n'));
        return false;
    }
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
