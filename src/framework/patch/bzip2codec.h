#pragma once

#include <cstdint>
#include <span>
#include <vector>

// One complete bzip2 stream of data at the given block size level (1..9); throws PatchError if libbz2 fails.
std::vector<uint8_t> bzip2Compress(std::span<const uint8_t> data, int level);

// Decodes one or more bzip2 streams placed back to back, which must yield exactly rawSize bytes and use up
// the input. Memory grows with the output actually produced, never with the claimed size alone.
bool bzip2Decompress(std::span<const uint8_t> data, uint64_t rawSize, std::vector<uint8_t>& out);
