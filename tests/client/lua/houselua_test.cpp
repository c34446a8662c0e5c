/*
 * Drives towns, houses and map saving from one Lua script on a real Lua state, so the asserts
 * inside the script decide the result. The script makes town 4 and house 31 on a single tile,
 * writes a houses file and two map files, cleans the map and reads them back. Each step relies on
 * the state left by the one before. After both the houses file and the krbm map are loaded, house
 * 31 answers with its tile again.
 */
#include "client/world/mapfiletest.h"
#include "framework/lua/luachunk.h"

#include <client/client.h>

#include <framework/lua/luainterface.h>

namespace {

// Houses, towns and the map files as scripts reach them, on a real Lua state.
class HouseLuaTest : public MapFileTest {
protected:
    void SetUp() override
    {
        MapFileTest::SetUp();
        // The Lua state has to exist before the client can register its classes and globals in it.
        g_lua.init();
        g_client.registerLuaFunctions();
    }
    void TearDown() override
    {
        // Goes in the reverse order of SetUp, so the Lua state is closed before the base fixture
        // cleans up.
        g_lua.terminate();
        MapFileTest::TearDown();
    }
};

TEST_F(HouseLuaTest, ScriptsBuildHousesAndTownsAndSaveAndLoadMaps)
{
    // The raw string is broken wherever an item id has to be spliced in as text. Names are matched
    // with their case, so 'harbour' finds no town and 'Harbour' does. Calls that must raise an
    // error are wrapped in pcall: removing door 5 when the only door is already gone, and saving
    // into a folder that does not exist.
    runLuaChunk(R"(
        local town = Town.create()
        assert(town:getId() == 0 and town:getName() == '')
        assert(town:getTemplePos() == nil and town:getPos() == nil)
        town:setId(4)
        town:setName('Harbour')
        town:setTemplePos({x = 1010, y = 1011, z = 7})
        assert(town:getPos().y == 1011)
        g_towns.addTown(town)
        assert(g_towns.getTown(7) == nil and g_towns.getTownByName('harbour') == nil)
        assert(g_towns.getTownByName('Harbour'):getId() == 4 and #g_towns.getTowns() == 1)

        local house = House.create()
        house:setId(31)
        house:setName('Lighthouse')
        house:setTownId(4)
        house:setRent(120)
        house:setSize(6)
        house:setEntry({x = 1010, y = 1010, z = 7})
        local ground = Item.create()" +
                std::to_string(Ground) + R"()
        g_map.addThing(ground, {x = 1010, y = 1010, z = 7}, -1)
        local tile = g_map.getTile({x = 1010, y = 1010, z = 7})
        house:setTile(tile)
        assert(house:getTile({x = 1010, y = 1010, z = 7}) ~= nil)
        assert(tile:hasFlag(64))
        local door = Item.create()" +
                std::to_string(FixedItem) + R"()
        house:addDoor(door)
        house:removeDoor(door)
        assert(not pcall(house.removeDoorById, house, 5))
        g_houses.addHouse(house)
        assert(#g_houses.filterHouses(4) == 1 and g_houses.getHouseByName('Lighthouse'):getRent() == 120)
        g_houses.save('houses.xml')

        g_map.saveKrbm('world.krbm')
        g_map.saveKrcm('world.krcm')
        assert(not pcall(g_map.saveKrbm, 'no/such/folder/world.krbm'))
        g_map.clean()
        assert(g_houses.getHouse(31) == nil and #g_towns.getTowns() == 0)

        g_houses.load('houses.xml')
        assert(g_houses.getHouse(31):getSize() == 6)
        g_map.loadKrbm('world.krbm')
        assert(g_map.getTile({x = 1010, y = 1010, z = 7}):getGround():getId() == )" +
                std::to_string(Ground) + R"()
        assert(g_towns.getTown(4):getName() == 'Harbour')
        assert(g_houses.getHouse(31):getTile({x = 1010, y = 1010, z = 7}) ~= nil)
        g_map.clean()
        assert(g_map.loadKrcm('world.krcm'))
        assert(g_map.getTile({x = 1010, y = 1010, z = 7}) ~= nil)
        assert(g_map.loadKrcm('missing.krcm') == false)
        g_houses.removeHouse(31)
        g_houses.clear()
    )");
}

}
