/*
 * Splits value into seven-bit groups from the low end and emits them in reverse; without a tag,
 * 300 becomes 0x82 0x2C.
 */
#include "patchformat.h"

namespace patchformat {

void writeVarU(std::vector<uint8_t>& out, uint64_t value, unsigned tag, int tagBits)
{
    uint8_t low[10];
    int count = 0;
    // Splitting goes on until the rest fits beside the tag and the continuation bit.
    while(value >= (uint64_t(1) << (7 - tagBits))) {
        low[count++] = value & 0x7F;
        value >>= 7;
    }
    const uint8_t more = count > 0 ? uint8_t(1u << (7 - tagBits)) : 0;
    out.push_back(uint8_t(tagBits > 0 ? tag << (8 - tagBits) : 0) | uint8_t(value) | more);
    for(int i = count - 1; i >= 0; --i)
        out.push_back(low[i] | (i > 0 ? 0x80 : 0));
}

} // namespace patchformat
