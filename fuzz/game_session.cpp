// Frames played into one logged-in game session whose state carries over from frame to frame: the main
// connection, the live stream sessions the server starts and a replay, with a Lua module whose g_game
// callbacks take the actions the input picks (logouts, reconnects, stream closes, replay seeks, restarts,
// pauses). Nothing is ever connected: every connection stays in its connect, and the frames go straight to the
// parse queues that the frame loop drains.
//
// The input: 13 bytes of feature bits (feature n is bit n % 8 of byte n / 8; bits 5 and 6 of the last byte are
// the replay's recording flags), a count and that many action bytes for the Lua module, then frames of a kind
// byte, a 16-bit little-endian length and the body. The kind byte's bits 0..1 say where the body goes (0 the
// main connection, 1 a live stream, 2 a packet record of the replay, 3 its end record), bits 2..3 which live
// stream, bits 4..5 how many program frames run after it, bits 6..7 how long each of them takes. The replay is
// written from its records before the first frame and opened when it has any; its record times are the times
// of their frames. Things are read against the catalogue of the game_message target.
#include "bytereader.h"
#include "gamemessagecatalogue.h"

#include <client/client.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/session/streamsession.h>
#include <client/world/creature.h>
#include <client/world/map.h>

#include <framework/app/application.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/net/connection.h>
#include <framework/net/inputmessage.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "luaboundfunctions.h"

