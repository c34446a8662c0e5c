#include "../tempdir.h"
#include "../world/worldtest.h"
#include "client/harness/gamesessiontest.h"
#include "client/harness/luarecorder.h"

#include <client/protocol/protocolgame.h>
#include <client/session/streamsession.h>
#include <client/world/creature.h>
#include <client/world/item.h>
#include <client/world/tile.h>

#include <framework/core/resourcemanager.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

// The replay events join the session's own in `calls`; the information table of a start is written as its
// sorted key=value pairs.
constexpr const char* ReplayCallbacks = "onReplaySessionStart onReplayProgress onReplayEnd onReplayOpenError "
                                        "onReplaySessionEnd onStreamSessionStart onStreamSessionEnd";

// The things of every tile in a box around the recorded area, the centre, the light and the rat.
std::string dumpMap(const Map& map)
{
    std::string text;
    const Position centre = map.getCentralPosition();
    text += stdext::format("centre %d %d %d light %d\n", centre.x, centre.y, centre.z, map.getLight().intensity);
    for(int z = 0; z <= Map::MaxFloor; ++z)
        for(int x = 85; x <= 115; ++x)
            for(int y = 85; y <= 115; ++y) {
                const TilePtr& tile = map.getTile(Position(x, y, z));
                if(!tile || tile->getThings().empty())
                    continue;
                text += stdext::format("tile %d %d %d:", x, y, z);
                for(const ThingPtr& thing : tile->getThings()) {
                    if(thing->isCreature())
                        text += stdext::format(" c%u", thing->getId());
                    else
                        text += stdext::format(" i%ux%d", thing->getId(), static_cast<Item*>(thing.get())->getCount());
                }
                text += "\n";
            }
    if(const CreaturePtr rat = map.getCreatureById(0x40000001)) {
        const Position p = rat->getPosition();
        text += stdext::format("rat %d %d %d hp=%d dir=%d\n", p.x, p.y, p.z, rat->getHealthPercent(),
                               static_cast<int>(rat->getDirection()));
    }
    return text;
}

