#pragma once

#include "client/appearance/appearancefixtures.h"
#include "searchedfolder.h"

#include <client/appearance/thingtypemanager.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Loads into g_things a catalogue whose items, from 100 up, have the given attribute bytes, written to a temporary
// folder and read back through the resource manager. False when the catalogue does not load.
inline bool loadItemCatalogue(const std::vector<std::string>& attributes)
{
    const std::filesystem::path dir = makeSearchedFolder("items");
    if(dir.empty())
        return false;
    fixtures::DatFile file;
    file.highestItem = static_cast<std::uint32_t>(99 + attributes.size());
    for(const std::string& bytes : attributes) {
        fixtures::Entry entry;
        entry.attributes = bytes;
        file.entries.push_back(fixtures::classicEntry(entry));
    }
    std::ofstream(dir / "world.dat", std::ios::binary) << fixtures::datFile(file);
    g_things.init();
    const bool ok = g_things.loadDat("world.dat");
    std::filesystem::remove_all(dir);
    return ok;
}
