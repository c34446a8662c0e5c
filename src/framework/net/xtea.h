#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// XTEA with 32 cycles over 8-byte blocks, each block on its own (no chaining), in place. A block is two
// little-endian 32-bit words. A trailing part shorter than a block is left as it is.
namespace xtea {

using Key = std::array<uint32_t, 4>;

void encrypt(uint8_t* data, std::size_t size, const Key& key);
void decrypt(uint8_t* data, std::size_t size, const Key& key);

}
