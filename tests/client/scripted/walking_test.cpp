#include "../appearance/appearancefixtures.h"
#include "../tempdir.h"
#include "client/harness/catalogue.h"
#include "client/harness/gamesessiontest.h"
#include "client/harness/luarecorder.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/item.h>
#include <client/world/tile.h>

#include <framework/core/resourcemanager.h>

namespace {

constexpr int GroundItem = 100;
constexpr int WallItem = 101;
constexpr int ElevatedItem = 102;

// Ground of speed 150, a wall and an elevated thing; one creature look.
std::string catalogue()
{
    return Catalogue::items(
        {fixtures::Bytes().u8(0).u16(150).data, fixtures::Bytes().u8(12).data, fixtures::Bytes().u8(25).u16(8).data});
}

// The session of the scripted server with the world of walking.txt around the local player.
template <typename Session> class WalkingWorld : public Session {
protected:
    void SetUp() override
    {
        Session::SetUp();
        this->useCatalogue(m_dir, catalogue());
        g_app.validate();
        LuaRecorder::recordEvents(LuaRecorder::Lists, "onWalk onForceWalk onAutoWalk bmSingleStep bmTurn");
        runLuaChunk(R"(
            function steps(count, dir)
                local t = {}
                for i = 1, count do t[i] = dir end
                return t
            end
        )");
    }

    void TearDown() override
    {
        if(const LocalPlayerPtr player = g_game.getLocalPlayer())
            player->stopWalk();
        Session::TearDown();
    }

    static void place(const Position& pos, std::initializer_list<int> items)
    {
        for(const int id : items)
            g_map.addThing(Item::create(id), pos);
    }

    // Built straight into the world model: the map-description readers are not what is tested here.
    static void buildWorld()
    {
        const Position start(100, 100, 7);
        g_map.setCentralPosition(start);
        place(start, {GroundItem, ElevatedItem, ElevatedItem, ElevatedItem});
        place({101, 100, 7}, {GroundItem});
        place({99, 100, 7}, {GroundItem, WallItem});
        place({100, 101, 7}, {GroundItem, WallItem});
        place({101, 101, 7}, {GroundItem, WallItem});
        g_map.createTile({101, 99, 7});
        place({101, 101, 8}, {GroundItem, ElevatedItem, ElevatedItem, ElevatedItem});
        place({100, 101, 6}, {GroundItem});
        const LocalPlayerPtr player = g_game.getLocalPlayer();
        player->setSpeed(750);
        g_map.addCreature(player);
        g_map.addThing(player, start);
        setLuaGlobal("p", player);
    }

    TempDir m_dir;
};

// The table of walking.txt driven from Lua.
class WalkingTest : public WalkingWorld<GameSessionTest> {
protected:
    void runTable()
    {
        GameSessionTest::runTable(std::string(KORIN_CLIENT_TEST_DIR) + "/protocol/walking.txt",
                                  [](const std::string& step) {
                                      std::istringstream words(step);
                                      std::string name;
                                      int millis = 0;
                                      words >> name >> millis;
                                      ASSERT_EQ(name, "wait");
                                      runFor(millis);
                                  });
    }
};

TEST_F(WalkingTest, StepsTurnsAndPathsReachTheServerAndItsCancelPutsThePlayerBack)
{
    TempDir reportDir;
    ScriptedGameServer server("walking", reportDir.file("report.txt"));
    ASSERT_NE(server.port(), 0);
    g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", server.port(), "Knight", false, "", 0);
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline() && g_game.getLocalPlayer(); })) << logText();
    buildWorld();
    ASSERT_EQ(g_game.getLocalPlayer()->getStepDuration(), 200);

    runTable();

    ASSERT_TRUE(pumpUntil([] { return g_map.getLight().intensity == 7; })) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    EXPECT_TRUE(logged("Auto walk path too great, the maximum number of directions is 127")) << logText();
}

class TimedWalkingTest : public WalkingWorld<InjectedClockTest> {
protected:
    // Logs in to the scenario's server and builds the world round the player.
    void enterWorld(const ScriptedGameServer& server)
    {
        ASSERT_NE(server.port(), 0);
        loginTo(server.port());
        ASSERT_TRUE(pump([] { return g_game.isOnline() && g_game.getLocalPlayer(); })) << logText();
        buildWorld();
    }

    // The server's last light, then the logout; the server's report must be clean.
    void leaveWorld(ScriptedGameServer& server)
    {
        ASSERT_TRUE(pump([] { return g_map.getLight().intensity == 7; })) << logText();
        g_game.safeLogout();
        ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
        EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    }
};

