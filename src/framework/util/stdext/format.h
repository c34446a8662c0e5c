#pragma once

#include <cstdio>
#include <string>
#include <type_traits>

namespace stdext {

namespace detail {

// What snprintf receives for one argument: text as its terminated characters, enumerations as their integer.
template <typename T> auto format_arg(const T& value)
{
    if constexpr(std::is_same_v<T, std::string>)
        return value.c_str();
    else if constexpr(std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(value);
    else
        return value;
}

}

// printf-style formatting into a std::string; "%s" takes both std::string and C strings. The buffer starts
// at 1024 characters and doubles until the text fits. An encoding error gives an empty string.
template <typename... Args> std::string format(const std::string& fmt, const Args&... args)
{
    std::string result(1024, '\0');
    while(true) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int needed = std::snprintf(result.data(), result.size(), fmt.c_str(), detail::format_arg(args)...);
#pragma GCC diagnostic pop
        if(needed < 0)
            return {};
        if(static_cast<std::size_t>(needed) < result.size()) {
            result.resize(needed);
            return result;
        }
        result.resize(result.size() * 2);
    }
}

}
