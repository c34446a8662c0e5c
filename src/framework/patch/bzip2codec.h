#pragma once

#include <cstdint>
#include <span>
#include <vector>

// One complete bzip2 stream of data at the given block size level (1..9); throws PatchError if libbz2 fails.
std::vector<uint8_t> bzip2Compress(std::span<const uint8_t> data, int level);
