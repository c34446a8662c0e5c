/*
 * Drives live streams through g_game against a scripted game server, or by handing raw message
 * bodies to a protocol, and checks the events Lua receives, the log and the session table. One
 * connection carries the player's game and each stream has a session with its own protocol, map
 * and local player, so most checks come in pairs: something is present in the session and absent
 * from g_map. The light of each map serves as a step counter that tells the test how far that
 * connection has been read. Events pile up in `calls` until takeCalls hands them over, so each
 * comparison covers just the events since the last one.
 */
#include "../tempdir.h"
#include "../world/worldtest.h"
#include "client/harness/gamesessiontest.h"
#include "client/harness/luarecorder.h"

#include <client/protocol/proto.h>
#include <client/session/discordpresence.h>
#include <client/session/streamsession.h>

#include <framework/core/resourcemanager.h>
#include <framework/net/inputmessage.h>

#include <filesystem>

namespace {

// Both creatures belong to the stream's world: the tests look for them in the session's map and
// require that g_map does not know them.
constexpr std::uint32_t CasterId = 0x10000009;
constexpr std::uint32_t WatcherRatId = 0x40000003;

// The stream events and the player's own chat events append "name|arg|..." to `calls`: tables with sorted keys
// as {k=v,...} and lists as {...}, creatures as look<type>, items as item<id>x<count>.
constexpr const char* Recorded = "onStreamSessionStart onStreamSessionEnd onStreamSessionError onReplaySessionEnd "
                                 "onStreamCreatureSay onTalk onOpenChannel onOpenOutfitWindow onQuestLog "
                                 "onQuestLine onItemInfo onModalDialog";

class StreamSessionTest : public GameSessionTest {
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        useCatalogue(m_dir, TestCatalogue::bytes());
        LuaRecorder::recordCalls(LuaRecorder::ItemsAndLooks, Recorded);
        // Drops what the set-up logged, so that a logged() check can only be met by the test's own
        // lines.
        m_log.clear();
    }

    void TearDown() override
    {
        GameSessionTest::TearDown();
        // The message mode map is held by Proto and not by a session, so it outlives the test; it
        // is built again for 850 to give the next test the same start.
        Proto::buildMessageModesMap(850);
    }

    // The intensity is the step number and the colour 0xAB marks the light as one of the script's
    // steps: intensity 2 in another colour does not count as step 2.
    static bool lit(const Map& map, int number)
    {
        return map.getLight().intensity == number && map.getLight().color == 0xAB;
    }

    // An id without a session gives false instead of failing, so this can be polled before the
    // stream has opened.
    static bool sessionLit(int id, int number)
    {
        const StreamSessionPtr session = g_game.getStreamSession(id);
        return session && lit(*session->getMap(), number);
    }

    // Feeds one message body straight into the protocol's dispatcher.
    static InputMessagePtr feed(const ProtocolGamePtr& protocol, const std::string& body)
    {
        InputMessagePtr message(new InputMessage);
        message->setBuffer(body);
        protocol->parseMessage(message);
        // Runs what the message queued on the dispatcher, so that the caller can check events and
        // the session table at once.
        g_dispatcher.poll();
        return message;
    }

    // A login whose connection never gets polled: the game server is known, nothing else happens.
    static void knowGameServer()
    {
        // openStream needs the host given here and returns 0 without it. The call also leaves
        // g_game with a protocol, which the tests below use as the main connection.
        g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", 7, "Knight", false, "", 0);
    }

    TempDir m_dir;
};

// Encodes a string as the messages carry it: the length in two bytes, low byte first, then the
// text. "Caster" becomes 06 00 and six letters. The length must fit 16 bits.
std::string str(const std::string& text)
{
    return std::string{static_cast<char>(text.size() & 0xFF), static_cast<char>(text.size() >> 8)} + text;
}

