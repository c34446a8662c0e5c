// Colour texts as the recolour code reads them: the first byte picks the fallback's low byte, the rest is
// the text. The answer is the fallback or a 24-bit colour, and reads back from its own printed form.
#include <client/effects/creaturerecolor.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if(size == 0)
        return 0;
    const std::uint32_t fallback = 0xFF000000u | data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::uint32_t color = CreatureRecolor::parseHexColor(text, fallback);
    if(color == fallback)
        return 0;
    if(color > 0xFFFFFF || CreatureRecolor::parseHexColor(CreatureRecolor::colorToHex(color), fallback) != color)
        std::abort();
    return 0;
}
