#include "../tempdir.h"
#include "client/harness/gamesessiontest.h"

namespace {

using ReconnectTest = InjectedClockTest;

const std::vector<std::string> OnlineCalls = {"onLogin", "onPendingGame", "onEnterGame", "onGameStart"};

std::vector<std::string> plus(std::vector<std::string> first, const std::vector<std::string>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Logs in to the scenario's server and waits, the clock at 0, until the server has dropped the session.
void dropAfterLogin(ReconnectTest& test, const ScriptedGameServer& server)
{
    test.loginTo(server.port());
    ASSERT_TRUE(test.pump([] { return g_game.isOnline(); })) << test.logText();
    ASSERT_TRUE(test.pump([&] { return test.called("onReconnecting 1 3"); })) << test.logText();
}

// Three attempts 1, 2 and 4 s apart, each refused; the final report names the error that ended the session.
// Afterwards a login of the player's own starts counting anew.
TEST_F(ReconnectTest, ThreeAttemptsThenTheErrorThatEndedTheSession)
{
    TempDir dir;
    ScriptedGameServer server("drop_online", dir.file("report.txt"));
    dropAfterLogin(*this, server);
    EXPECT_EQ(calls(), plus(OnlineCalls, {"onGameEnd", "onReconnecting 1 3"}));
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));

    const struct {
        int64_t due;
        const char* call;
    } steps[] = {{1000, "onReconnecting 2 3"}, {3000, "onReconnecting 3 3"}, {7000, "onReconnectFailed End of file 2"}};
    for(const auto& step : steps) {
        SCOPED_TRACE(step.call);
        const std::size_t before = calls().size();
        at(step.due - 1);
        idle();
        EXPECT_EQ(calls().size(), before);
        EXPECT_FALSE(g_game.getProtocolGame());
        at(step.due);
        ASSERT_TRUE(pump([&] { return calls().size() > before; })) << logText();
        EXPECT_EQ(calls().back(), step.call);
    }
    EXPECT_EQ(g_game.getReconnectAttempts(), 3);
    EXPECT_FALSE(g_game.canReconnect());
    // Nothing is left scheduled, no timeout of a finished attempt either.
    const std::size_t reported = calls().size();
    at(30000);
    idle();
    EXPECT_EQ(calls().size(), reported);

    // The player's own login that fails is an error of that login, not the end of the old series.
    loginTo(server.port());
    ASSERT_TRUE(pump([&] { return calls().size() > reported; })) << logText();
    EXPECT_EQ(calls().back().rfind("onConnectionError ", 0), 0u) << calls().back();
    EXPECT_EQ(g_game.getReconnectAttempts(), 0);
}

