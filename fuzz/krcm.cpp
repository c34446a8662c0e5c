// Compact map file: any input is refused with a log line, keeping the tiles read before the fault, or loads;
// what was loaded is written again without loss: a save read back and saved gives the same bytes.
#include "mapcatalogue.h"

#include <client/world/map.h>

#include <cstdlib>

namespace {

const std::filesystem::path& root()
{
    static const std::filesystem::path folder = makeMapFolder("krcm");
    return folder;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(root() / "fuzz.krcm", std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
    g_map.clean();
    g_map.loadKrcm("fuzz.krcm");
    g_map.saveKrcm("first.krcm");
    g_map.clean();
    if(!g_map.loadKrcm("first.krcm"))
        std::abort();
    g_map.saveKrcm("second.krcm");
    if(readWhole(root() / "first.krcm") != readWhole(root() / "second.krcm"))
        std::abort();
    g_map.clean();
    return 0;
}
