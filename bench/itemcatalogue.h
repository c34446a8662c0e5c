#pragma once

#include "client/appearance/appearancefixtures.h"

#include <client/appearance/thingtypemanager.h>
#include <framework/core/resourcemanager.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

// Loads into g_things a catalogue whose items, from 100 up, have the given attribute bytes, written to a temporary
// folder and read back through the resource manager. False when the catalogue does not load.
inline bool loadItemCatalogue(const std::vector<std::string>& attributes)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korin-bench-items-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    fixtures::DatFile file;
    file.highestItem = static_cast<std::uint32_t>(99 + attributes.size());
    for(const std::string& bytes : attributes) {
        fixtures::Entry entry;
        entry.attributes = bytes;
        file.entries.push_back(fixtures::classicEntry(entry));
    }
    std::ofstream(dir / "world.dat", std::ios::binary) << fixtures::datFile(file);
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    g_resources.init(program, {program}, "wynclient");
    g_resources.addSearchPath(dir.string() + "/", false);
    g_things.init();
    const bool ok = g_things.loadDat("world.dat");
    std::filesystem::remove_all(dir);
    return ok;
}
