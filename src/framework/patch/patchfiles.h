#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// Whole-file helpers of the patch functions; both throw PatchError (std::bad_alloc when memory runs out).
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path);
// Writes through a temporary file beside path and renames it, so no partial file is left behind.
void writeWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& data);
