// Sprite-corrections file: any input is refused with an exception, keeping the corrections before it, or loads
// corrections that answer for every looktype and direction, forcing only looktypes of 1 and more.
#include <client/appearance/spritecorrectionmanager.h>

#include "searchedfolder.h"

#include <framework/core/resourcemanager.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& root()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = makeSearchedFolder("spritecorrections");
        return path;
    }();
    return folder;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(root() / "corrections.xml", std::ios::binary)
        << std::string(reinterpret_cast<const char*>(data), size);
    const TPoint<signed char> before = g_spriteCorrections.get_offset(1, 2);
    const bool loadedBefore = g_spriteCorrections.is_loaded();
    try {
        g_spriteCorrections.load_file("corrections.xml", false);
    } catch(const std::exception&) {
        if(g_spriteCorrections.is_loaded() != loadedBefore || !(g_spriteCorrections.get_offset(1, 2) == before))
            std::abort();
        return 0;
    }
    if(!g_spriteCorrections.is_loaded() || g_spriteCorrections.is_forced(0) || g_spriteCorrections.is_forced(-1))
        std::abort();
    for(std::int32_t looktype = -1; looktype < 4; ++looktype)
        for(std::uint8_t direction = 0; direction < 6; ++direction)
            g_spriteCorrections.get_offset(looktype, direction);
    return 0;
}
