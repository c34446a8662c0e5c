#pragma once

#include <cstdint>

// The constants of the appearance data file and the sprite file that the formats leave to us. The readers
// and the fixture writers of the tests use these, and nothing else may.
namespace AppearanceFormat {

// Appearance data file: each count word holds the category's highest id times its factor. Items and
// missiles share one factor.
constexpr std::uint32_t ItemCountFactor = 1;
constexpr std::uint32_t MissileCountFactor = ItemCountFactor;
constexpr std::uint32_t CreatureCountFactor = 3;
constexpr std::uint32_t EffectCountFactor = 7;
// No category has more slots than this: ids fit in 16 bits.
constexpr std::uint32_t MaxCategorySlots = 65536;
constexpr std::uint32_t HeaderSize = 110;
constexpr std::uint32_t NativeFormatVersion = 2;
// The attribute byte that ends a classic attribute list.
constexpr std::uint8_t AttributeListEnd = 157;

// Sprite file: count = countWord / SpriteCountFactor - SpriteCountOffset (unsigned 32-bit, read signed).
constexpr std::uint32_t SpriteCountFactor = 3;
constexpr std::uint32_t SpriteCountOffset = 7;
// A sprite's stored length is its run bytes times the factor of its id's parity.
constexpr std::uint16_t SpriteEvenLengthFactor = 2;
constexpr std::uint16_t SpriteOddLengthFactor = 3;
constexpr std::uint32_t SpriteOffsetTable = 40;
constexpr int SpriteSize = 32;
constexpr int SpritePixels = SpriteSize * SpriteSize;

}
