#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// What the header of a compressed diff says, read without touching its sections.
struct PatchInfo {
    uint64_t newSize = 0;
    uint64_t oldSize = 0;
    std::string compressType;
    // How many of the four sections are compressed, that is how many decoders applying it opens.
    int compressedCount = 0;
};

// False when data does not start with a whole, well-formed header.
bool readPatchInfo(std::span<const uint8_t> patch, PatchInfo& info);
// The same on a file; throws PatchError when it cannot be read.
bool readPatchInfo(const std::filesystem::path& patchPath, PatchInfo& info);

// Largest new data a patch applied in memory may make unless the caller says otherwise: a few bytes of patch
// can describe gigabytes, and the result is held whole.
constexpr uint64_t DefaultMaxNewSize = uint64_t(4) << 30;

// Rebuilds the new data from oldData and a compressed diff. Returns false, leaving newData unspecified, for
// a patch that is corrupt, truncated, made for other old data, would make more than maxNewSize bytes, or
// is too big for the memory at hand.
bool applyPatch(std::span<const uint8_t> oldData, std::span<const uint8_t> patch, std::vector<uint8_t>& newData,
                uint64_t maxNewSize = DefaultMaxNewSize);

// The same on files, in bounded memory whatever their sizes: old is read by position through a cache of at
// most 64 MiB, the sections are decoded as they are used, and the new data is written front to back into
// newPath + ".part", renamed to newPath once the patch applied in full. error receives the reason of a
// failure.
bool applyPatchFile(const std::filesystem::path& oldPath, const std::filesystem::path& newPath,
                    const std::filesystem::path& patchPath, std::string& error);
