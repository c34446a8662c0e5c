// Server message bodies through the dispatcher of a stream session's protocol, which writes into the session's
// own map and player. The first byte switches the features that change message layouts (bits 0..3: 13, 31,
// 35, 36) and makes the session a replay (bit 4) with the recording flags of bits 5 and 6; the rest is one
// frame body. Whatever the bytes, the frame is parsed or ends in the session's teardown, and the player's own
// map and session table are never touched: no stream opens without a game server, and a replay never opens one.
// Things are read against the catalogue of the game_message target.
#include "gamemessagecatalogue.h"

#include <client/appearance/thingtypemanager.h>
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
#include <framework/net/inputmessage.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "luaboundfunctions.h"

namespace {

constexpr int LayoutFeatures[] = {13, 31, 35, 36};

}

void setUpTarget()
{
    g_lua.init();
    Application::registerLuaFunctions();
    g_client.registerLuaFunctions();
    loadGameMessageCatalogue("game_message_session");
    g_game.setProtocolVersion(850);
    g_map.clean();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    if(size < 1)
        return 0;
    for(int bit = 0; bit < 4; ++bit)
        g_game.setFeature(Krc::GameFeature(LayoutFeatures[bit]), (data[0] >> bit) & 1);

    const StreamSessionPtr session(new StreamSession(1, "Caster", "token"));
    const ProtocolGamePtr protocol = session->getProtocol();
    protocol->setReplay((data[0] >> 4) & 1);
    protocol->setReplayFlags((data[0] >> 5) & 3);
    // Known creatures for the property messages to find, the session's player among them.
    session->getLocalPlayer()->setId(0x10000001);
    session->getMap()->addCreature(session->getLocalPlayer());
    for(const uint32_t id : {1u, 0x40000001u}) {
        CreaturePtr creature(new Creature);
        creature->setId(id);
        session->getMap()->addCreature(creature);
    }

    InputMessagePtr message(new InputMessage);
    message->setBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    protocol->parseMessage(message);
    catchUpClock();
    g_dispatcher.poll();
    if(g_map.getTileCount() != 0 || !g_map.getKnownCreatures().empty() || !g_game.getStreamSessions().empty())
        std::abort();
    session->close();
    // What the messages left scheduled runs out an hour later, so that nothing of this input outlives it: a
    // speech text of many lines takes one round per line.
    for(int i = 0; i < 16; ++i) {
        g_clock.set(g_clock.micros() + 3'600'000'000LL);
        g_dispatcher.poll();
    }
    return 0;
}