// The first attempt is cut off at once, the second gets through: game start resets the count and cancels
// the attempt's timeout.
TEST_F(ReconnectTest, AttemptThatStartsTheGameResetsTheCount)
{
    TempDir dir;
    ScriptedGameServer server("accept_second_attempt", dir.file("report.txt"));
    dropAfterLogin(*this, server);
    at(1000);
    ASSERT_TRUE(pump([] { return called("onReconnecting 2 3"); })) << logText();
    at(3000);
    ASSERT_TRUE(pump([] { return g_game.isOnline(); })) << logText();
    EXPECT_EQ(calls(), plus(OnlineCalls, plus({"onGameEnd", "onReconnecting 1 3", "onReconnecting 2 3"}, OnlineCalls)));
    EXPECT_EQ(g_game.getReconnectAttempts(), 0);
    EXPECT_TRUE(g_game.canReconnect());

    at(3000 + 20000);
    idle();
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_FALSE(logged("timed out")) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

// An attempt that connects and hears nothing is given up after 10 s and the next one scheduled.
TEST_F(ReconnectTest, HungAttemptTimesOut)
{
    TempDir dir;
    ScriptedGameServer server("hung_attempt", dir.file("report.txt"));
    dropAfterLogin(*this, server);
    at(1000);
    ASSERT_TRUE(pump([] { return g_game.getProtocolGame() && g_game.getProtocolGame()->isConnected(); })) << logText();
    at(1000 + 9999);
    idle();
    EXPECT_TRUE(g_game.getProtocolGame());
    at(1000 + 10000);
    ASSERT_TRUE(pump([] { return called("onReconnecting 2 3"); })) << logText();
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_TRUE(logged("[reconnect] attempt 1 timed out")) << logText();
    // The close itself runs on the network's next turn.
    idle();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    g_game.cancelLogin();
}

// Scheduling again while an attempt is pending replaces it: the first one's time passes with nothing, and
// only the new attempt connects.
TEST_F(ReconnectTest, NewScheduleReplacesThePendingAttempt)
{
    TempDir dir;
    ScriptedGameServer server("hung_attempt", dir.file("report.txt"));
    dropAfterLogin(*this, server);
    at(500);
    runLuaChunk("g_game.scheduleReconnect()");
    EXPECT_EQ(calls(), plus(OnlineCalls, {"onGameEnd", "onReconnecting 1 3", "onReconnecting 2 3"}));
    for(const int64_t ms : {1000, 2499}) {
        at(ms);
        idle();
        EXPECT_FALSE(g_game.getProtocolGame()) << ms;
    }
    at(2500);
    ASSERT_TRUE(pump([] { return g_game.getProtocolGame() && g_game.getProtocolGame()->isConnected(); })) << logText();
    idle();
    // A second attempt would have found the first still logging in and scheduled a third.
    EXPECT_EQ(calls(), plus(OnlineCalls, {"onGameEnd", "onReconnecting 1 3", "onReconnecting 2 3"}));
    EXPECT_FALSE(logged("loginWorld failed")) << logText();
    EXPECT_EQ(g_game.getReconnectAttempts(), 2);
    g_game.cancelLogin();
    // The close itself runs on the network's next turn.
    idle();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

// Each of the three logouts ends a series, whether its attempt is only scheduled or already connecting:
// no further login follows.
TEST_F(ReconnectTest, LogoutsEndTheSeries)
{
    const struct {
        const char* name;
        void (Game::*logout)();
    } logouts[] = {
        {"cancelLogin", &Game::cancelLogin}, {"safeLogout", &Game::safeLogout}, {"forceLogout", &Game::forceLogout}};
    for(const auto& logout : logouts) {
        for(const bool connecting : {false, true}) {
            SCOPED_TRACE(std::string(logout.name) + (connecting ? " while connecting" : " while scheduled"));
            clearCalls();
            TempDir dir;
            ScriptedGameServer server(connecting ? "hung_attempt" : "drop_online", dir.file("report.txt"));
            at(0);
            dropAfterLogin(*this, server);
            if(connecting) {
                at(1000);
                ASSERT_TRUE(pump([] { return g_game.getProtocolGame() && g_game.getProtocolGame()->isConnected(); }));
            }
            const std::size_t before = calls().size();
            (g_game.*logout.logout)();
            EXPECT_FALSE(g_game.getProtocolGame());
            for(const int64_t ms : {1000, 3000, 11000, 20000}) {
                at(ms + 1000);
                idle();
                EXPECT_FALSE(g_game.getProtocolGame()) << ms;
            }
            EXPECT_EQ(calls().size(), before);
            EXPECT_FALSE(g_game.canReconnect());
            EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
        }
    }
}

// A login of the player's own while an attempt is scheduled takes the attempt's place.
TEST_F(ReconnectTest, PlayersLoginCancelsTheScheduledAttempt)
{
    TempDir dir;
    ScriptedGameServer dropped("drop_online", dir.file("dropped.txt"));
    dropAfterLogin(*this, dropped);
    ScriptedGameServer server("login", dir.file("report.txt"));
    loginTo(server.port());
    ASSERT_TRUE(pump([] { return g_game.isOnline(); })) << logText();
    at(20000);
    idle();
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_EQ(calls(), plus(OnlineCalls, plus({"onGameEnd", "onReconnecting 1 3"}, OnlineCalls)));
    ASSERT_TRUE(pump([] { return g_map.getLight().intensity == 7; })) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    EXPECT_TRUE(ScriptedGameServer::clean(dropped.finish()));
}

// A spectator's session (account "10") that loses its connection ends without reconnecting, even with the
// player's credentials stored.
TEST_F(ReconnectTest, SpectatorSessionNeverReconnects)
{
    TempDir dir;
    {
        // A refused login leaves the player's credentials stored.
        ScriptedGameServer refused("login_error", dir.file("refused.txt"));
        loginTo(refused.port());
        ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
        EXPECT_TRUE(g_game.canReconnect());
    }
    clearCalls();
    ScriptedGameServer server("spectator_drop", dir.file("report.txt"));
    loginTo(server.port(), "10");
    ASSERT_TRUE(pump([] { return g_game.isOnline(); })) << logText();
    ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
    at(20000);
    idle();
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_EQ(calls(), plus(OnlineCalls, {"onGameEnd"}));
    EXPECT_EQ(g_game.getReconnectAttempts(), 0);
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

}
