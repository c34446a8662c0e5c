// Items document: any input either changes the names, descriptions and categories of known item types or is
// refused with a log line; the item types stay at their own server ids.
#include "client/appearance/appearancefixtures.h"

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
        const std::filesystem::path path = makeSearchedFolder("itemsxml");
        std::vector<fixtures::ItemRecord> records;
        for(std::uint16_t id = 100; id < 110; ++id)
            records.push_back({1, id, id, "item", ""});
        std::ofstream(path / "items.krb", std::ios::binary) << fixtures::krbFile(records);
        g_things.init();
        return path;
    }();
    return folder;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(root() / "items.xml", std::ios::binary) << std::string(reinterpret_cast<const char*>(data), size);
    g_things.loadKrb("items.krb");
    g_things.loadXml("items.xml");
    const std::vector<ItemTypePtr> all = g_things.findItemTypesByString("");
    for(std::size_t serverId = 0; serverId < all.size(); ++serverId) {
        const ItemTypePtr& type = all[serverId];
        if(!type || (type != g_things.getNullItemType() && type->getServerId() != serverId))
            std::abort();
    }
    return 0;
}