namespace {

constexpr size_t FeatureBytes = (Krc::LastGameFeature + 7) / 8;
constexpr int64_t StepMillis[] = {16, 250, 1100, 4100};

// Each g_game callback takes the next action byte: its low 4 bits pick the action, the high 4 bits its argument.
// Stream ids are remembered as the sessions open, so that an action can pick one of them.
constexpr const char* Module = R"lua(
fuzz = {}

local function replay()
    return fuzz.replayId ~= 0 and g_game.getStreamSession(fuzz.replayId) or nil
end

local function onReplay(action)
    local session = replay()
    if session then
        action(session)
    end
end

local function login()
    g_game.loginWorld('1', 'secret', 'World', '127.0.0.1', 1, 'Player', false, '', 0)
end

local actions = {
    [0] = function() end,
    function() g_game.safeLogout() end,
    function() g_game.forceLogout() end,
    function() g_game.cancelLogin() end,
    function() g_game.reconnect() end,
    login,
    function(arg)
        if #fuzz.streams > 0 then
            g_game.closeStream(fuzz.streams[arg % #fuzz.streams + 1])
        end
    end,
    function() g_game.closeAllStreams() end,
    function(arg) onReplay(function(s) s:replaySeekTo(math.floor(s:replayGetDuration() * arg / 15)) end) end,
    function() onReplay(function(s) s:replayRestart() end) end,
    function(arg)
        onReplay(function(s)
            if arg % 2 == 0 then s:replayPause() else s:replayResume() end
        end)
    end,
    function(arg) onReplay(function(s) s:replaySetSpeed(2 ^ (arg - 4)) end) end,
    function()
        local id = g_game.openReplay(fuzz.replayPath)
        if id ~= 0 then fuzz.replayId = id end
    end,
    function()
        local protocol = g_game.getProtocolGame()
        if protocol then
            protocol.onOpcode = function() fuzz.act() return false end
        end
    end,
    function(arg)
        local id = g_game.openStream('Caster' .. arg, 'token')
        if id ~= 0 then table.insert(fuzz.streams, id) end
    end,
    function() g_game.scheduleReconnect() end,
}

function fuzz.start(bytes, replayPath)
    fuzz.bytes = bytes
    fuzz.next = 1
    fuzz.streams = {}
    fuzz.replayId = 0
    fuzz.replayPath = replayPath
end

function fuzz.act()
    local byte = fuzz.bytes:byte(fuzz.next)
    if not byte then return end
    fuzz.next = fuzz.next + 1
    actions[byte % 16](math.floor(byte / 16))
end

for _, name in ipairs({
    'onLogin', 'onPendingGame', 'onEnterGame', 'onGameStart', 'onGameEnd', 'onLoginError', 'onLoginAdvice',
    'onLoginWait', 'onUpdateNeeded', 'onConnectionError', 'onConnectionFailing', 'onReconnecting',
    'onReconnectFailed', 'onGMActions', 'onDeath', 'onTextMessage', 'onTalk', 'onPing', 'onPingBack',
    'onOpenChannel', 'onCloseChannel', 'onEditText', 'onStreamSessionEnd', 'onStreamSessionError',
    'onStreamSessionCasterDeath', 'onStreamCreatureSay', 'onStreamOpenChannel', 'onStreamCloseChannel',
    'onReplaySessionEnd', 'onReplayProgress', 'onReplayEnd', 'onReplayOpenError', 'onMapDescription',
    'onMapKnown', 'onMapChangeAwareRange', 'onRecordingDownloaded', 'onRecordingDownloadFailed',
    'onCloseTrade', 'onOpenNpcTrade', 'onTutorialHint', 'onVipStateChange', 'onAddVip',
}) do
    g_game[name] = function() fuzz.act() end
end

function g_game.onStreamSessionStart(caster, token)
    local id = g_game.openStream(caster, token)
    if id ~= 0 then table.insert(fuzz.streams, id) end
    fuzz.act()
end

function g_game.onReplaySessionStart(id)
    fuzz.replayId = id
    fuzz.act()
end
)lua";

std::filesystem::path g_folder;

struct Frame {
    uint8_t kind;
    std::string body;
};

void put16(std::string& out, uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

int64_t frameMillis(uint8_t kind)
{
    return ((kind >> 4) & 3) * StepMillis[kind >> 6];
}

// The replay's records, each at the time its frame comes in the input. False when there is none.
bool writeRecording(const std::string& path, const std::vector<Frame>& frames, uint32_t flags)
{
    std::string header;
    put32(header, 0);
    put32(header, 0);
    put16(header, 6);
    header += "Player";
    put16(header, 0);
    put32(header, 0); // start time
    put32(header, 0);
    put16(header, 850);
    header += std::string(2, '\0'); // the default aware range
    put32(header, 2);               // compatibility block present, no clip
    put32(header, 0);               // trim
    put16(header, 1);
    put32(header, flags);

    std::string file = "WYRC";
    put16(file, 1);
    put16(file, static_cast<uint32_t>(header.size()));
    file += header;
    bool any = false;
    int64_t time = 0;
    for(const Frame& frame : frames) {
        if((frame.kind & 3) >= 2) {
            file += static_cast<char>((frame.kind & 3) == 2 ? StreamSession::RecordPacket : StreamSession::RecordEnd);
            put32(file, static_cast<uint32_t>(time));
            put32(file, static_cast<uint32_t>(frame.body.size()));
            file += frame.body;
            any = true;
        }
        time += frameMillis(frame.kind);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
    return any;
}

// The live stream that the kind byte names among those open, in id order.
ProtocolGamePtr streamProtocol(uint8_t kind)
{
    std::vector<ProtocolGamePtr> protocols;
    for(const auto& [id, session] : g_game.getStreamSessions())
        if(session && !session->isReplay() && session->getProtocol())
            protocols.push_back(session->getProtocol());
    if(protocols.empty())
        return nullptr;
    return protocols[((kind >> 2) & 3) % protocols.size()];
}

void deliver(const ProtocolGamePtr& protocol, const std::string& body)
{
    if(!protocol)
        return;
    InputMessagePtr message(new InputMessage);
    message->setBuffer(body);
    protocol->getParseQueue().push([protocol, message] { protocol->parseMessage(message); });
}

// One pass of the program's frame loop, the clock moved on first.
void programFrame(int64_t millis)
{
    g_clock.set(g_clock.micros() + millis * 1000);
    g_dispatcher.poll();
    g_game.drainAllProtocolQueues();
}

void logIn()
{
    g_game.loginWorld("1", "secret", "World", "127.0.0.1", 1, "Player", false, "", 0);
    const ProtocolGamePtr protocol = g_game.getProtocolGame();
    // Known creatures for the property messages to find, the player among them.
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    player->setId(0x10000001);
    g_map.addCreature(player);
    for(const uint32_t id : {1u, 0x40000001u}) {
        CreaturePtr creature(new Creature);
        creature->setId(id);
        g_map.addCreature(creature);
    }
    // Entering the game starts it.
    deliver(protocol, std::string(1, '\x0f'));
    programFrame(0);
}

}

void setUpTarget()
{
    g_lua.init();
    Application::registerLuaFunctions();
    g_client.registerLuaFunctions();
    g_folder = loadGameMessageCatalogue("game_session");
    g_game.setProtocolVersion(850);
    g_lua.runBuffer(Module, "game_session.lua");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    if(size < FeatureBytes)
        return 0;
    ByteReader reader(data, size);
    const std::string features = reader.bytes(FeatureBytes);
    for(int feature = 0; feature < Krc::LastGameFeature; ++feature)
        g_game.setFeature(Krc::GameFeature(feature), (features[feature / 8] >> (feature % 8)) & 1);
    const std::string actions = reader.bytes(reader.byte());
    std::vector<Frame> frames;
    while(reader.left() > 0) {
        const uint8_t kind = reader.byte();
        const uint32_t length = reader.byte() | uint32_t{reader.byte()} << 8;
        frames.push_back({kind, reader.bytes(length)});
    }

    catchUpClock();
    const std::string replayPath = (g_folder / "replay.wyr").string();
    g_lua.callGlobalField("fuzz", "start", actions, replayPath);
    g_game.init();
    const bool hasReplay = writeRecording(replayPath, frames, (features.back() >> 5) & 3);
    logIn();
    if(hasReplay)
        g_game.openReplay(replayPath);
    for(const Frame& frame : frames) {
        const int destination = frame.kind & 3;
        if(destination == 0)
            deliver(g_game.getProtocolGame(), frame.body);
        else if(destination == 1)
            deliver(streamProtocol(frame.kind), frame.body);
        for(int i = 0; i < ((frame.kind >> 4) & 3); ++i)
            programFrame(StepMillis[frame.kind >> 6]);
    }
    // What is still queued is read.
    for(int i = 0; i < 4; ++i)
        programFrame(1000);

    g_game.terminate();
    g_map.clean();
    // Objects the callbacks were handed live on in Lua until a collection.
    g_lua.collectGarbage();
    // What the frames left scheduled runs out an hour later; nothing of it may start a session again.
    for(int i = 0; i < 16; ++i)
        programFrame(3'600'000);
    Connection::poll();
    if(g_game.getProtocolGame() || g_game.isOnline() || !g_game.getStreamSessions().empty())
        std::abort();
    return 0;
}