TEST_F(StreamSessionTest, AnAnnouncedStreamLogsInAsSpectatorAndKeepsToItsOwnWorldUntilItEnds)
{
    const std::string report = m_dir.file("report.txt");
    ScriptedGameServer server("streams", report);
    ASSERT_NE(server.port(), 0);
    g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", server.port(), "Knight", false, "", 0);
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();
    g_discord.setActivity({"Playing", "alone"});
    const std::vector<std::string> presence = g_discord.getActivity();
    const ProtocolGamePtr main = g_game.getProtocolGame();
    // Ids are unique for the run: the streams below get the next two.
    const int first = g_game.takeStreamSessionId() + 1;
    const int second = first + 1;

    // The announcement opens a session on a second connection, which the server described.
    ASSERT_TRUE(pumpUntil([&] { return lit(g_map, 1) && sessionLit(first, 1); })) << logText();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"onLogin", "onPendingGame", "onEnterGame", "onGameStart",
                                                     stdext::format("onStreamSessionStart|Caster|tok-one|%d", first)}));
    // This pointer keeps the session alive after the table has dropped it, so its closed state can
    // still be read further down.
    const StreamSessionPtr session = g_game.getStreamSession(first);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isOpen());
    EXPECT_FALSE(session->isReplay());
    EXPECT_EQ(session->getAccessToken(), "tok-one");
    const LocalPlayerPtr caster = session->getLocalPlayer();
    EXPECT_EQ(caster->getId(), CasterId);
    EXPECT_EQ(caster->getPosition(), Position(100, 100, 7));
    EXPECT_NE(caster, g_game.getLocalPlayer());
    EXPECT_TRUE(session->getMap()->getCreatureById(WatcherRatId));
    EXPECT_FALSE(g_map.getCreatureById(CasterId));
    EXPECT_FALSE(g_map.getCreatureById(WatcherRatId));
    EXPECT_FALSE(g_map.getTile(Position(100, 100, 7)));
    EXPECT_EQ(session->getProtocol()->getMaxPacketsPerFrame(), 10);
    // The look-up by caster compares the case too: 'caster' finds nothing while 'Caster' is open.
    runLuaChunk(stdext::format("local s = g_game.getStreamSessionByCaster('Caster') "
                               "assert(s:getSessionId() == %d and s:getCasterName() == 'Caster' and s:isOpen()) "
                               "assert(g_game.getStreamSession(%d):getAccessToken() == 'tok-one' and not s:isReplay()) "
                               "assert(g_game.getStreamSessionByCaster('caster') == nil)",
                               first, first));
    main->sendPing();

    // The stream's own frames: its caster walks and speaks; its presence and channel are not the player's.
    ASSERT_TRUE(pumpUntil([&] { return sessionLit(first, 2); })) << logText();
    // The whole list is compared, so an onTalk or onOpenChannel raised for the player by the
    // stream's messages would fail here as well.
    EXPECT_EQ(takeCalls(), std::vector<std::string>{
                               stdext::format("onStreamCreatureSay|%d|Caster|0|1|hello|0|{x=101,y=100,z=7}|", first)});
    EXPECT_EQ(caster->getPosition(), Position(101, 100, 7));
    EXPECT_EQ(g_discord.getActivity(), presence);
    EXPECT_FALSE(g_map.getCreatureById(CasterId));
    main->sendPing();

    // The same caster again, and a second caster over the cap of one: both refused, both told.
    ASSERT_TRUE(pumpUntil([] { return lit(g_map, 2); })) << logText();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"onStreamSessionStart|Caster|tok-dup|0",
                                                     "onStreamSessionStart|Other|tok-other|0"}));
    // With one session of one open, the second 'Caster' breaks both rules; the log shows that the
    // duplicate is tested before the cap.
    EXPECT_TRUE(logged(stdext::format("caster='Caster' already has session %d \u2014 rejecting duplicate", first)))
        << logText();
    EXPECT_TRUE(logged("cap reached (1/1) \u2014 rejecting caster='Other'")) << logText();
    EXPECT_EQ(g_game.getStreamSessions().size(), 1u);
    main->sendPing();

    // The server's notice ends it.
    ASSERT_TRUE(pumpUntil([] { return lit(g_map, 3); })) << logText();
    EXPECT_EQ(takeCalls(), std::vector<std::string>{stdext::format("onStreamSessionEnd|Caster|%d", first)});
    EXPECT_FALSE(g_game.getStreamSession(first));
    EXPECT_FALSE(session->isOpen());
    // Closing releases the protocol and empties the map of its creatures, but the map object
    // itself stays and can still be asked.
    EXPECT_FALSE(session->getProtocol());
    EXPECT_FALSE(session->getMap()->getCreatureById(WatcherRatId));
    main->sendPing();

    // A second stream, which the server drops without a notice.
    ASSERT_TRUE(pumpUntil([&] { return lit(g_map, 4) && sessionLit(second, 1); })) << logText();
    // The id is the one right after the first stream's, so the two refused announcements used up
    // none.
    EXPECT_EQ(takeCalls(), std::vector<std::string>{stdext::format("onStreamSessionStart|Caster|tok-two|%d", second)});
    main->sendPing();
    ASSERT_TRUE(pumpUntil([&] { return !g_game.getStreamSession(second); })) << logText();
    // The error comes before the end. Its last field is false for a dropped connection and true
    // for the parse failure in the next test.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"onStreamSessionError|Caster|End of file|false",
                                                     stdext::format("onStreamSessionEnd|Caster|%d", second)}));
    main->sendPing();

    // Only the intensity is compared, since lit() would also ask for the colour 0xAB.
    ASSERT_TRUE(pumpUntil([] { return g_map.getLight().intensity == 7; })) << logText();
    EXPECT_TRUE(g_game.isOnline());
    g_game.safeLogout();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

