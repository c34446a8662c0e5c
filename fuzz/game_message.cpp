// Server message bodies through the dispatcher of a logged-in main game protocol. The first byte switches the
// features that change message layouts (bits 0..3: 13, 31, 35, 36); the rest is one frame body. Whatever the
// bytes, the frame is parsed or ends in the teardown the dispatcher posts, which then runs. Things are read
// against a small catalogue: items 100 ground, 101 border, 102 on-bottom, 103 on-top, 105 fluid, 106 splash,
// 119 stackable, the others plain; creatures 1 to 3, effects 1 to 13, missiles 1 to 3.
#include "gamemessagecatalogue.h"

#include <client/appearance/thingtypemanager.h>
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
#include <fstream>
#include <string>

#include "luaboundfunctions.h"

namespace {

constexpr int LayoutFeatures[] = {13, 31, 35, 36};

}

void setUpTarget()
{
    g_lua.init();
    // Creatures raise their own Lua callbacks.
    Application::registerLuaFunctions();
    g_client.registerLuaFunctions();
    // The fixture catalogue is written in the classic layout, which the version's default features would read
    // differently: load it first.
    loadGameMessageCatalogue("game_message");
    g_game.setProtocolVersion(850);
}

// Known creatures for the property messages to find, on a map that keeps nothing of the inputs before.
void resetMap()
{
    g_map.clean();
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

    resetMap();
    const ProtocolGamePtr protocol(new ProtocolGame);
    protocol->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
    InputMessagePtr message(new InputMessage);
    message->setBuffer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    protocol->parseMessage(message);
    // The ping and connection-check events the messages schedule come due and leave the dispatcher instead of
    // piling up over a run.
    catchUpClock();
    g_dispatcher.poll();
    protocol->disconnect();
    // What the messages left scheduled (steps, jumps, marks, expiries) runs out an hour later, so that nothing
    // of this input outlives it.
    g_map.clean();
    for(int i = 0; i < 2; ++i) {
        g_clock.set(g_clock.micros() + 3'600'000'000LL);
        g_dispatcher.poll();
    }
    return 0;
}
