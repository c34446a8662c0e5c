// The creature recolour payload (0x179C) on a map with creature 1 and outfits 1 to 3. Bit 0 of the first
// byte starts a corruption session, the rest is the payload. A refused payload leaves the creature's recolour
// as it was; an accepted one attaches a state whose fields are in their ranges.
#include "client/appearance/appearancefixtures.h"
#include "searchedfolder.h"

#include <client/appearance/thingtypemanager.h>
#include <client/effectsruntime/creaturerecolorruntime.h>
#include <client/world/creature.h>
#include <client/world/map.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

CreaturePtr setUp()
{
    const std::filesystem::path folder = makeSearchedFolder("creaturerecolor");
    std::ofstream(folder / "outfits.dat", std::ios::binary)
        << fixtures::datFile(fixtures::generatedCatalogue(1, 3, 1, 1, false));
    g_things.init();
    if(!g_things.loadDat("outfits.dat"))
        std::abort();
    CreaturePtr creature(new Creature);
    creature->setId(1);
    g_map.addCreature(creature);
    return creature;
}

bool inRange(const CreatureRecolorState& state)
{
    if(state.isPalette())
        return state.looktype <= 3 && state.pairs.size() % 12 == 0 && state.pairs.size() <= 12 * 2048 &&
               !state.palette.empty() && state.palette.size() <= 2048;
    return state.isRamp() && state.filter.size() == 30 && state.coverage <= 100 && state.pairs.empty();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CreaturePtr creature = setUp();
    if(size == 0)
        return 0;
    g_map.setCorruptionEnabled((data[0] & 1) != 0);
    const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto before = creature->getRecolor();
    if(!g_creatureRecolor.receive(&g_map, payload)) {
        if(creature->getRecolor() != before)
            std::abort();
        return 0;
    }
    if(const auto state = creature->getRecolor(); state && !inRange(*state))
        std::abort();
    return 0;
}
