/*
 * Turns text into numbers and booleans, reporting bad text by returning false. The numeric
 * overloads first check the whole text with isDecimal and only then convert it, so out is written
 * only on success.
 */
#include <framework/util/stdext/cast.h>

#include <cctype>
#include <cstdlib>

namespace stdext::detail {

namespace {

bool isDecimal(const std::string& text, bool allowPoint)
{
    bool seenPoint = false;
    for(std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if(c == '-' && i == 0)
            continue;
        // "1.5" passes while ".5", "5." and "1.2.3" fail; "-.5" passes because its point is at
        // index 1.
        if(c == '.' && allowPoint && !seenPoint && i != 0 && i + 1 != text.size()) {
            seenPoint = true;
            continue;
        }
        if(c < '0' || c > '9')
            return false;
    }
    return true;
}

}

bool from_text(const std::string& text, int& out)
{
    // The check must come first: atol stops at the first foreign character and would read "12ab"
    // as 12.
    if(!isDecimal(text, false))
        return false;
    out = static_cast<int>(std::atol(text.c_str()));
    return true;
}

bool from_text(const std::string& text, float& out)
{
    if(!isDecimal(text, true))
        return false;
    out = static_cast<float>(std::atof(text.c_str()));
    return true;
}

bool from_text(const std::string& text, double& out)
{
    if(!isDecimal(text, true))
        return false;
    out = std::atof(text.c_str());
    return true;
}

bool from_text(const std::string& text, bool& out)
{
    if(text == "true")
        out = true;
    else if(text == "false")
        out = false;
    else
        return false;
    return true;
}

bool rejects_minus(const std::string& text)
{
    for(const char c : text) {
        // The cast matters because isspace is undefined for negative char values.
        if(!std::isspace(static_cast<unsigned char>(c)))
            return c == '-';
    }
    return false;
}

}
