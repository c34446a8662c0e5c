/*
 * Takes one Lua script through loading creature types, placing spawns from a file, building both
 * by hand, and saving and clearing them. The fixture adds a Lua state with the client's bindings
 * to the creature fixture. The script checks itself with assert, so a failed step surfaces as a
 * Lua error, and its steps build on each other, so their order matters.
 */
#include "client/world/creaturestest.h"
#include "framework/lua/luachunk.h"

#include <client/client.h>

#include <framework/lua/luainterface.h>

namespace {

// g_creatures, CreatureType and Spawn as scripts use them, on a real Lua state.
class CreaturesLuaTest : public CreaturesTest {
protected:
    void SetUp() override
    {
        CreaturesTest::SetUp();
        // The state must exist before the client's names can be registered in it.
        g_lua.init();
        g_client.registerLuaFunctions();
    }
    void TearDown() override
    {
        g_lua.terminate();
        CreaturesTest::TearDown();
    }
};

TEST_F(CreaturesLuaTest, ScriptsLoadTypesAndPlaceSpawns)
{
    write("rat.xml", creatureFile("monster", "Rat", R"(type="1" head="20")"));
    write("monsters.xml", indexFile({"rat"}));
    // The monster's x and y are offsets from the centre, so the rat stands at (11, 10, 7).
    write("spawns.xml", spawnsFile(R"(<spawn centerx="10" centery="10" centerz="7" radius="1">
                                        <monster name="rat" spawntime="60" direction="2" x="1" y="0" z="7"/></spawn>)"));
    // Lookup ignores case, and an unknown name gives a type with an empty name instead of nil. The
    // rat type takes its spawn time of 60 from the spawn file. A radius of -1 sets no limit, so
    // the den at x 20 accepts a creature at x 40. Adding a spawn at a centre already in use
    // returns the existing one with the new radius. Saving comes before clearing, so the file
    // still holds the spawns.
    runLuaChunk(R"(
        assert(not g_creatures.isLoaded())
        g_creatures.loadMonsters('monsters.xml')
        assert(g_creatures.isLoaded() and #g_creatures.getCreatures() == 1)
        local rat = g_creatures.getCreatureByName('RAT')
        assert(rat:getName() == 'rat' and rat:getOutfit().type == 1 and rat:getOutfit().head == 20)
        assert(g_creatures.getCreatureByLook(1) == rat)
        assert(g_creatures.getCreatureByName('dragon'):getName() == '')

        g_creatures.loadSpawns('spawns.xml')
        assert(g_creatures.isSpawnLoaded())
        local spawn = g_creatures.getSpawn({x = 10, y = 10, z = 7})
        assert(spawn:getRadius() == 1 and spawn:getCenterPos().x == 10)
        assert(rat:getSpawnTime() == 60)
        assert(g_map.getTile({x = 11, y = 10, z = 7}):getTopCreature():getName() == 'Rat')

        local wolf = CreatureType.create()
        wolf:setName('Grey wolf')
        wolf:setOutfit({type = 2})
        wolf:setSpawnTime(30)
        assert(wolf:getSpawnTime() == 30 and wolf:getOutfit().type == 2)
        local creature = wolf:cast()
        assert(creature:isCreature() and creature:getName() == 'Grey Wolf')

        local den = Spawn.create()
        den:setCenterPos({x = 20, y = 20, z = 7})
        den:setRadius(-1)
        assert(den:getRadius() == -1 and den:getCenterPos().y == 20)
        den:addCreature({x = 40, y = 20, z = 7}, wolf)
        assert(g_map.getTile({x = 40, y = 20, z = 7}):hasCreature())
        den:removeCreature({x = 40, y = 20, z = 7})
        local ok, message = pcall(den.addCreature, den, {x = 20, y = 20, z = 7}, nil)
        assert(not ok and message:find('empty creature type'), message)

        assert(g_creatures.addSpawn({x = 30, y = 30, z = 7}, 2) == g_creatures.addSpawn({x = 30, y = 30, z = 7}, 3))
        assert(g_creatures.getSpawn({x = 30, y = 30, z = 7}):getRadius() == 3)
        g_creatures.saveSpawns('spawns.xml')
        g_creatures.clearSpawns()
        assert(g_creatures.getSpawn({x = 10, y = 10, z = 7}) == nil)
        g_creatures.clear()
        assert(#g_creatures.getCreatures() == 0)

        ok, message = pcall(g_creatures.loadNpcs, 'npc')
        assert(not ok and message:find("NPCs folder 'npc' was not found."), message)
        ok, message = pcall(g_creatures.loadSingleCreature, 'spawns.xml')
        assert(not ok and message:find('invalid root tag name'), message)
    )");
    // The first file had just the centre at 10, so finding 30 proves that the spawn added by the
    // script was saved.
    EXPECT_NE(m_dir.read("spawns.xml").find("centerx=\"30\""), std::string::npos);
}

}