class ReplayTest : public InjectedClockTest {
protected:
    void SetUp() override
    {
        InjectedClockTest::SetUp();
        useCatalogue(m_dir, TestCatalogue::bytes());
        LuaRecorder::recordCalls(LuaRecorder::Text, ReplayCallbacks, " ");
        const std::string command =
            "python3 " + std::string(KORIN_CLIENT_TEST_DIR) + "/session/make_recording.py --all " + m_dir.file("rec");
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string recording(const std::string& name) const { return m_dir.file("rec/" + name + ".wyr"); }

    // A recording of the generator's other modes ("--sized", "--zeros") holding bytes of records.
    std::string generated(const std::string& mode, std::uint32_t bytes) const
    {
        const std::string path = m_dir.file("rec/" + mode.substr(2) + std::to_string(bytes) + ".wyr");
        const std::string command = "python3 " + std::string(KORIN_CLIENT_TEST_DIR) + "/session/make_recording.py " +
                                    mode + " " + std::to_string(bytes) + " " + path;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    // The clock ms milliseconds on from where it stands; what has come due runs.
    static void after(int64_t ms)
    {
        g_clock.set(g_clock.micros() + ms * 1000);
        frame();
    }

    // Opens a recording and runs its first tick a millisecond later.
    StreamSessionPtr open(const std::string& name)
    {
        const int id = g_game.openReplay(recording(name));
        if(id == 0)
            return nullptr;
        after(1);
        return g_game.getStreamSession(id);
    }

    static int light(const StreamSessionPtr& session) { return session->getMap()->getLight().intensity; }

    static std::vector<std::string> callsOf(const std::string& name)
    {
        std::vector<std::string> found;
        for(const std::string& call : calls())
            if(call.rfind(name + " ", 0) == 0 || call == name)
                found.push_back(call);
        return found;
    }

    TempDir m_dir;
};

// Each broken preamble or header is refused with its own line or, for the compatibility block, with a text
// for the player; nothing stays in the session table.
TEST_F(ReplayTest, HeaderRefusals)
{
    const std::string oldFormat = "onReplayOpenError This recording predates the supported compatibility format.";
    const std::string newer = "onReplayOpenError This recording uses a newer format. Update your client.";
    struct Case {
        const char* file;
        std::string logLine;
        std::string luaCall;
    };
    const std::vector<Case> cases = {
        {"missing", "cannot open '", ""},
        {"short_preamble", "' is truncated (no header)", ""},
        {"bad_magic", "' is not a WYRC recording", ""},
        {"version_2", "' has unsupported version 2", ""},
        {"truncated_header", "' has a truncated header", ""},
        {"header_without_start", "' has a malformed header", ""},
        {"header_without_flags", "' has a malformed header", ""},
        {"old_format", "", oldFormat},
        {"short_block", "", oldFormat},
        {"block_version_2", "", newer},
        {"replay_flags_4", "", newer},
        {"no_records", "' contains no readable record", ""},
        {"impossible_record", "record of 5242869 bytes is impossible", ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_log.clear();
        clearCalls();
        EXPECT_EQ(g_game.openReplay(recording(c.file)), 0);
        EXPECT_TRUE(g_game.getStreamSessions().empty());
        EXPECT_TRUE(logged("[replay] Game::openReplay: session ")) << logText();
        if(!c.logLine.empty()) {
            EXPECT_TRUE(logged("[replay] StreamSession[")) << logText();
            EXPECT_TRUE(logged(c.logLine)) << logText();
        } else {
            // The player is told; the log has only the refusal of the open.
            EXPECT_FALSE(logged("[replay] StreamSession[")) << logText();
        }
        EXPECT_EQ(callsOf("onReplayOpenError"),
                  c.luaCall.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.luaCall});
    }
    // Every open that got past the first checks used up an id.
    m_log.clear();
    EXPECT_EQ(g_game.openReplay(""), 0);
    EXPECT_TRUE(logged("[replay] Game::openReplay: empty path \u2014 rejecting"));
    const int id = g_game.openReplay(recording("world"));
    EXPECT_EQ(id, static_cast<int>(cases.size()) + 1);
}

// The header's fields as Lua sees them, from compressed and plain files; the duration counts the last record
// whose head is whole, also one whose payload is cut short.
TEST_F(ReplayTest, OpenedRecordingsDescribeThemselves)
{
    struct Case {
        const char* file;
        std::string info;
        int awareX, awareY;
    };
    const std::string common = "playerName=Caster,startUnixMs=1700000000123,streamTitle=A day out,";
    const std::vector<Case> cases = {
        {"world", "awareX=8,awareY=6,clip=0,durationMs=7500," + common + "trimMs=0", 8, 6},
        {"world_plain", "awareX=8,awareY=6,clip=0,durationMs=7500," + common + "trimMs=0", 8, 6},
        {"world_aware", "awareX=10,awareY=7,clip=1,durationMs=7500," + common + "trimMs=0", 10, 7},
        {"world_no_end", "awareX=8,awareY=6,clip=0,durationMs=7000," + common + "trimMs=0", 8, 6},
        {"cut_record", "awareX=8,awareY=6,clip=0,durationMs=700," + common + "trimMs=0", 8, 6},
        {"late_records", "awareX=8,awareY=6,clip=0,durationMs=2147483647," + common + "trimMs=0", 8, 6},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.file);
        clearCalls();
        const int id = g_game.openReplay(recording(c.file));
        ASSERT_NE(id, 0) << logText();
        EXPECT_EQ(
            callsOf("onReplaySessionStart"),
            std::vector<std::string>{stdext::format("onReplaySessionStart %d %s {%s}", id, recording(c.file), c.info)});
        const StreamSessionPtr session = g_game.getStreamSession(id);
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->isReplay());
        EXPECT_EQ(session->getCasterName(), "Caster");
        const AwareRange range = session->getMap()->getAwareRange();
        EXPECT_EQ(std::vector<int>({range.left, range.top, range.right, range.bottom}),
                  std::vector<int>({c.awareX, c.awareY, c.awareX + 1, c.awareY + 1}));
        EXPECT_EQ(session->getProtocol()->getReplayFlags(), 3u);
        EXPECT_TRUE(session->getProtocol()->isReplay());
        EXPECT_TRUE(g_game.closeStream(id));
        EXPECT_EQ(callsOf("onReplaySessionEnd"), std::vector<std::string>{"onReplaySessionEnd " + std::to_string(id)});
        EXPECT_TRUE(g_game.getStreamSessions().empty());
    }
    // The cut record is read as far as it goes: playback ends at the record before.
    const StreamSessionPtr cut = open("cut_record");
    ASSERT_TRUE(cut);
    at(2000);
    EXPECT_TRUE(cut->replayIsEnded());
    EXPECT_EQ(light(cut), 1);
}

