#pragma once

#include <cstdint>
#include <string>

// Field writers for the Lua table on top of the stack and readers for the table at an index, shared by the value
// casts of the game's records. Readers leave the stack as it was; a missing or non-numeric field reads as 0, a
// missing text as empty.
namespace luafields {

void setInteger(const char* key, int value);
// Unsigned 32-bit fields cross as numbers: a Lua integer would turn those above 2^31 negative.
void setUnsigned(const char* key, std::uint32_t value);
void setNumber(const char* key, double value);
void setText(const char* key, const std::string& value);

int readInteger(int index, const char* key);
double readNumber(int index, const char* key);
std::string readText(int index, const char* key);
// Truncates toward zero; numbers outside the unsigned 64-bit range (NaN included) are clamped.
std::uint64_t toUnsigned64(double value);
// As toUnsigned64 of the field, clamped to 32 bits.
std::uint32_t readUnsigned(int index, const char* key);

}
