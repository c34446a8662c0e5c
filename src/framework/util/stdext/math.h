#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace stdext {

// The standard Adler-32 checksum (zlib); no bytes give 1.
uint32_t adler32(const uint8_t* buffer, std::size_t size);
// MD5 digest as 32 upper-case hexadecimal digits.
std::string md5_checksum(const uint8_t* buffer, std::size_t size);
// Halves away from zero.
double round(double value);

// Uniform over [min, max], both included; the bounds may come in either order. Each thread
// draws from its own generator, so any thread may call these.
int random_range(int min, int max);
float random_range(float min, float max);

}