// However few bytes it takes compressed, a recording holds at most MaxRecordBytes of records: finding its
// duration passes every one of them before the replay opens.
TEST_F(ReplayTest, RecordsPastTheCapAreRefused)
{
    struct Case {
        const char* mode;
        std::uint32_t bytes;
        bool opens;
    };
    const Case cases[] = {
        {"--sized", StreamSession::MaxRecordBytes, true},
        {"--sized", StreamSession::MaxRecordBytes + 1, false},
        {"--zeros", StreamSession::MaxRecordBytes + 1, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(stdext::format("%s %u", c.mode, c.bytes));
        const std::string path = generated(c.mode, c.bytes);
        m_log.clear();
        const int id = g_game.openReplay(path);
        EXPECT_EQ(id != 0, c.opens) << logText();
        EXPECT_EQ(logged("holds more than the 16 MiB of records a recording may have"), !c.opens) << logText();
        if(id != 0) {
            EXPECT_EQ(g_game.getStreamSession(id)->replayGetDuration(), 4000);
            EXPECT_TRUE(g_game.closeStream(id));
        }
        EXPECT_TRUE(g_game.getStreamSessions().empty());
    }
}

// The clock follows the frame clock times the speed; pausing holds it where it was.
TEST_F(ReplayTest, PlaysPausesAndChangesSpeed)
{
    const StreamSessionPtr session = open("world");
    ASSERT_TRUE(session) << logText();
    EXPECT_EQ(light(session), 1);
    at(1500);
    EXPECT_EQ(light(session), 2);
    EXPECT_EQ(session->replayGetPosition(), 1500);

    session->replayPause();
    EXPECT_TRUE(session->replayIsPaused());
    at(5000);
    EXPECT_EQ(light(session), 2);
    EXPECT_EQ(session->replayGetPosition(), 1500);
    session->replayResume();
    at(5001);
    at(5600);
    EXPECT_EQ(session->replayGetPosition(), 2100);
    EXPECT_EQ(light(session), 3);

    // At speed 2 a second of recording passes in half a second.
    session->replaySetSpeed(2);
    EXPECT_EQ(session->replayGetSpeed(), 2.0);
    at(5601);
    at(6050);
    EXPECT_EQ(session->replayGetPosition(), 3000);
    EXPECT_EQ(light(session), 4);

    for(const auto& [asked, stored] :
        std::vector<std::pair<double, double>>{{100, 16}, {0, 0.1}, {-3, 0.1}, {16, 16}}) {
        session->replaySetSpeed(asked);
        EXPECT_EQ(session->replayGetSpeed(), stored) << asked;
    }
    session->replaySetSpeed(0.1);
    at(6051);
    at(16050);
    EXPECT_EQ(session->replayGetPosition(), 4000);
    EXPECT_EQ(light(session), 5);

    // Progress events come at most every 250 ms of frame time.
    clearCalls();
    session->replaySetSpeed(1);
    for(int ms = 16051; ms <= 17050; ++ms)
        at(ms);
    EXPECT_GE(callsOf("onReplayProgress").size(), 3u);
    EXPECT_LE(callsOf("onReplayProgress").size(), 4u);
}

// A seek forwards runs the packets between; a seek backwards rebuilds the world from the first record, to
// the same world playing reached at that point. A paused replay seeks and stays paused.
TEST_F(ReplayTest, SeeksBothWays)
{
    const StreamSessionPtr session = open("world");
    ASSERT_TRUE(session);
    std::map<int, std::string> played;
    for(int ms = 500; ms <= 7400; ms += 1000) {
        at(ms);
        played[ms] = dumpMap(*session->getMap());
    }
    // A square the recording never describes shows whether the world was rebuilt or carried on.
    const Position aside(88, 88, 7);
    const auto marked = [&] { return session->getMap()->getTile(aside) != nullptr; };
    session->getMap()->addThing(Item::create(104), aside);
    session->replayPause();
    session->replaySeekTo(1500);
    clearCalls();
    at(7401);
    EXPECT_FALSE(marked());
    EXPECT_EQ(dumpMap(*session->getMap()), played[1500]);
    EXPECT_EQ(callsOf("onReplayProgress"), std::vector<std::string>{"onReplayProgress 1 1500 7500"});
    EXPECT_TRUE(session->replayIsPaused());

    session->getMap()->addThing(Item::create(104), aside);
    session->replaySeekTo(5500);
    at(7402);
    EXPECT_TRUE(marked());
    session->getMap()->cleanTile(aside);
    EXPECT_EQ(dumpMap(*session->getMap()), played[5500]);
    session->replaySeekTo(-5);
    at(7403);
    EXPECT_EQ(session->replayGetPosition(), 0);
    EXPECT_EQ(light(session), 1);
    session->replaySeekTo(3500);
    at(7404);
    EXPECT_EQ(dumpMap(*session->getMap()), played[3500]);

    // Past the end is the end.
    session->replayResume();
    session->replaySeekTo(99999);
    at(7405);
    at(7406);
    EXPECT_TRUE(session->replayIsEnded());
    EXPECT_EQ(session->replayGetPosition(), 7500);
}

// Playback starts at the trim point and every figure given to Lua is counted from it; the end comes once,
// resuming after it does nothing and a restart plays from the trim point again.
TEST_F(ReplayTest, TrimEndAndRestart)
{
    const StreamSessionPtr session = open("world_trim");
    ASSERT_TRUE(session);
    EXPECT_EQ(callsOf("onReplaySessionStart").size(), 1u);
    EXPECT_NE(callsOf("onReplaySessionStart")[0].find("durationMs=5000,"), std::string::npos);
    EXPECT_NE(callsOf("onReplaySessionStart")[0].find("trimMs=2500}"), std::string::npos);
    EXPECT_EQ(light(session), 3);
    EXPECT_EQ(callsOf("onReplayProgress"), std::vector<std::string>{"onReplayProgress 1 0 5000"});
    EXPECT_EQ(session->replayGetTrimMs(), 2500);
    const std::string atTrim = dumpMap(*session->getMap());

    at(1000);
    EXPECT_EQ(session->replayGetPosition(), 999);
    EXPECT_EQ(light(session), 4);
    clearCalls();
    at(4000);
    at(6000);
    EXPECT_EQ(callsOf("onReplayEnd"), std::vector<std::string>{"onReplayEnd 1"});
    EXPECT_EQ(callsOf("onReplayProgress").back(), "onReplayProgress 1 5000 5000");
    EXPECT_EQ(light(session), 8);
    session->replayResume();
    at(7000);
    EXPECT_EQ(callsOf("onReplayEnd").size(), 1u);
    EXPECT_TRUE(session->replayIsPaused());

    session->replayRestart();
    at(7001);
    EXPECT_FALSE(session->replayIsPaused());
    EXPECT_FALSE(session->replayIsEnded());
    EXPECT_EQ(session->replayGetPosition(), 0);
    EXPECT_EQ(dumpMap(*session->getMap()), atTrim);
    at(8100);
    EXPECT_EQ(light(session), 4);

    ASSERT_TRUE(g_game.closeStream(1));
    m_log.clear();
    const StreamSessionPtr beyond = open("world_trim_beyond");
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(logged("trim_ms 20000 beyond the last record (7500ms), ignored")) << logText();
    EXPECT_EQ(beyond->replayGetTrimMs(), 0);
    EXPECT_EQ(light(beyond), 1);
    after(1000);
    EXPECT_EQ(light(beyond), 2);
}

// A packet that does not parse ends the replay where it stands; a record of another kind only moves the
// clock; an announced stream inside a recording opens nothing.
TEST_F(ReplayTest, DamagedAndForeignRecords)
{
    const StreamSessionPtr broken = open("bad_packet");
    ASSERT_TRUE(broken);
    after(1000);
    EXPECT_TRUE(logged("[replay] parseMessage exception on replay protocol (session 1) - stopping playback"))
        << logText();
    EXPECT_EQ(callsOf("onReplayEnd"), std::vector<std::string>{"onReplayEnd 1"});
    EXPECT_EQ(light(broken), 1);
    EXPECT_TRUE(broken->isOpen());
    EXPECT_FALSE(g_game.getProtocolGame());
    ASSERT_TRUE(g_game.closeStream(1));

    const StreamSessionPtr odd = open("odd_kind");
    ASSERT_TRUE(odd);
    after(499);
    EXPECT_EQ(odd->replayGetPosition(), 500);
    after(350);
    EXPECT_EQ(light(odd), 9);
    after(150);
    EXPECT_TRUE(odd->replayIsEnded());
    ASSERT_TRUE(g_game.closeStream(2));

    clearCalls();
    const StreamSessionPtr announced = open("stream_inside");
    ASSERT_TRUE(announced);
    after(1000);
    EXPECT_EQ(g_game.getStreamSessions().size(), 1u);
    for(const std::string& call : callsOf("onStreamSessionStart"))
        EXPECT_EQ(call.substr(call.rfind(' ')), " 0");
    EXPECT_FALSE(g_game.getProtocolGame());
}

// A Lua handler that closes the replay while one of its packets is parsed stops the playback there: no end
// event, no further tick.
TEST_F(ReplayTest, AHandlerClosingTheReplayStopsIt)
{
    runLuaChunk("g_game.onStreamSessionCasterDeath = function() calls[#calls + 1] = 'death' "
                "g_game.closeStream(1) end");
    const StreamSessionPtr session = open("death_inside");
    ASSERT_TRUE(session);
    clearCalls();
    for(int ms = 100; ms <= 2000; ms += 100)
        after(100);
    EXPECT_EQ(calls(), std::vector<std::string>({"death", "onReplaySessionEnd 1"}));
    EXPECT_FALSE(session->isOpen());
    EXPECT_TRUE(g_game.getStreamSessions().empty());
    EXPECT_FALSE(logged("exception")) << logText();
}

// A control called by a handler while a packet is parsed takes effect from the next record: a seek back or a
// restart plays the first record again, a pause holds the rest of the packets due in that tick.
TEST_F(ReplayTest, ControlsFromInsideAPacketTakeEffectAtOnce)
{
    struct Case {
        const char* action;
        int at;
        std::vector<int> seenInTheTick;
        std::vector<int> seenToTheEnd;
    };
    const Case cases[] = {
        {"replay:replaySeekTo(0)", 200, {0, 100, 200}, {0, 100, 200, 0, 100, 200, 300}},
        {"replay:replayRestart()", 200, {0, 100, 200}, {0, 100, 200, 0, 100, 200, 300}},
        {"replay:replayPause()", 100, {0, 100}, {0, 100, 200, 300}},
    };
    const auto seen = [] {
        std::vector<int> positions;
        g_lua.getGlobal("seen");
        const int count = static_cast<int>(lua_objlen(g_lua.getLuaState(), -1));
        for(int i = 1; i <= count; ++i) {
            g_lua.rawGeti(i);
            positions.push_back(g_lua.popInteger());
        }
        g_lua.pop();
        return positions;
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.action);
        runLuaChunk(stdext::format(R"(
          seen = {}
          local acted = false
          g_game.onStreamSessionCasterDeath = function()
            local replay = g_game.getStreamSession(replayId)
            seen[#seen + 1] = replay:replayGetPosition()
            if not acted and replay:replayGetPosition() == %d then
              acted = true
              %s
            end
          end)",
                                   c.at, c.action));
        clearCalls();
        const int id = g_game.openReplay(recording("deaths"));
        ASSERT_NE(id, 0) << logText();
        g_lua.pushInteger(id);
        g_lua.setGlobal("replayId");
        const StreamSessionPtr session = g_game.getStreamSession(id);
        after(1);
        // Every record after the first is due in this one tick.
        after(399);
        EXPECT_EQ(seen(), c.seenInTheTick);
        session->replayResume();
        for(int i = 0; i < 100 && !session->replayIsEnded(); ++i)
            after(20);
        EXPECT_EQ(seen(), c.seenToTheEnd);
        EXPECT_EQ(callsOf("onReplayEnd"), std::vector<std::string>{"onReplayEnd " + std::to_string(id)});
        EXPECT_EQ(light(session), 4);
        EXPECT_TRUE(g_game.closeStream(id));
    }
}

