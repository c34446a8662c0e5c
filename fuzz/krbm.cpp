// Binary map file: any input is refused with a log line, keeping what was read before the fault, or loads;
// whatever was loaded is written again without loss: from the second save on, a save read back and saved
// gives the same bytes.
#include "mapcatalogue.h"

#include <client/world/map.h>

#include <cstdlib>

namespace {

const std::filesystem::path& root()
{
    static const std::filesystem::path folder = makeMapFolder("krbm");
    return folder;
}

void saveAndReload(const std::string& file)
{
    g_map.saveKrbm(file);
    g_map.clean();
    g_map.loadKrbm(file);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(root() / "fuzz.krbm", std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
    g_map.clean();
    g_map.loadKrbm("fuzz.krbm");
    saveAndReload("first.krbm");
    saveAndReload("second.krbm");
    g_map.saveKrbm("third.krbm");
    if(readWhole(root() / "second.krbm") != readWhole(root() / "third.krbm"))
        std::abort();
    g_map.clean();
    return 0;
}
