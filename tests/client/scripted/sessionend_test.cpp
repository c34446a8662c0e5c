#include "../tempdir.h"
#include "client/harness/gamesessiontest.h"

#include <client/protocol/protocolgame.h>
#include <client/session/discordpresence.h>
#include <client/session/streamsession.h>

#include <framework/core/resourcemanager.h>
#include <framework/net/inputmessage.h>

#include <filesystem>

namespace {

using SessionEndTest = InjectedClockTest;

const std::vector<std::string> OnlineCalls = {"onLogin", "onPendingGame", "onEnterGame", "onGameStart"};

std::vector<std::string> plus(std::vector<std::string> first, const std::vector<std::string>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

bool lightIs(int intensity, int color)
{
    return g_map.getLight().intensity == intensity && g_map.getLight().color == color;
}

// Every end of a login that the client did not ask for reaches Lua once: the server's own refusal alone, or
// a connection error that says what happened. Nothing is retried.
TEST_F(SessionEndTest, EveryEndOfALoginIsToldOnce)
{
    const struct {
        const char* scenario;
        const char* call;
    } cases[] = {
        {"login_closed", "onConnectionError The server closed the connection before the game started 2"},
        {"login_bad_checksum",
         "onConnectionError The server sent a message that could not be read: got a network message with invalid "
         "checksum 0"},
        {"login_error", "onLoginError Wrong password"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        clearCalls();
        TempDir dir;
        ScriptedGameServer server(c.scenario, dir.file("report.txt"));
        at(0);
        loginTo(server.port());
        ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
        idle();
        at(20000);
        idle();
        EXPECT_EQ(calls(), std::vector<std::string>{c.call}) << logText();
        EXPECT_EQ(g_game.getReconnectAttempts(), 0);
        EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    }
}

// A refusal whose handler cancels the login ends the frame: the message after it in the same frame would
// otherwise start a game that has no connection.
TEST_F(SessionEndTest, HandlerThatCancelsTheLoginEndsTheFrame)
{
    TempDir dir;
    ScriptedGameServer server("refusal_then_light", dir.file("report.txt"));
    // Without the enter-game message any later message starts the game.
    g_game.disableFeature(Krc::GameFeature(35));
    runLuaChunk("g_game.onLoginError = function(error) calls[#calls + 1] = 'onLoginError ' .. error "
                "g_game.cancelLogin() end");
    loginTo(server.port());
    ASSERT_TRUE(pump([] { return called("onLoginError refused"); })) << logText();
    idle();
    EXPECT_EQ(calls(), std::vector<std::string>{"onLoginError refused"});
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_FALSE(lightIs(9, 0x0b));
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

// A live stream or a replay that a message of a frame closes reads nothing more of that frame: the rest
// would land in the world of a closed session.
TEST_F(SessionEndTest, SessionClosedMidFrameReadsNoFurther)
{
    for(const bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "replay" : "live stream");
        const StreamSessionPtr session(new StreamSession(g_game.takeStreamSessionId(), "Caster"));
        const int id = session->getSessionId();
        const ProtocolGamePtr protocol = session->getProtocol();
        const std::shared_ptr<Map> map = session->getMap();
        protocol->setReplay(replay);
        g_game.addStreamSession(session);
        // A live stream's end notice closes it; a replay's recorded one goes to Lua, which closes the replay.
        runLuaChunk(stdext::format("g_game.onStreamSessionEnd = function(caster, id) "
                                   "if id == 0 then g_game.closeStream(%d) end end",
                                   id));
        InputMessagePtr message(new InputMessage);
        message->setBuffer(std::string("\xd7\x06\x00"
                                       "Caster"
                                       "\x82\x09\x0b",
                                       12));
        protocol->parseMessage(message);
        EXPECT_FALSE(g_game.getStreamSession(id));
        EXPECT_EQ(message->getUnreadSize(), 3);
        EXPECT_FALSE(map->getLight().intensity == 9 && map->getLight().color == 0x0b);
    }
}

// A logout from the handler of onReconnecting ends the series it announces: no attempt follows.
TEST_F(SessionEndTest, LogoutFromTheReconnectingHandlerEndsTheSeries)
{
    for(const char* logout : {"safeLogout", "forceLogout", "cancelLogin"}) {
        SCOPED_TRACE(logout);
        runLuaChunk(stdext::format("calls = {} g_game.onReconnecting = function(n, total) "
                                   "calls[#calls + 1] = 'onReconnecting ' .. n .. ' ' .. total g_game.%s() end",
                                   logout));
        m_log.clear();
        TempDir dir;
        ScriptedGameServer server("drop_online", dir.file("report.txt"));
        at(0);
        loginTo(server.port());
        ASSERT_TRUE(pump([] { return called("onReconnecting 1 3"); })) << logText();
        EXPECT_FALSE(g_game.canReconnect());
        for(const int64_t ms : {1000, 3000, 7000, 11000, 20000}) {
            at(ms);
            idle();
            EXPECT_FALSE(g_game.getProtocolGame()) << ms;
        }
        EXPECT_EQ(calls(), plus(OnlineCalls, {"onGameEnd", "onReconnecting 1 3"}));
        EXPECT_EQ(g_game.getReconnectAttempts(), 0);
        EXPECT_FALSE(logged("[reconnect] no credentials stored")) << logText();
        EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    }
}

// While online or logging in, asking to reconnect is refused with a log line: nothing is counted, nothing
// scheduled, and the session goes on.
TEST_F(SessionEndTest, ReconnectIsRefusedWhileConnected)
{
    for(const bool online : {false, true}) {
        for(const char* operation : {"scheduleReconnect", "reconnect"}) {
            SCOPED_TRACE(std::string(operation) + (online ? " while online" : " while logging in"));
            clearCalls();
            m_log.clear();
            TempDir dir;
            ScriptedGameServer server("login", dir.file("report.txt"));
            at(0);
            loginTo(server.port());
            const std::string call = stdext::format("g_game.%s()", operation);
            if(!online)
                runLuaChunk(call);
            ASSERT_TRUE(pump([] { return g_game.isOnline(); })) << logText();
            if(online)
                runLuaChunk(call);
            EXPECT_TRUE(logged(stdext::format("[reconnect] %s refused", operation))) << logText();
            for(const int64_t ms : {1000, 3000, 7000, 11000}) {
                at(ms);
                idle();
                EXPECT_TRUE(g_game.isOnline()) << ms;
            }
            EXPECT_EQ(calls(), OnlineCalls);
            EXPECT_EQ(g_game.getReconnectAttempts(), 0);
            ASSERT_TRUE(pump([] { return lightIs(7, 0xd7); })) << logText();
            g_game.safeLogout();
            ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
            EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
        }
    }
}

// A map refresh request the server leaves unanswered for 10 s lapses: the next unresolved reference asks
// again. The server checks what arrives before each of the test's pings.
TEST_F(SessionEndTest, UnansweredMapRefreshLapses)
{
    TempDir dir;
    ScriptedGameServer server("map_refresh_ignored", dir.file("report.txt"));
    at(0);
    loginTo(server.port());
    ASSERT_TRUE(pump([] { return g_game.isOnline(); })) << logText();
    ASSERT_TRUE(pump([] { return g_map.getLight().intensity == 1; })) << logText();
    // The request leaves 200 ms after the reference failed.
    at(200);
    idle();
    EXPECT_TRUE(g_game.isMapRefreshPending());
    g_game.getProtocolGame()->sendPing();

    const struct {
        int64_t ms;
        int step;
    } steps[] = {{5000, 2}, {10200, 3}};
    for(const auto& s : steps) {
        SCOPED_TRACE(s.ms);
        at(s.ms);
        ASSERT_TRUE(pump([&] { return g_map.getLight().intensity == s.step; })) << logText();
        at(s.ms + 200);
        idle();
        EXPECT_TRUE(g_game.isMapRefreshPending());
        g_game.getProtocolGame()->sendPing();
    }
    EXPECT_TRUE(logged("map refresh unanswered for 10000 ms")) << logText();
    ASSERT_TRUE(pump([] { return lightIs(7, 0xd7); })) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

// The session with a write folder for recording downloads, the presence readable from Lua, and the events of
// downloads and streams recorded with the session's own.
class GameEndTest : public SessionEndTest {
protected:
    void SetUp() override
    {
        SessionEndTest::SetUp();
        g_resources.init("");
        ASSERT_TRUE(g_resources.setWriteDir_v2(m_dir.path()));
        g_lua.bindGlobalFunction("presence", [] {
            const std::vector<std::string> activity = g_discord.getActivity();
            return activity.empty() ? std::string("none") : activity.front();
        });
        runLuaChunk(R"(
          for _, name in ipairs({'onRecordingDownloadFailed', 'onRecordingDownloaded', 'onStreamSessionEnd'}) do
            g_game[name] = function(...)
              local t = {name}
              for _, v in ipairs({...}) do t[#t + 1] = tostring(v) end
              calls[#calls + 1] = table.concat(t, ' ')
            end
          end
          g_game.onGameEnd = function() calls[#calls + 1] = 'onGameEnd presence=' .. presence() end
        )");
    }

    void TearDown() override
    {
        SessionEndTest::TearDown();
        g_discord.resetActivity();
        g_resources.terminate();
    }

    std::filesystem::path recordings() const { return std::filesystem::path(m_dir.path()) / "recordings"; }

    TempDir m_dir;
};

// However the game ends, the running download is aborted first, then the streams close, then Lua hears of
// the end while the player's presence still shows; the presence goes back to the default afterwards.
TEST_F(GameEndTest, EndsTheDownloadThenTheStreamsThenTheGame)
{
    const struct {
        const char* scenario;
        bool forced;
        std::vector<std::string> after;
    } cases[] = {
        {"force_logout", true, {}},
        {"drop_after_ping", false, {"onReconnecting 1 3"}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        TempDir dir;
        ScriptedGameServer server(c.scenario, dir.file("report.txt"));
        at(0);
        loginTo(server.port());
        ASSERT_TRUE(pump([] { return g_game.isOnline(); })) << logText();
        g_discord.setActivity({"Hunting"});
        g_game.processRecordingChunk(7, 0, 100, std::string(40, 'x'));
        const StreamSessionPtr session(new StreamSession(g_game.takeStreamSessionId(), "Caster"));
        g_game.addStreamSession(session);
        clearCalls();
        if(c.forced)
            g_game.forceLogout();
        else
            g_game.getProtocolGame()->sendPing();
        ASSERT_TRUE(pump([] { return !g_game.isOnline(); })) << logText();
        EXPECT_EQ(calls(), plus({"onRecordingDownloadFailed 7 connection lost",
                                 stdext::format("onStreamSessionEnd Caster %d", session->getSessionId()),
                                 "onGameEnd presence=Hunting"},
                                c.after));
        EXPECT_TRUE(g_discord.getActivity().empty());
        g_game.cancelLogin();
        idle();
        EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    }
}

// A title the interface gave a download during one game does not name a recording of a later one.
TEST_F(GameEndTest, DownloadTitlesEndWithTheGame)
{
    TempDir dir;
    ScriptedGameServer server("force_logout", dir.file("report.txt"));
    loginTo(server.port());
    ASSERT_TRUE(pump([] { return g_game.isOnline(); })) << logText();
    g_game.setRecordingDownloadTitle(12, "stale title");
    g_game.forceLogout();
    idle();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
    g_game.processRecordingChunk(12, 0, 10, std::string(10, 'x'));
    EXPECT_TRUE(std::filesystem::exists(recordings() / "12.wyr")) << logText();
    EXPECT_FALSE(std::filesystem::exists(recordings() / "12_stale_title.wyr"));
}

}