// A handler of the end that restarts a replay whose file is gone, or no longer has records, is told of the end
// once: the replay stays ended.
TEST_F(ReplayTest, RestartingFromTheEndWithoutTheFileEndsOnce)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
    };
    const Case cases[] = {
        {"deleted", [](const std::string& path) { fs::remove(path); }},
        {"without records",
         [this](const std::string& path) {
             fs::copy_file(recording("no_records"), path + ".new");
             fs::rename(path + ".new", path);
         }},
    };
    runLuaChunk("g_game.onReplayEnd = function(id) calls[#calls + 1] = 'onReplayEnd ' .. id "
                "g_game.getStreamSession(id):replayRestart() end");
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_dir.file(std::string("spoilt_") + c.what + ".wyr");
        fs::copy_file(recording("world"), path);
        clearCalls();
        m_log.clear();
        const int id = g_game.openReplay(path);
        ASSERT_NE(id, 0) << logText();
        const StreamSessionPtr session = g_game.getStreamSession(id);
        after(1);
        c.spoil(path);
        after(8000);
        EXPECT_EQ(callsOf("onReplayEnd"), std::vector<std::string>{"onReplayEnd " + std::to_string(id)});
        EXPECT_TRUE(session->replayIsEnded());
        EXPECT_TRUE(session->isOpen());
        EXPECT_FALSE(logged("stack overflow")) << logText();
        EXPECT_TRUE(g_game.closeStream(id));
    }
}

