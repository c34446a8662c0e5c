// Aura file: any input is refused with an exception, keeping the definitions before it, or loads definitions
// whose cycles and offsets answer for every direction.
#include <client/appearance/auramanager.h>
#include <client/appearance/thingtypemanager.h>

#include "searchedfolder.h"

#include <framework/core/resourcemanager.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each input becomes auras.xml in a folder prepared once and is loaded into g_auras, which is not
// reset between inputs. A refused load is compared with the state sampled just before it; after an
// accepted one, the auras found under a few ids are cloned and queried. A broken expectation
// aborts, which the fuzzer reports as a crash.
const std::filesystem::path& root()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = makeSearchedFolder("auras");
        g_things.init();
        return path;
    }();
    return folder;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The temporary stream closes at the end of this statement, so the file is fully written
    // before load_file reads it.
    std::ofstream(root() / "auras.xml", std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
    const AuraPtr before = g_auras.get_aura_by_id(1);
    const bool loadedBefore = g_auras.isLoaded();
    try {
        g_auras.load_file("auras.xml", false);
    } catch(const std::exception&) {
        if(g_auras.isLoaded() != loadedBefore || g_auras.get_aura_by_id(1) != before)
            std::abort();
        return 0;
    }
    if(!g_auras.isLoaded())
        std::abort();
    for(std::int32_t id = -1; id < 4; ++id) {
        const AuraPtr aura = g_auras.get_aura_by_id(id);
        if(!aura)
            continue;
        const AuraPtr copy = aura->clone();
        copy->get_looktype();
        copy->get_color_order();
        // The sums are discarded: the calls only have to return for directions 0 to 5.
        for(std::uint8_t direction = 0; direction < 6; ++direction)
            for(std::int32_t looktype : {0, 1, 2, 200})
                static_cast<void>(copy->get_x_offset(looktype, direction) + copy->get_y_offset(looktype, direction));
    }
    return 0;
}
