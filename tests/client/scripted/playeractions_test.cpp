/*
 * Checks that actions taken from Lua during a session reach the server as the right messages: a
 * table of actions runs against a scripted server, whose report must come back clean. After the
 * login a few tiles, creatures and a backpack are put straight into the global map and game and
 * handed to Lua as globals, so the world has to exist before the table runs. The last tests reuse
 * the fixture without a server and look at the state the game keeps.
 */
#include "../appearance/appearancefixtures.h"
#include "../tempdir.h"
#include "client/harness/catalogue.h"
#include "client/harness/gamesessiontest.h"
#include "client/harness/luarecorder.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/container.h>
#include <client/world/item.h>
#include <client/world/monster.h>
#include <client/world/npc.h>
#include <client/world/player.h>

#include <framework/core/resourcemanager.h>

namespace {

constexpr int GroundItem = 100;
constexpr int PlainItem = 104;
constexpr int Coins = 119;

// Items 100 to 119: 100 is ground, 119 stackable, the rest plain; one creature look.
std::string catalogue()
{
    // The size is 119 - 100 + 1 = 20, so the front entry is item 100 and the back entry item 119.
    // The 18 between stay empty and are the plain ones, so PlainItem has to lie between the two.
    std::vector<std::string> items(Coins - GroundItem + 1);
    items.front() = fixtures::Bytes().u8(0).u16(150).data;
    items.back() = fixtures::Bytes().u8(5).data;
    return Catalogue::items(items);
}

// The session of the scripted server with a small world beside the player; the table of actions runs against
// it from Lua.
class PlayerActionsTest : public GameSessionTest {
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        useCatalogue(m_dir, catalogue());
        g_app.validate();
        LuaRecorder::recordEvents(
            LuaRecorder::Names, "onAttackingCreatureChange onFollowingCreatureChange onCancelAttackAndFollow "
                                "onOpenNpcChat onFightModeChange onChaseModeChange onSafeFightChange bmTeleportSkill");
    }

    // The creature is on no map yet; the caller places it or hands it over.
    template <typename T> static stdext::shared_object_ptr<T> creature(uint32_t id, const std::string& name)
    {
        stdext::shared_object_ptr<T> result(new T);
        result->setId(id);
        result->setName(name);
        return result;
    }

    // Built straight into the world model: the map-description readers are not what is tested here.
    void buildWorld()
    {
        // Tiles x 100 to 104 get ground first. The item and the three creatures then go on 100 to
        // 103, one each, which leaves 104 with ground alone.
        for(int x = 100; x <= 104; ++x)
            g_map.addThing(Item::create(GroundItem), Position(x, 200, 7));
        const ItemPtr item = Item::create(PlainItem);
        g_map.addThing(item, Position(100, 200, 7));
        const auto monster = creature<Monster>(0x40000010, "Rat");
        const auto npc = creature<Npc>(0x80000020, "Trader");
        const auto other = creature<Player>(0x10000030, "Bob");
        g_map.addThing(monster, Position(101, 200, 7));
        g_map.addThing(npc, Position(102, 200, 7));
        g_map.addThing(other, Position(103, 200, 7));

        const ContainerPtr backpack(new Container(0, 20, "backpack", Item::create(PlainItem), false));
        const ItemPtr coins = Item::create(Coins);
        coins->setCount(25);
        backpack->onAddItems({Item::create(PlainItem), coins});
        g_game.addContainer(backpack);
        g_game.processVipStateChange(77, 1);

        setLuaGlobal("item", item);
        setLuaGlobal("monster", monster);
        setLuaGlobal("npc", npc);
        setLuaGlobal("other", other);
        setLuaGlobal("backpack", backpack);
        setLuaGlobal("coins", coins);
        setLuaGlobal("loose", Item::create(PlainItem));
    }

    // The test's own steps of the table.
    void runStep(const std::string& step)
    {
        // The first word picks the step and the rest are its arguments, as in "wait 200". A number
        // that is missing reads as 0.
        std::istringstream words(step);
        std::string name;
        words >> name;
        if(name == "gate") {
            std::string state;
            words >> state;
            if(state == "closed") {
                // The player is kept here because the game is about to lose its pointer. Any word
                // but closed puts this same player back, so a gate has to be closed before it is
                // opened; otherwise the game would be given a null player.
                m_player = g_game.getLocalPlayer();
                g_game.setLocalPlayer(nullptr);
            } else {
                g_game.setLocalPlayer(m_player);
            }
        } else if(name == "wait") {
            int millis = 0;
            words >> millis;
            runFor(millis);
        } else if(name == "attackCancel") {
            uint32_t sequence = 0;
            words >> sequence;
            g_game.processAttackCancel(sequence);
        } else if(name == "mapDescribed") {
            g_game.processMapRefreshed();
        } else if(name == "builders") {
            // The builders of walking and of the stream sessions, which scripts do not call directly.
            const ProtocolGamePtr protocol = g_game.getProtocolGame();
            protocol->sendAutoWalk({Krc::North, Krc::East, Krc::SouthWest, Krc::NorthWest, Krc::InvalidDirection});
            // Builders without arguments share one signature, so a list of member pointers can
            // call them, in the order listed. The two that take arguments are called separately,
            // before and after it.
            for(const auto builder :
                {&ProtocolGame::sendWalkNorth, &ProtocolGame::sendWalkEast, &ProtocolGame::sendWalkSouth,
                 &ProtocolGame::sendWalkWest, &ProtocolGame::sendWalkNorthEast, &ProtocolGame::sendWalkSouthEast,
                 &ProtocolGame::sendWalkSouthWest, &ProtocolGame::sendWalkNorthWest, &ProtocolGame::sendStop,
                 &ProtocolGame::sendTurnNorth, &ProtocolGame::sendTurnEast, &ProtocolGame::sendTurnSouth,
                 &ProtocolGame::sendTurnWest, &ProtocolGame::sendRequestMapRefresh,
                 &ProtocolGame::sendRequestMapRefreshClearKnown})
                (protocol.get()->*builder)();
            protocol->sendEquipItem(PlainItem, 300);
        } else {
            // An unknown step fails the test but does not stop the table, so the later steps still
            // run.
            ADD_FAILURE() << "unknown step " << step;
        }
    }

