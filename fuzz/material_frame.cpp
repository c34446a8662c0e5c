// The item corruption filter over pixels read from sprite files: the first bytes give the look (class, level,
// variant, tint, seed), the frame size and its pattern indices; the rest fills the frame's RGBA pixels, which
// sit in a buffer of exactly their size so that any write outside the frame is caught. Filtering twice from the
// same pixels gives the same bytes.
#include <client/effects/materialcorruption.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t Head = 12;
    if(size < Head)
        return 0;
    MaterialCorruption::Params params;
    params.materialClass = data[0] % 7;
    params.level = data[1] % 6;
    params.variant = data[2] % 17;
    params.tint = data[3];
    std::memcpy(&params.seed, data + 4, 4);
    const int w = 1 + data[8] % 72;
    const int h = 1 + data[9] % 72;
    const int patternX = data[10] % 4, patternY = data[11] % 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4), 0);
    std::memcpy(pixels.data(), data + Head, std::min(pixels.size(), size - Head));
    std::vector<std::uint8_t> again = pixels;

    int water = 0;
    const int share = MaterialCorruption::waterSharePermille(pixels.data(), w * 4, 0, 0, w, h, &water);
    if(share < 0 || share > 1000 || water < 0 || water > w * h)
        std::abort();
    const int writes =
        MaterialCorruption::applyFrame(pixels.data(), w * 4, 0, 0, w, h, params, patternX, patternY, 0, 100);
    if(writes < 0 ||
       MaterialCorruption::applyFrame(again.data(), w * 4, 0, 0, w, h, params, patternX, patternY, 0, 100) != writes ||
       again != pixels)
        std::abort();
    return 0;
}
