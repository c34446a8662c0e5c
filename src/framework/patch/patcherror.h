#pragma once

#include <stdexcept>
#include <string>

// Thrown when a patch cannot be made or its files cannot be read or written.
class PatchError : public std::runtime_error {
public:
    explicit PatchError(const std::string& what) : std::runtime_error(what) {}
};
