// Spawns file: any input is refused with a logged error, or loads spawns that, written and read again, give
// the same entries with the same values.
#include <client/appearance/thingtypemanager.h>
#include <client/world/creaturemanager.h>
#include <client/world/map.h>

#include <framework/core/eventdispatcher.h>

#include "searchedfolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

namespace {

// The manager with the monster index read and no spawns yet.
const CreatureManager& bestiary()
{
    static const CreatureManager loaded = [] {
        const std::filesystem::path path = makeSearchedFolder("spawnsxml");
        g_things.init();
        std::ofstream(path / "rat.xml") << "<monster name=\"Rat\"><look type=\"21\"/></monster>";
        std::ofstream(path / "wolf.xml") << "<monster name=\"Wolf\"><look type=\"27\"/></monster>";
        std::ofstream(path / "guard.xml") << "<npc name=\"Guard\"><look type=\"131\"/></npc>";
        std::ofstream(path / "monsters.xml")
            << "<monsters><m file=\"rat\"/><m file=\"wolf\"/><m file=\"guard\"/></monsters>";
        g_creatures.loadMonsters("monsters.xml");
        if(!g_creatures.isLoaded())
            std::abort();
        return g_creatures;
    }();
    return loaded;
}

// Every spawn by centre: its radius and its entries' type name, spawn time, direction and race by position.
using Spawns = std::map<Position, std::pair<int, std::map<Position, std::tuple<std::string, int, int, int>>>>;

Spawns spawns()
{
    Spawns all;
    for(const auto& [centre, spawn] : g_creatures.getSpawns()) {
        auto& [radius, entries] = all[centre];
        radius = spawn->getRadius();
        for(const auto& [position, entry] : spawn->getCreatures())
            entries[position] = {entry.type->getName(), entry.spawnTime, entry.direction, entry.race};
    }
    return all;
}

// Reads the file into a fresh world of the bestiary.
void read(const std::string& file)
{
    g_creatures = bestiary();
    g_map = Map();
    g_creatures.loadSpawns(file);
    // Creatures pushed off a full tile leave through the dispatcher, as they do between frames.
    g_dispatcher.poll();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = "spawns.xml";
    bestiary();
    std::ofstream(std::filesystem::path(g_resources.getRealDir("monsters.xml")) / file, std::ios::binary)
        << std::string(reinterpret_cast<const char*>(data), size);
    read(file);
    if(!g_creatures.isSpawnLoaded())
        return 0;
    const Spawns first = spawns();
    g_creatures.saveSpawns(file);
    read(file);
    if(!g_creatures.isSpawnLoaded() || spawns() != first)
        std::abort();
    return 0;
}
