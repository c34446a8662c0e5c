/*
 * Works on the map from scripts: laying tiles, finding paths and items, removing things, showing
 * effects and zones, and walking the local player. What a script adds stays in g_map after its
 * chunk has ended, so the C++ lines that follow read the same map and let time pass on it.
 */
#include "worldluatest.h"

#include <client/world/effect.h>

namespace {

using MapLuaTest = WorldLuaTest;

TEST_F(MapLuaTest, AScriptBuildsAMapAndFindsItsWay)
{
    // The floor of 5 by 3 squares is cut at x = 102 by blocking items on y = 100 and 101 and by
    // the wolf on y = 102. With 0 as its last argument findPath therefore answers 4, and with 10
    // it finds a route. A goal on another floor gives 2. The found items are keyed by position, so
    // they are counted with pairs.
    run(R"(
        g_map.setCentralPosition({x = 100, y = 100, z = 7})
        for x = 100, 104 do
            for y = 100, 102 do
                g_map.addThing(Item.create()" +
        std::to_string(GroundNeverHides) + R"(), {x = x, y = y, z = 7}, -1)
            end
        end
        g_map.addThing(Item.create()" +
        std::to_string(Blocking) + R"(), {x = 102, y = 100, z = 7}, -1)
        g_map.addThing(Item.create()" +
        std::to_string(Blocking) + R"(), {x = 102, y = 101, z = 7}, -1)
        local wolf = Creature.create()
        g_map.addThing(wolf, {x = 102, y = 102, z = 7}, -1)
        assert(g_map.getTile({x = 102, y = 102, z = 7}):hasCreature())
        assert(#g_map.getSpectators({x = 100, y = 100, z = 7}, false) == 1)

        local route, result = g_map.findPath({x = 100, y = 100, z = 7}, {x = 104, y = 100, z = 7}, 1000, 0)
        assert(result == 4, 'the creature closes the only gap: ' .. result)
        route, result = g_map.findPath({x = 100, y = 100, z = 7}, {x = 104, y = 100, z = 7}, 1000, 10)
        assert(result == 0 and #route > 0)
        assert(select(2, g_map.findPath({x = 100, y = 100, z = 7}, {x = 100, y = 100, z = 6}, 1000, 0)) == 2)

        local found = g_map.findItemsById()" +
        std::to_string(Blocking) + R"(, 5)
        local count = 0
        for position, item in pairs(found) do count = count + 1 end
        assert(count == 2)

        assert(g_map.removeThingByPos({x = 102, y = 100, z = 7}, 1))
        g_map.cleanTile({x = 104, y = 102, z = 7})
        assert(g_map.getTile({x = 104, y = 102, z = 7}) == nil)

        addColoredEffect({x = 100, y = 100, z = 7}, 1, 0)
        g_map.setShowZones(true)
        assert(g_map.showZone(65) and g_map.showZones())
        g_map.setShowZones(false)
    )");
    EXPECT_EQ(g_map.getTile({100, 100, 7})->getEffects().size(), 1u);
    // The effect is still on its tile before this and has ended after 75 ms.
    advance(75);
    EXPECT_TRUE(g_map.getTile({100, 100, 7})->getEffects().empty());
}

TEST_F(MapLuaTest, ScriptsWalkTheLocalPlayer)
{
    const LocalPlayerPtr player(new LocalPlayer);
    g_map.setCentralPosition({100, 100, 7});
    for(int x = 100; x <= 103; ++x)
        g_map.addThing(item(GroundNeverHides), {x, 100, 7});
    g_map.addThing(player, {100, 100, 7});
    setGlobal("p", player);
    advance(2000);
    // Sight ends 7 squares east of x = 100, so 107 is seen and 108 is not.
    run(R"(
        assert(p:hasSight({x = 107, y = 100, z = 7}) and not p:hasSight({x = 108, y = 100, z = 7}))
        assert(p:canWalk(1) and p:canWalk2(1))
        assert(p:autoWalk({x = 103, y = 100, z = 7}) and p:isAutoWalking())
        p:lockWalk(300)
        assert(not p:canWalk2(1))
        p:jump(10, 100)
    )");
    // The lock set after autoWalk stops new steps but leaves the route already handed over in
    // place.
    EXPECT_EQ(g_game.getAutoWalkRoute(), std::vector<Krc::Direction>(3, Krc::East));
}

}
