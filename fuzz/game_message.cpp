// Server message bodies through the dispatcher of a logged-in main game protocol. The first byte switches the
// features that change message layouts (bits 0..3: 13, 31, 35, 36); the rest is one frame body. Whatever the
// bytes, the frame is parsed or ends in the teardown the dispatcher posts, which then runs.
#include <client/client.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/creature.h>
#include <client/world/map.h>

#include <framework/app/application.h>
#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>

#include <cstdint>
#include <string>

#include "luaboundfunctions.h"

namespace {

constexpr int LayoutFeatures[] = {13, 31, 35, 36};

}

// Known creatures for the property messages to find.
void setUpTarget()
{
    g_lua.init();
    // Creatures raise their own Lua callbacks.
    Application::registerLuaFunctions();
    g_client.registerLuaFunctions();
    g_game.setProtocolVersion(850);
    for(const uint32_t id : {1u, 0x10000001u, 0x40000001u}) {
        CreaturePtr creature(new Creature);
        creature->setId(id);
        g_map.addCreature(creature);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    if(size < 1)
        return 0;
    for(int bit = 0; bit < 4; ++bit)
        g_game.setFeature(Krc::GameFeature(LayoutFeatures[bit]), (data[0] >> bit) & 1);

    const ProtocolGamePtr protocol(new ProtocolGame);
    protocol->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
    InputMessagePtr message(new InputMessage);
    message->setBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    protocol->parseMessage(message);
    // Real time, so the ping and connection-check events the messages schedule come due and leave the
    // dispatcher instead of piling up over a run.
    g_clock.update();
    g_dispatcher.poll();
    protocol->disconnect();
    return 0;
}
