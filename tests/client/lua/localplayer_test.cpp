/*
 * Exercises how the local player walks and which of its setters raise script callbacks: the walk
 * lock, the predicted step that waits for the server, auto-walk sent in parts and its retries. The
 * fixture lays a patch of ground, puts the player on it and gives the script a callback for each
 * event that adds a line of text to a list. A test then calls the player directly, moves time with
 * advance() and reads that list, or the route left in g_game. Time moves only by advance(), so
 * limits can be checked to the millisecond.
 */
#include "worldluatest.h"

#include <client/world/localplayer.h>

#include <framework/util/stdext/string.h>

namespace {

// A minimap that has seen every square as open ground of speed 100.
struct OpenMinimap : MinimapLink {
    // Updates from the map are ignored, so the answer stays the same for every square whatever the
    // test adds.
    void updateTile(const Position&, const TilePtr&) override {}
    void updateItemTile(const Position&, std::uint16_t) override {}
    // The field counts in tens: 10 here is the ground speed of 100.
    MinimapTile getTile(const Position&) const override { return {.flags = MinimapTile::Seen, .speed = 10}; }
};

// The local player standing at (100, 100, 7), the map's centre, on open ground of speed 100 as far as the
// aware window reaches, seen by the script as `p`, whose callbacks are written down in `calls`.
class LocalPlayerTest : public WorldLuaTest {
protected:
    void SetUp() override
    {
        WorldLuaTest::SetUp();
        g_map.setCentralPosition(start);
        // The patch reaches 8 squares west, 9 east, 6 north and 7 south of (100, 100), which makes
        // 18 by 14 tiles. Past x = 109 there is no tile at all, and the auto-walk tests depend on
        // that.
        for(int y = 94; y <= 107; ++y)
            for(int x = 92; x <= 109; ++x)
                g_map.addThing(item(GroundNeverHides), {x, y, 7});
        player = LocalPlayerPtr(new LocalPlayer);
        // The id is set before the player is handed to the map, which looks creatures up by id.
        player->setId(1);
        player->setSpeed(100);
        g_game.setLocalPlayer(player);
        g_map.addCreature(player);
        g_map.addThing(player, start);
        setGlobal("p", player);
        // Each callback writes its name and arguments as one line, such as 'onHealthChange 0 150
        // -1 -1'. Counting with select('#', ...) keeps nil arguments, which show up as 'nil'.
        // Tables are written out by content, and objects are cut down to the word 'userdata',
        // because their printed form would differ from run to run.
        run(R"(
            calls = {}
            local names = {'onCancelWalk', 'onAutoWalkFail', 'onLevelChange', 'onHealthChange', 'onSkillChange',
                           'onInventoryChange', 'onSoulChange', 'onSpellsChange', 'onPremiumChange'}
            for _, name in ipairs(names) do
                p[name] = function(self, ...)
                    local parts = {name}
                    for i = 1, select('#', ...) do
                        local v = select(i, ...)
                        if type(v) == 'table' then v = '{' .. table.concat(v, ',') .. '}' end
                        if type(v) == 'userdata' then v = 'userdata' end
                        table.insert(parts, tostring(v))
                    end
                    table.insert(calls, table.concat(parts, ' '))
                end
            end
        )");
    }
    void TearDown() override
    {
        // A test may have pointed this global at a minimap on its own stack, which is gone by now,
        // so the pointer is cleared before anything else here can use it.
        g_minimapLink = nullptr;
        // A predicted step the server never answered runs until it is stopped.
        player->stopWalk();
        player = nullptr;
        WorldLuaTest::TearDown();
    }

    // Returns the lines recorded since the last call and empties the list, so a second call shows
    // only newer callbacks. The lines travel as one text joined with '|', so a recorded argument
    // must not contain that character.
    std::vector<std::string> calls()
    {
        run("joined = table.concat(calls, '|') calls = {}");
        g_lua.getGlobal("joined");
        const std::string joined = g_lua.polymorphicPop<std::string>();
        return joined.empty() ? std::vector<std::string>() : stdext::split(joined, "|");
    }

    // Gives the square a route ends on. Comparing ends rather than steps leaves the path finder
    // free to choose between equally good ways.
    static Position follow(Position from, const std::vector<Krc::Direction>& route)
    {
        for(Krc::Direction direction : route)
            from = from.translatedToDirection(direction);
        return from;
    }

