#pragma once

#include <framework/util/stdext/demangle.h>
#include <framework/util/stdext/exception.h>

#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

namespace stdext {

// The error of every failed cast; its text names both types.
class cast_exception : public exception {
public:
    template <typename From, typename To> void update_what()
    {
        m_what = "failed to cast value of type '" + demangle_type<From>() + "' to type '" + demangle_type<To>() + "'";
    }
};

namespace detail {

// Decimal digits with an optional leading minus; the empty text and a lone minus read as 0.
bool from_text(const std::string& text, int& out);
// Decimal digits with an optional leading minus and at most one point, which is neither first nor last.
bool from_text(const std::string& text, float& out);
bool from_text(const std::string& text, double& out);
// Exactly "true" or "false".
bool from_text(const std::string& text, bool& out);

// Blanks before the first character are skipped and nothing may follow; the unsigned types also refuse a
// minus, which the stream read would otherwise wrap to a huge value.
bool rejects_minus(const std::string& text);

// Everything else goes through the type's stream extraction, which must use up the whole text.
template <typename T> bool from_text(const std::string& text, T& out)
{
    if constexpr(std::is_unsigned_v<T>) {
        if(rejects_minus(text))
            return false;
    }
    std::istringstream in(text);
    if constexpr(std::is_integral_v<T> && sizeof(T) == 1) {
        // The stream would read an 8-bit integer as a character, not as a number.
        long long wide = 0;
        if(!(in >> wide) || wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max())
            return false;
        out = static_cast<T>(wide);
    } else if(!(in >> out))
        return false;
    return in.peek() == std::char_traits<char>::eof();
}

}

// Converts in to out; returns false on failure, leaving out unspecified. Values go to text through their
// stream insertion (bool as "true"/"false"); text goes to values by the rules of detail::from_text.
template <typename From, typename To> bool cast(const From& in, To& out)
{
    if constexpr(std::is_same_v<To, std::string>) {
        if constexpr(std::is_same_v<From, bool>)
            out = in ? "true" : "false";
        else if constexpr(std::is_same_v<From, std::string>)
            out = in;
        else {
            std::ostringstream text;
            text << in;
            out = text.str();
        }
        return true;
    } else {
        static_assert(std::is_convertible_v<const From&, std::string>, "no conversion between these types");
        return detail::from_text(std::string(in), out);
    }
}

// Converts or throws cast_exception.
template <typename To, typename From> To safe_cast(const From& in)
{
    To out{};
    if(!cast(in, out)) {
        cast_exception error;
        error.template update_what<From, To>();
        throw error;
    }
    return out;
}

// Converts, or reports the failure on the standard error stream and returns def.
template <typename To, typename From> To unsafe_cast(const From& in, const To& def = To())
{
    try {
        return safe_cast<To, From>(in);
    } catch(const cast_exception& e) {
        std::cerr << "CAST ERROR: " << e.what() << std::endl;
        return def;
    }
}

template <typename T> std::string to_string(const T& value)
{
    return unsafe_cast<std::string, T>(value);
}

}
