// Houses file: any input is refused with a log line, keeping the houses read before the fault, or loads; the
// houses loaded are written and read back stably: from the first save on, a save read back and saved gives
// the same text, and ids stay unique.
#include "searchedfolder.h"

#include <client/world/housemanager.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace {

const std::filesystem::path& root()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = makeSearchedFolder("housesxml");
        g_resources.setWriteDir_v2(path.string());
        return path;
    }();
    return folder;
}

std::string readWhole(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(root() / "fuzz.xml", std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
    g_houses.clear();
    g_houses.load("fuzz.xml");
    std::set<std::uint32_t> ids;
    for(const HousePtr& house : g_houses.getHouseList())
        if(!ids.insert(house->getId()).second)
            std::abort();
    g_houses.save("first.xml");
    g_houses.clear();
    g_houses.load("first.xml");
    g_houses.save("second.xml");
    if(readWhole(root() / "first.xml") != readWhole(root() / "second.xml"))
        std::abort();
    g_houses.clear();
    return 0;
}