// A session closed from inside its own events is told of its end once and of nothing after: closing it again
// from its end event, or closing it from the last progress event before its replay's end.
TEST_F(ReplayTest, ClosingFromInsideItsOwnEventsEndsItOnce)
{
    runLuaChunk("g_game.onReplaySessionEnd = function(id) calls[#calls + 1] = 'onReplaySessionEnd ' .. id "
                "calls[#calls + 1] = 'inner ' .. tostring(g_game.closeStream(id)) end");
    const StreamSessionPtr closedAgain = open("world");
    ASSERT_TRUE(closedAgain);
    clearCalls();
    EXPECT_TRUE(g_game.closeStream(closedAgain->getSessionId()));
    EXPECT_EQ(calls(), (std::vector<std::string>{"onReplaySessionEnd 1", "inner true"}));
    EXPECT_FALSE(closedAgain->isOpen());
    EXPECT_TRUE(g_game.getStreamSessions().empty());

    runLuaChunk("g_game.onReplayProgress = function(id, position, duration) "
                "if position == duration then g_game.closeStream(id) end end");
    const StreamSessionPtr closedAtTheEnd = open("world");
    ASSERT_TRUE(closedAtTheEnd);
    clearCalls();
    after(8000);
    EXPECT_EQ(calls(), (std::vector<std::string>{"onReplaySessionEnd 2", "inner true"}));
    EXPECT_FALSE(closedAtTheEnd->isOpen());
    EXPECT_TRUE(g_game.getStreamSessions().empty());
}