TEST_F(StreamSessionTest, RefusalsKeepTheTableAndTheIdsAndClosingIsSafeFromInsideItsEvent)
{
    // takeStreamSessionId uses up the id it returns. If that is 4, the streams A, B and C must get
    // 5, 6 and 7, whatever is refused or closed in between.
    const int a = g_game.takeStreamSessionId() + 1;
    const int b = a + 1;
    const int c = a + 2;
    // No host is known yet either, but the log names the empty caster: the name is checked first.
    EXPECT_EQ(g_game.openStream("", "t"), 0);
    EXPECT_TRUE(logged("[stream] Game::openStream: empty casterName \u2014 rejecting"));
    EXPECT_EQ(g_game.openStream("A", "t"), 0);
    EXPECT_TRUE(logged("m_reconnectHost is empty (player not connected to a real server?) \u2014 rejecting"));
    // The cap has a floor of one: both 0 and -4 are stored as 1.
    g_game.setMaxConcurrentStreams(0);
    EXPECT_EQ(g_game.getMaxConcurrentStreams(), 1);
    g_game.setMaxConcurrentStreams(-4);
    EXPECT_EQ(g_game.getMaxConcurrentStreams(), 1);

    knowGameServer();
    // Neither refusal used up an id.
    EXPECT_EQ(g_game.openStream("A", "ta"), a);
    runLuaChunk("g_game.setMaxConcurrentStreams(2)");
    // Opens only because the cap was just raised to two; A still holds the first place.
    EXPECT_EQ(g_game.openStream("B", "tb"), b);
    EXPECT_EQ(g_game.getStreamSession(b)->getProtocol()->getCharacterName(), "B");

    m_log.clear();
    EXPECT_FALSE(g_game.closeStream(9));
    EXPECT_TRUE(logged("[stream] Game::closeStream: sessionId=9 not found"));

    // A handler closing the same session again: the inner call closes it without a second event; the outer one
    // finds it gone and still reports success.
    runLuaChunk(
        "g_game.onStreamSessionEnd = function(caster, id) "
        "  calls[#calls + 1] = 'end|' .. caster .. '|' .. id .. '|' .. tostring(g_game.getStreamSession(id):isOpen()) "
        "  local closed = g_game.closeStream(id) calls[#calls + 1] = 'inner|' .. tostring(closed) "
        "end");
    const StreamSessionPtr first = g_game.getStreamSession(a);
    EXPECT_TRUE(g_game.closeStream(a));
    // The event is sent while the session is still open and in the table, so the handler can look
    // it up by id and records true.
    const std::string ended = stdext::format("end|A|%d|true", a);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{ended, "inner|true"}));
    EXPECT_FALSE(first->isOpen());
    EXPECT_FALSE(g_game.getStreamSession(a));

    // Closed sessions send nothing; closing twice does nothing more.
    first->close();
    first->sendRefreshMap();
    EXPECT_TRUE(logged(stdext::format("[stream] sendRefreshMap[%d]: dropped (open=0, protocol=(nil))", a)))
        << logText();

    // The server's end of a caster without a session is still told, with id 0.
    runLuaChunk("record('onStreamSessionEnd')");
    // The plain recorder has to be back by now, because the handler above looks the session up by
    // its id and id 0 has none.
    g_game.processStreamSessionEnd("Nobody");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"onStreamSessionEnd|Nobody|0"});
    EXPECT_TRUE(logged("no session for caster='Nobody' \u2014 dispatching event anyway"));

    // Cleared because the next check wants no log line at all: an empty text is passed over
    // silently even though b is open, while a text for the closed a is logged as dropped.
    m_log.clear();
    g_game.talkChannelOnStream(b, Krc::MessageMode(1), 0, "");
    EXPECT_TRUE(m_log.empty());
    g_game.talkChannelOnStream(a, Krc::MessageMode(1), 0, "hi");
    EXPECT_TRUE(
        logged(stdext::format("[stream] talkChannelOnStream: sessionId=%d not found \u2014 message dropped", a)));

    // A parse failure on a stream's connection closes that stream alone.
    feed(g_game.getStreamSession(b)->getProtocol(), "\x8c\x01");
    // The body ends one byte after its opcode, so the parser runs out of data. The main
    // connection's protocol must survive that.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"onStreamSessionError|B|InputMessage eof reached|true",
                                                     stdext::format("onStreamSessionEnd|B|%d", b)}));
    EXPECT_FALSE(g_game.getStreamSession(b));
    EXPECT_TRUE(g_game.getProtocolGame());

    EXPECT_EQ(g_game.openStream("C", "tc"), c);
    g_game.closeAllStreams();
    EXPECT_EQ(takeCalls(), std::vector<std::string>{stdext::format("onStreamSessionEnd|C|%d", c)});
    EXPECT_TRUE(g_game.getStreamSessions().empty());
}

