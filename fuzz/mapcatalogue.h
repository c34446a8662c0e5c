#pragma once

#include "client/appearance/appearancefixtures.h"
#include "searchedfolder.h"

#include <client/appearance/thingtypemanager.h>

#include <framework/core/resourcemanager.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// The shared set-up of the map file targets: a searched folder that is also the write directory, with a
// catalogue of items 100 to 119 and an item-type database (version 10.5) whose server ids are the client ids.
inline std::filesystem::path makeMapFolder(const std::string& target)
{
    const std::filesystem::path path = makeSearchedFolder(target);
    g_resources.setWriteDir_v2(path.string());
    std::ofstream(path / "items.dat", std::ios::binary)
        << fixtures::datFile(fixtures::generatedCatalogue(20, 1, 1, 1, false));
    std::vector<fixtures::ItemRecord> records;
    for(std::uint16_t id = 100; id < 120; ++id)
        records.push_back({0, id, id, "item", ""});
    std::ofstream(path / "items.krb", std::ios::binary) << fixtures::krbFile(records, 10, 5);
    g_things.init();
    g_things.loadDat("items.dat");
    g_things.loadKrb("items.krb");
    return path;
}

// The bytes of a file of the folder.
inline std::string readWhole(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