// Steps take 200 ms and the ping is unknown (-1).
TEST_F(TimedWalkingTest, DashWaitsForTheStepLessThePingAndAStepInAnotherDirectionIsRetried)
{
    ScriptedGameServer server("walking_timed", m_dir.file("report.txt"));
    ASSERT_NO_FATAL_FAILURE(enterWorld(server));
    ASSERT_EQ(g_game.getPing(), -1);
    const LocalPlayerPtr player = g_game.getLocalPlayer();

    at(1000);
    ASSERT_TRUE(g_game.dashWalk(Krc::East));
    EXPECT_TRUE(player->isPreWalking());
    // While the dash step runs, the next waits 200 - (-1) ms.
    at(1200);
    EXPECT_FALSE(g_game.dashWalk(Krc::East));
    at(1201);
    EXPECT_TRUE(g_game.dashWalk(Krc::East));

    // The predicted step is never answered: the same direction is refused, another one is retried until the
    // prediction gives up, a second after the step's time.
    at(1250);
    EXPECT_FALSE(g_game.walk(Krc::East));
    EXPECT_FALSE(g_game.walk(Krc::South));
    for(const int ms : {1300, 1500, 2000, 2199}) {
        at(ms);
        EXPECT_EQ(g_game.getLastWalkDir(), Krc::East) << ms;
    }
    at(2200);
    at(2201);
    EXPECT_EQ(g_game.getLastWalkDir(), Krc::South);
    idle();

    leaveWorld(server);
}

// With a known ping the dash waits max(200 - ping, 30) ms; the server answers each round's ping with no time of
// its own and cancels the dashes after them.
TEST_F(TimedWalkingTest, DashWaitsTheStepLessAKnownPingAndAtLeast30Ms)
{
    g_game.enableFeature(Krc::GameFeature(24));
    ScriptedGameServer server("walking_dash_ping", m_dir.file("report.txt"));
    ASSERT_NO_FATAL_FAILURE(enterWorld(server));
    const LocalPlayerPtr player = g_game.getLocalPlayer();

    const struct {
        int64_t pingSent;
        int64_t ping;
        int64_t dash;
        int64_t wait;
    } rounds[] = {{1000, 150, 1200, 50}, {2150, 190, 3000, 30}};
    for(const auto& round : rounds) {
        SCOPED_TRACE(round.ping);
        // The ping goes out when due; its answer is read with the clock round.ping ms later.
        at(round.pingSent);
        at(round.pingSent + round.ping);
        ASSERT_TRUE(pump([] {
            return g_game.getPingMonitor().getPingsReceived() > 0 && g_game.getPing() >= 0 &&
                   !g_game.getPingMonitor().isInFlight();
        })) << logText();
        ASSERT_EQ(g_game.getPing(), round.ping);

        at(round.dash);
        ASSERT_TRUE(g_game.dashWalk(Krc::East));
        EXPECT_TRUE(player->isWalking());
        at(round.dash + round.wait - 1);
        EXPECT_FALSE(g_game.dashWalk(Krc::East));
        at(round.dash + round.wait);
        EXPECT_TRUE(g_game.dashWalk(Krc::East));
        // The server's cancel ends the step where it began.
        ASSERT_TRUE(pump([&] { return !player->isWalking() && player->getPosition() == Position(100, 100, 7); }))
            << logText();
    }

    leaveWorld(server);
}

// A step south against a wall on floors 14, 15, 1 and 0: down onto a tall stack on floor 15 and up from a tall
// stack onto ground on floor 0 are locked and sent; on floor 15 nothing lies below and on floor 0 nothing above,
// so there the wall refuses the step and nothing is sent.
TEST_F(TimedWalkingTest, FloorChangeStepsStopAtTheTopAndBottomFloors)
{
    ScriptedGameServer server("walking_floors", m_dir.file("report.txt"));
    ASSERT_NO_FATAL_FAILURE(enterWorld(server));
    const LocalPlayerPtr player = g_game.getLocalPlayer();

    const struct {
        int16_t floor;
        bool onTallStack;
        // A tile at the wall's x and y one floor away.
        int16_t otherFloor;
        bool tallStackThere;
        bool sent;
    } cases[] = {
        {14, false, 15, true, true},
        {15, false, 14, true, false},
        {1, true, 0, false, true},
        {0, true, 1, false, false},
    };
    int64_t now = 1000;
    int x = 110;
    for(const auto& c : cases) {
        SCOPED_TRACE(c.floor);
        const Position start(x, 100, c.floor);
        const Position wall(x, 101, c.floor);
        if(c.onTallStack)
            place(start, {GroundItem, ElevatedItem, ElevatedItem, ElevatedItem});
        else
            place(start, {GroundItem});
        place(wall, {GroundItem, WallItem});
        if(c.tallStackThere)
            place({x, 101, c.otherFloor}, {GroundItem, ElevatedItem, ElevatedItem, ElevatedItem});
        else
            place({x, 101, c.otherFloor}, {GroundItem});
        g_map.removeThing(player);
        g_map.addThing(player, start);
        ASSERT_EQ(player->getPosition(), start);

        at(now);
        ASSERT_TRUE(player->canWalk(Krc::South));
        EXPECT_EQ(g_game.walk(Krc::South), c.sent);
        EXPECT_FALSE(player->isWalking());
        EXPECT_EQ(player->canWalk2(Krc::South), !c.sent);
        now += 300;
        x += 10;
    }

    leaveWorld(server);
}

}
