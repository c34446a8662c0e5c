#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Byte layout shared by the patch reader and writer.
namespace patchformat {

// Magic text at the start of every patch, including its '&' separator.
constexpr std::string_view Magic = "HDIFF13&";
// Compression type name written by our writer.
constexpr std::string_view Bzip2Name = "bz2";
constexpr std::size_t MaxTypeNameLength = 259;
// Sections in file order.
enum Section { Covers, RleCtrl, RleCode, NewData, SectionCount };
// Kinds of run in the delta stream, carried in the two tag bits of each control entry.
enum RunKind : unsigned { ZeroRun = 0, FFRun = 1, ByteRun = 2, LiteralRun = 3 };

// Appends value as a big-endian group-of-seven integer; the first byte also carries tagBits (0..2) bits of tag.
void writeVarU(std::vector<uint8_t>& out, uint64_t value, unsigned tag = 0, int tagBits = 0);

} // namespace patchformat