    static inline const Position start{100, 100, 7};
    LocalPlayerPtr player;
};

TEST_F(LocalPlayerTest, TheWalkLockOnlyGrows)
{
    player->lockWalk(1000);
    // The shorter lock must not pull the end of the first one forward: walking is still refused at
    // 999 ms and allowed at 1000 ms.
    player->lockWalk(100);
    advance(999);
    EXPECT_FALSE(player->canWalk2(Krc::North));
    advance(1);
    EXPECT_TRUE(player->canWalk2(Krc::North));
    player->lockWalk(50);
    // Lifts the fresh 50 ms lock at once, without time passing.
    player->unlockWalk();
    EXPECT_TRUE(player->canWalk(Krc::North));
}

TEST_F(LocalPlayerTest, ASecondPredictionWaitsForTheServer)
{
    // Ground of speed 100 at speed 100: a 1000 ms step.
    player->preWalk(Krc::East);
    // Comes while the first prediction is still unanswered, and must leave that step and its
    // direction as they are.
    player->preWalk(Krc::East);
    EXPECT_TRUE(player->isPreWalking());
    EXPECT_EQ(player->getDirection(), Krc::East);
    EXPECT_FALSE(player->canWalk(Krc::East));
    // More than twice the length of the step goes by, and here walking is still refused until
    // walk() brings the server's answer.
    advance(2100);
    EXPECT_FALSE(player->canWalk(Krc::East));

    // The server's confirmation keeps the running step; once it is over the next may start.
    player->walk(start, {101, 100, 7});
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->canWalk(Krc::East));
}

TEST_F(LocalPlayerTest, APredictionTimesOutWithoutAnAnswer)
{
    player->preWalk(Krc::South);
    for(int t = 0; t < 1000; t += 50)
        advance(50);
    // The step's time has passed, but a prediction ends only with the server's answer or its timeout.
    EXPECT_TRUE(player->isWalking());
    EXPECT_FALSE(player->canWalk(Krc::South));
    // Now 2000 ms have passed since the prediction without any call to walk(), and the next step
    // is allowed.
    advance(1000);
    EXPECT_TRUE(player->canWalk(Krc::South));
}

TEST_F(LocalPlayerTest, TheServerMovingElsewhereRestartsTheStep)
{
    player->preWalk(Krc::East);
    advance(500);
    // Half of the 1000 ms step is over. The server then names the square to the south instead of
    // the east; had the old step simply gone on, the elapsed time could not be smaller afterwards.
    const int kept = static_cast<int>(player->getWalkTicksElapsed());
    player->walk(start, {100, 101, 7});
    EXPECT_EQ(player->getDirection(), Krc::South);
    EXPECT_LT(player->getWalkTicksElapsed(), kept);
    EXPECT_TRUE(player->isServerWalking() == false);
}

TEST_F(LocalPlayerTest, DeathStopsThePredictedStepAndLocksWalking)
{
    player->preWalk(Krc::North);
    // Health 0 ends the running step at once and sets a lock that is over 250 ms later.
    player->setHealth(0, 150);
    EXPECT_FALSE(player->isWalking());
    EXPECT_FALSE(player->canWalk2(Krc::North));
    advance(250);
    EXPECT_TRUE(player->canWalk2(Krc::North));
    // The last two numbers are the values before the change, and they are -1 until health is first
    // set.
    EXPECT_EQ(calls(), std::vector<std::string>{"onHealthChange 0 150 -1 -1"});
}

TEST_F(LocalPlayerTest, SettersRaiseOnlyOnChange)
{
    player->setLevel(10, 50);
    player->setLevel(10, 50);
    // Only the percentage differs from the call before, and that is enough to raise the callback
    // again.
    player->setLevel(10, 51);
    player->setSoul(100);
    player->setSoul(std::nan(""));
    // NaN is unequal to itself, so a repeated NaN still counts as a change and is reported as 'nan
    // nan'.
    player->setSoul(std::nan(""));
    player->setSkill(Krc::Sword, 20, 3);
    // Skill 7 is out of range, as is slot 16 below: each is logged and raises no callback.
    player->setSkill(static_cast<Krc::Skill>(7), 1, 1);
    const ItemPtr helmet = item(Common);
    player->setInventoryItem(static_cast<Krc::InventorySlot>(1), helmet);
    player->setInventoryItem(static_cast<Krc::InventorySlot>(16), helmet);
    player->setSpells({3, 4});
    player->setSpells({3, 4});
    // Premium starts out false, so this call changes nothing and only the next one is reported.
    player->setPremium(false);
    player->setPremium(true);
    EXPECT_EQ(calls(), (std::vector<std::string>{"onLevelChange 10 50 -1 -1", "onLevelChange 10 51 10 50",
                                                 "onSoulChange 100 -1", "onSoulChange nan 100", "onSoulChange nan nan",
                                                 "onSkillChange 2 20 3 -1 -1", "onInventoryChange 1 userdata nil",
                                                 "onSpellsChange {3,4} {}", "onPremiumChange true"}));
    EXPECT_TRUE(logged("invalid skill"));
    EXPECT_TRUE(logged("invalid slot"));
    // Scripts read out-of-range skills and slots safely.
    run("assert(p:getSkillLevel(7) == -1 and p:getSkillLevel(-1) == -1 and p:getInventoryItem(16) == nil)");
}

