#pragma once

#include <stdexcept>
#include <string>

// Thrown when an executable's headers or resources are truncated or contradict each other.
class PeFormatError : public std::runtime_error {
public:
    explicit PeFormatError(const std::string& what) : std::runtime_error(what) {}
};