// One replay at a time; closing it tells Lua and frees the slot.
TEST_F(ReplayTest, OneReplayAtATime)
{
    const int first = g_game.openReplay(recording("world"));
    ASSERT_NE(first, 0);
    m_log.clear();
    EXPECT_EQ(g_game.openReplay(recording("world_plain")), 0);
    EXPECT_TRUE(
        logged(stdext::format("[replay] Game::openReplay: replay %d is already open \u2014 close it first", first)));
    const StreamSessionPtr session = g_game.getStreamSession(first);
    m_log.clear();
    EXPECT_FALSE(session->openReplay(recording("world")));
    EXPECT_TRUE(logged("openReplay() on an open session \u2014 ignoring"));
    // The rat sets off at 4000 ms and is still on its way when the replay closes: its walk stops with the
    // replay's world instead of stepping on it.
    at(4100);
    // A tick hands the frame loop back after a slice of real time, so a loaded machine may need more frames to
    // catch up with the clock.
    ASSERT_TRUE(pump([&] { return session->replayGetPosition() >= 4100; }));
    const CreaturePtr rat = session->getMap()->getCreatureById(0x40000001);
    ASSERT_TRUE(rat);
    EXPECT_TRUE(rat->isWalking());
    g_game.closeAllStreams();
    EXPECT_EQ(callsOf("onReplaySessionEnd"), std::vector<std::string>{"onReplaySessionEnd " + std::to_string(first)});
    EXPECT_FALSE(session->isOpen());
    // A closed session's tick never runs.
    for(int ms = 4110; ms <= 6000; ms += 10)
        at(ms);
    EXPECT_FALSE(rat->isWalking());
    EXPECT_EQ(g_game.openReplay(recording("world_plain")), first + 1);
}

