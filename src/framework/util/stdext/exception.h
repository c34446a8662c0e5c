#pragma once

#include <exception>
#include <string>
#include <utility>

namespace stdext {

// The framework's general error: carries a message and is caught at the boundary that can report it
// (a Lua call turns it into a Lua error, a loader logs it).
class exception : public std::exception {
public:
    exception() = default;
    explicit exception(std::string message) : m_what(std::move(message)) {}

    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

[[noreturn]] inline void throw_exception(const std::string& message)
{
    throw exception(message);
}

}
