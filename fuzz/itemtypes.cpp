// Item-type database: any input is refused with a log line, keeping the tables before it, or loads tables in
// which every item type sits at its own server id.
#include <client/appearance/thingtypemanager.h>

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
        const std::filesystem::path path = makeSearchedFolder("itemtypes");
        g_things.init();
        return path;
    }();
    return folder;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(root() / "fuzz.krb", std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
    g_things.loadKrb("fuzz.krb");
    // Every slot in server-id order: the null item type or a type of that very server id.
    const std::vector<ItemTypePtr> all = g_things.findItemTypesByString("");
    for(std::size_t serverId = 0; serverId < all.size(); ++serverId) {
        const ItemTypePtr& type = all[serverId];
        if(!type || (type != g_things.getNullItemType() && type->getServerId() != serverId))
            std::abort();
        if(type->getClientId() != 0 && !g_things.findItemTypeByClientId(type->getClientId()))
            std::abort();
    }
    return 0;
}