    TempDir m_dir;
    LocalPlayerPtr m_player;
};

TEST_F(PlayerActionsTest, EveryActionReachesTheServerAsItsMessage)
{
    // Declared before the server so that it is destroyed after it: the directory outlives the
    // server that was given a path in it.
    TempDir reportDir;
    ScriptedGameServer server("actions", reportDir.file("report.txt"));
    ASSERT_NE(server.port(), 0);
    g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", server.port(), "Knight", false, "", 0);
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();
    buildWorld();

    runTable(std::string(KORIN_CLIENT_TEST_DIR) + "/protocol/playeractions.txt",
             [this](const std::string& step) { runStep(step); });

    // The server answers the last expected message with a light change, then waits for the logout.
    ASSERT_TRUE(pumpUntil([] { return g_map.getLight().intensity == 7; })) << logText();
    g_game.safeLogout();
    // The server is finished only once the client has let go of its protocol, so that the logout
    // it waits for has taken place.
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));

    // The refused talk lines say why.
    EXPECT_TRUE(logged("message too large")) << logText();
    EXPECT_TRUE(logged("Unable to send a message in mode 9, protocol version 850 has no such mode")) << logText();
    EXPECT_TRUE(logged("Unable to send a message in mode 50")) << logText();
    EXPECT_TRUE(logged("ProtocolGame::sendMountStatus does not support the current protocol.")) << logText();
}

}

namespace {

using PlayerActionStateTest = PlayerActionsTest;

TEST_F(PlayerActionStateTest, ContainerIdsTakeTheLowestFreeOne)
{
    for(const int id : {0, 1, 3})
        g_game.addContainer(ContainerPtr(new Container(id, 8, "bag", Item::create(PlainItem), false)));
    // Ids 0, 1 and 3 are taken, so the gap at 2 is found before 4. Closing 1 opens a lower gap,
    // which then wins over 2.
    EXPECT_EQ(g_game.findEmptyContainerId(), 2);
    g_game.processCloseContainer(1);
    EXPECT_EQ(g_game.findEmptyContainerId(), 1);
}

TEST_F(PlayerActionStateTest, OwnCritterChangesAndDisappearanceReachLua)
{
    runLuaChunk(R"(
        g_game.onOwnCritterChange = function(new, old)
            events[#events + 1] = 'change ' .. new:getName() .. ' ' .. (old and old:getName() or 'nil')
        end
        g_game.onBattlemodeCreatureDisappear = function() events[#events + 1] = 'gone' end
    )");
    // No critter has been set at this point, yet the disappearance is still reported: it is the
    // first gone in the list below. Replacing one critter by another gives a single change with
    // both names and no gone in between.
    g_game.setOwnCritter(nullptr);
    const auto rat = creature<Monster>(5, "Rat");
    const auto wolf = creature<Monster>(6, "Wolf");
    g_game.setOwnCritter(rat);
    g_game.setOwnCritter(wolf);
    EXPECT_EQ(g_game.getOwnCritter().get(), wolf.get());
    g_game.setOwnCritter(nullptr);
    EXPECT_FALSE(g_game.hasOwnCritter());
    runLuaChunk("events_are('gone; change Rat nil; change Wolf Rat; gone')");
}

// Offline nothing can be sent: the request lapses, so the next session can ask again.
TEST_F(PlayerActionStateTest, RefreshRequestedOfflineLapses)
{
    runLuaChunk("g_game.requestRefreshMap()");
    EXPECT_TRUE(g_game.isMapRefreshPending());
    ASSERT_TRUE(pumpUntil([] { return !g_game.isMapRefreshPending(); }));
    // The second request is dropped by the reset itself, with no pumping in between.
    g_game.requestRefreshMap();
    g_game.resetGameStates();
    EXPECT_FALSE(g_game.isMapRefreshPending());
}

}
