// Patch reader: any input is refused or applies to exactly the size its header states, without reading or
// writing outside its buffers; whatever applies survives a round trip through the writer.
#include <framework/patch/patchreader.h>
#include <framework/patch/patchwriter.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

// Keeps the writer's round trip quick and memory small.
constexpr uint64_t MaxNewSize = 1 << 20;

// The first two bytes (little-endian) give the old data's length in their low 15 bits and, in the top bit,
// whether to run the slower writer round trip too; the old data follows, then the patch.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if(size < 2)
        return 0;
    const std::span<const uint8_t> input(data + 2, size - 2);
    const std::size_t oldSize = std::min<std::size_t>(data[0] | (data[1] & 0x7F) << 8, input.size());
    const std::span<const uint8_t> old = input.first(oldSize);
    const std::span<const uint8_t> patch = input.subspan(oldSize);

    std::vector<uint8_t> fresh;
    PatchInfo info;
    const bool hasHeader = readPatchInfo(patch, info);
    if(!applyPatch(old, patch, fresh, MaxNewSize))
        return 0;
    if(!hasHeader || fresh.size() != info.newSize || info.oldSize != old.size())
        std::abort();
    if(!(data[1] & 0x80))
        return 0;
    std::vector<uint8_t> again;
    if(!applyPatch(old, createPatch(old, fresh), again) || again != fresh)
        std::abort();
    return 0;
}
