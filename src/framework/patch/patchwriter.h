#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Makes a compressed diff that turns oldData into newData, its sections compressed with bzip2 at level 9.
// Throws PatchError when it cannot (old data of 2 GiB or more, a failing compressor).
std::vector<uint8_t> createPatch(std::span<const uint8_t> oldData, std::span<const uint8_t> newData);

// The same on files. Throws PatchError; a failed call leaves no patch file behind.
void createPatchFile(const std::filesystem::path& oldPath, const std::filesystem::path& newPath,
                     const std::filesystem::path& patchPath);