// The notices act on g_game whichever connection carries them, but a recorded one never opens or closes a
// live stream.
TEST_F(StreamSessionTest, StreamNoticesInsideAReplayLeaveTheLiveStreamsAlone)
{
    knowGameServer();
    // Neither this session nor the replay is added to g_game, so the table's size counts only what
    // the notices open.
    const StreamSessionPtr carrier(new StreamSession(50, "Carrier"));
    const ProtocolGamePtr stream = carrier->getProtocol();
    const StreamSessionPtr replaySession(new StreamSession(51));
    const ProtocolGamePtr replay = replaySession->getProtocol();
    replay->setReplay(true);
    // The replay's start notice is fed first and must not use up this id.
    const int opened = g_game.takeStreamSessionId() + 1;
    const std::string openedStart = stdext::format("onStreamSessionStart|Caster|tok|%d", opened);
    const std::string openedEnd = stdext::format("onStreamSessionEnd|Caster|%d", opened);

    struct Case {
        const char* what;
        ProtocolGamePtr protocol;
        std::string body;
        std::vector<std::string> calls;
        // The size of the table after the case, not the change: the cases share one table and
        // depend on their order.
        std::size_t sessions;
    };
    // For example d6, 06 00 "Caster", 03 00 "tok": 14 bytes in all. The end notice has no token
    // and takes 9.
    const std::string start = "\xd6" + str("Caster") + str("tok");
    const std::string end = "\xd7" + str("Caster");
    const Case cases[] = {
        {"start in a replay", replay, start, {"onStreamSessionStart|Caster|tok|0"}, 0},
        {"start on a stream", stream, start, {openedStart}, 1},
        {"start in a replay with a live stream", replay, start, {"onStreamSessionStart|Caster|tok|0"}, 1},
        {"end in a replay", replay, end, {"onStreamSessionEnd|Caster|0"}, 1},
        {"end on the main connection", g_game.getProtocolGame(), end, {openedEnd}, 0},
    };
    for(const Case& c : cases) {
        const InputMessagePtr message = feed(c.protocol, c.body);
        // A notice that is not acted on must still be read to its end, or whatever followed it in
        // the frame would be read from the wrong place.
        EXPECT_TRUE(message->eof()) << c.what;
        EXPECT_EQ(takeCalls(), c.calls) << c.what << "\n" << logText();
        EXPECT_EQ(g_game.getStreamSessions().size(), c.sessions) << c.what;
    }
    EXPECT_TRUE(logged("replay session 51 recorded a stream of caster='Caster' - not opened")) << logText();
    // Leaving a recorded notice without effect does not count as a parse failure of the replay.
    EXPECT_FALSE(replay->hasReplayParseFailed());
}

}