// The Lua names of a replay: g_game opens and closes it, the session object controls and describes it.
TEST_F(ReplayTest, LuaDrivesAReplay)
{
    g_lua.pushString(recording("world_trim"));
    g_lua.setGlobal("path");
    runLuaChunk(R"(
      id = g_game.openReplay(path)
      replay = g_game.getStreamSession(id)
      replay:replayPause()
      replay:replaySetSpeed(100)
      replay:replaySeekTo(1500)
    )");
    at(10);
    runLuaChunk(R"(
      seen = table.concat({tostring(replay:isReplay()), tostring(replay:isOpen()), replay:getCasterName(),
        replay:getStreamTitle(), string.format('%d', replay:getStartUnixMs()), replay:getAwareX(),
        replay:getAwareY(), tostring(replay:replayIsClip()), replay:replayGetTrimMs(),
        replay:replayGetPosition(), replay:replayGetDuration(), replay:replayGetSpeed(),
        tostring(replay:replayIsPaused()), tostring(replay:getFilePath() == path)}, ' ')
      reopened = replay:openReplay(path)
      replay:replayRestart()
    )");
    g_lua.getGlobal("seen");
    EXPECT_EQ(g_lua.popString(), "true true Caster A day out 1700000000123 8 6 false 2500 1500 5000 16 true true");
    g_lua.getGlobal("reopened");
    EXPECT_FALSE(g_lua.popBoolean());
    EXPECT_TRUE(logged("[replay] StreamSession[1] openReplay() on an open session \u2014 ignoring"));
    at(20);
    runLuaChunk("playing = tostring(replay:replayIsPaused()) .. ' ' .. replay:replayGetPosition()\n"
                "closed = g_game.closeStream(id)\n"
                "again = g_game.closeStream(id)");
    g_lua.getGlobal("playing");
    EXPECT_EQ(g_lua.popString(), "false 0");
    g_lua.getGlobal("closed");
    EXPECT_TRUE(g_lua.popBoolean());
    g_lua.getGlobal("again");
    EXPECT_FALSE(g_lua.popBoolean());
    EXPECT_TRUE(logged("[stream] Game::closeStream: sessionId=1 not found"));
}

// The recording the server made of what it sent, replayed: at each step the replayed world is the world the
// live session had when that step arrived.
TEST_F(ReplayTest, ReplayedWorldMatchesTheLiveOne)
{
    const std::string report = m_dir.file("report.txt");
    ScriptedGameServer server("recorded_world", report);
    ASSERT_NE(server.port(), 0);
    loginTo(server.port());
    ASSERT_TRUE(pump([] { return g_game.isOnline(); })) << logText();
    std::vector<std::string> live;
    for(int step = 1; step <= 8; ++step) {
        ASSERT_TRUE(pump([step] { return g_map.getLight().intensity == step; })) << step << "\n" << logText();
        live.push_back(dumpMap(g_map));
        g_game.getProtocolGame()->sendPing();
    }
    g_game.safeLogout();
    ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));

    const int id = g_game.openReplay(report + ".wyr");
    ASSERT_NE(id, 0) << logText();
    const StreamSessionPtr session = g_game.getStreamSession(id);
    EXPECT_EQ(session->getCasterName(), "Knight");
    const int64_t opened = 0;
    for(int step = 1; step <= 8; ++step) {
        at(opened + (step - 1) * 1000 + 500);
        EXPECT_EQ(dumpMap(*session->getMap()), live[step - 1]) << "step " << step;
    }
    // Backwards to a checkpoint as well.
    session->replaySeekTo(2500);
    at(8000);
    EXPECT_EQ(dumpMap(*session->getMap()), live[2]);
    EXPECT_NE(live[2], live[7]);
    EXPECT_FALSE(logged("exception")) << logText();
}

