/*
 * Converts text to and from its quoted one-line form. The emitter asks needsQuotes whether a value
 * can stand bare and calls quote if not; unquote undoes this when the value is read as a string.
 * Each escape that quote writes is one that unquote resolves, so a round trip through both gives
 * the same text.
 */
#include <framework/document/krmltext.h>

namespace krmltext {

namespace {

// The white space a line loses when it is trimmed.
bool isTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What a backslash followed by c stands for; '\0' when the pair is no escape and stays as written.
char unescaped(char c)
{
    switch(c) {
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case '\\':
    case '"':
    case '\'':
        return c;
    default:
        return '\0';
    }
}

}

std::string unquote(const std::string& raw)
{
    if(raw.empty() || raw.front() != '"' || raw.back() != '"')
        return raw;
    // A lone double quote is both front and back and reads as empty text; the check keeps size() -
    // 2 from wrapping around.
    const std::string inner = raw.size() < 2 ? std::string() : raw.substr(1, raw.size() - 2);
    std::string text;
    text.reserve(inner.size());
    for(std::size_t i = 0; i < inner.size(); ++i) {
        const char next = i + 1 < inner.size() ? unescaped(inner[i + 1]) : '\0';
        if(inner[i] == '\\' && next != '\0') {
            text += next;
            // Skips the escaped character too, so two backslashes and an n give a backslash and an
            // n, not a line feed.
            ++i;
        } else
            text += inner[i];
    }
    return text;
}

bool needsQuotes(const std::string& text)
{
    // Empty text is emitted as no value at all, which reads back as empty.
    if(text.empty())
        return false;
    return isTrimmed(text.front()) || isTrimmed(text.back()) || text == "~" || text.front() == '[' ||
           text.front() == '|' || text.find_first_of("\"\\") != std::string::npos;
}

std::string quote(const std::string& text)
{
    std::string quoted = "\"";
    for(const char c : text) {
        switch(c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

}