TEST_F(LocalPlayerTest, AutoWalkToTheOwnSquareSendsNothing)
{
    // Being there already counts as success, though no walk is started.
    EXPECT_TRUE(player->autoWalk(start));
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_TRUE(g_game.getAutoWalkRoute().empty());
}

TEST_F(LocalPlayerTest, AutoWalkSendsAtMost127StepsAndContinuesOnArrival)
{
    OpenMinimap minimap;
    g_minimapLink = &minimap;
    // The goal is 200 squares away and the laid ground ends at x = 109, so the rest of the way can
    // only come from the linked minimap.
    const Position destination(300, 100, 7);
    ASSERT_TRUE(player->autoWalk(destination));
    EXPECT_TRUE(player->isAutoWalking());
    const std::vector<Krc::Direction> first = g_game.getAutoWalkRoute();
    // 127 steps lead from x = 100 to x = 227, which leaves 73 for the second part.
    ASSERT_EQ(first.size(), 127u);
    EXPECT_EQ(follow(start, first), Position(227, 100, 7));

    // Arriving where the route ends asks for the next part; arriving at the destination ends the walk.
    player->setPosition({227, 100, 7});
    EXPECT_EQ(follow(Position(227, 100, 7), g_game.getAutoWalkRoute()), destination);
    player->setPosition(destination);
    EXPECT_FALSE(player->isAutoWalking());
}

TEST_F(LocalPlayerTest, ASecondSearchThroughUnseenGroundStopsAtTheEdgeOfSight)
{
    // The goal lies beyond the laid ground and this test links no minimap, yet autoWalk succeeds
    // with a route that covers only part of the way.
    const Position destination(130, 100, 7);
    ASSERT_TRUE(player->autoWalk(destination));
    const auto& route = g_game.getAutoWalkRoute();
    // Squares up to 7 east are in sight (|dx| < 8).
    EXPECT_EQ(follow(start, route), Position(107, 100, 7));
}

TEST_F(LocalPlayerTest, AFailedSearchIsReportedAndEndsTheWalk)
{
    g_map.addThing(item(Blocking), {105, 100, 7});
    EXPECT_FALSE(player->autoWalk({105, 100, 7}));
    EXPECT_FALSE(player->isAutoWalking());
    // The callback gets 4, the same number findPath returns in the map script test when the way is
    // closed.
    EXPECT_EQ(calls(), std::vector<std::string>{"onAutoWalkFail 4"});
}

TEST_F(LocalPlayerTest, ACancelledAutoWalkRetriesHalfASecondLater)
{
    ASSERT_TRUE(player->autoWalk({105, 100, 7}));
    // Cancelling drops the route and turns the player to the given direction, West, which reaches
    // the script as 3. The goal itself is kept for a retry 500 ms later.
    player->cancelWalk(Krc::West);
    EXPECT_TRUE(g_game.getAutoWalkRoute().empty());
    EXPECT_EQ(player->getDirection(), Krc::West);
    EXPECT_EQ(calls(), std::vector<std::string>{"onCancelWalk 3"});
    advance(499);
    EXPECT_TRUE(g_game.getAutoWalkRoute().empty());
    advance(1);
    EXPECT_EQ(follow(start, g_game.getAutoWalkRoute()), Position(105, 100, 7));

    // Stopping drops the pending retry.
    player->cancelWalk();
    player->stopAutoWalk();
    // 600 ms is past the moment at which the retry would have been sent.
    advance(600);
    EXPECT_TRUE(g_game.getAutoWalkRoute().empty());
}

TEST_F(LocalPlayerTest, InBattleModeScriptsWalk)
{
    // Replaces g_game in the script only; the C++ object read below is another thing and stays as
    // it was.
    run("g_game = {bmWalk = function(x, y, z) asked = x .. ',' .. y .. ',' .. z end}");
    player->setBattleMode(true);
    // The goal is passed to bmWalk as three numbers, and the false answer means that no route was
    // sent from here.
    EXPECT_FALSE(player->autoWalk({105, 100, 7}));
    run("assert(asked == '105,100,7')");
    EXPECT_TRUE(g_game.getAutoWalkRoute().empty());
}

}
