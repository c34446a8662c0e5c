// Creature documents and monster indexes: any input is refused with an exception, keeping the types read
// before it, or adds types whose names are folded and found again by name and by look.
#include <client/appearance/thingtypemanager.h>
#include <client/world/creature.h>
#include <client/world/creaturemanager.h>

#include <framework/util/stdext/string.h>

#include "searchedfolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& root()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = makeSearchedFolder("creaturexml");
        g_things.init();
        std::ofstream(path / "rat.xml") << "<monster name=\"Rat\"><look type=\"21\" head=\"3\"/></monster>";
        std::ofstream(path / "guard.xml") << "<npc name=\"Guard\"><look typeex=\"1987\"/></npc>";
        return path;
    }();
    return folder;
}

// Every listed type is found again: by its name (the first of that name) and by its look.
void checkTypes()
{
    for(const CreatureTypePtr& type : g_creatures.getCreatures()) {
        std::string name = type->getName();
        std::string folded = name;
        stdext::tolower(folded);
        stdext::trim(folded);
        if(folded != name || g_creatures.getCreatureByName(name)->getName() != name)
            std::abort();
        const Outfit look = type->getOutfit();
        if(!g_creatures.isKnownType(g_creatures.getCreatureByLook(look.getId())))
            std::abort();
        type->cast();
    }
}

// Runs a load; a failure may only keep what was there and add nothing but whole types.
template <typename F> void load(F&& run)
{
    const std::size_t before = g_creatures.getCreatures().size();
    try {
        run();
    } catch(const std::exception&) {
    }
    if(g_creatures.getCreatures().size() < before)
        std::abort();
    checkTypes();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(root() / "monsters.xml", std::ios::binary) << text;
    g_creatures = CreatureManager();
    load([&] { g_creatures.loadCreatureBuffer(text); });
    if(g_creatures.getCreatures().size() > 1)
        std::abort();
    load([] { g_creatures.loadMonsters("monsters.xml"); });
    return 0;
}