// The server records the session it plays and sends that recording over the same connection: the file lands in
// recordings/ byte for byte, replays into the world the live session ended with, and is listed and deleted.
TEST_F(ReplayTest, DownloadedRecordingOfTheSessionReplaysIt)
{
    namespace fs = std::filesystem;
    const fs::path work = fs::path(m_dir.path()) / "work";
    fs::create_directories(work);
    ASSERT_TRUE(g_resources.setWriteDir_v2(work.string()));
    runLuaChunk(R"(
      g_game.onRecordingDownloaded = function(id, path) calls[#calls + 1] = 'onRecordingDownloaded ' .. id .. ' ' .. path end
      g_game.onRecordingDownloadFailed = function(id, why) calls[#calls + 1] = 'onRecordingDownloadFailed ' .. id .. ' ' .. why end
      g_game.setRecordingDownloadTitle(21, 'Arena')
    )");
    const std::string report = m_dir.file("report.txt");
    ScriptedGameServer server("recorded_session_download", report);
    ASSERT_NE(server.port(), 0);
    loginTo(server.port());
    const std::string path = (work / "recordings" / "21_Arena.wyr").string();
    ASSERT_TRUE(pump([&path] { return called("onRecordingDownloaded 21 " + path); })) << logText();
    const std::string live = dumpMap(g_map);
    // The last step's light, the stack the script put down and the rat where it walked, wounded.
    EXPECT_NE(live.find("light 8"), std::string::npos) << live;
    EXPECT_NE(live.find("tile 100 100 7: i100x1 i119x4"), std::string::npos) << live;
    EXPECT_NE(live.find("rat 102 100 7 hp=40"), std::string::npos) << live;
    g_game.safeLogout();
    ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));

    const auto contents = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string sent = contents(report + ".wyr");
    ASSERT_GT(sent.size(), 200u);
    EXPECT_EQ(contents(path), sent);

    const int id = g_game.openReplay(path);
    ASSERT_GT(id, 0) << logText();
    const StreamSessionPtr session = g_game.getStreamSession(id);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->getCasterName(), "Knight");
    EXPECT_EQ(session->getStreamTitle(), "Sent here");
    EXPECT_EQ(session->replayGetDuration(), 7500);
    session->replaySeekTo(session->replayGetDuration());
    after(1);
    EXPECT_EQ(session->replayGetPosition(), 7500);
    EXPECT_EQ(dumpMap(*session->getMap()), live);
    EXPECT_TRUE(g_game.closeStream(id));
    EXPECT_FALSE(g_game.getStreamSession(id));

    runLuaChunk(R"(
      local list = g_game.listLocalRecordings()
      assert(#list == 1, #list)
      local r = list[1]
      listed = table.concat({r.fileName, r.id, r.title, r.sizeBytes, r.path}, '|')
      deleted = g_game.deleteLocalRecording(r.fileName)
      left = #g_game.listLocalRecordings()
    )");
    g_lua.getGlobal("listed");
    EXPECT_EQ(g_lua.popString(), "21_Arena.wyr|21|Arena|" + std::to_string(sent.size()) + "|" + path);
    g_lua.getGlobal("deleted");
    EXPECT_TRUE(g_lua.popBoolean());
    g_lua.getGlobal("left");
    EXPECT_EQ(g_lua.popInteger(), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(work / "recordings"));
    EXPECT_FALSE(logged("exception")) << logText();
    EXPECT_FALSE(logged("aborted")) << logText();
}

}
