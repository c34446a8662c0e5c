// The proxy's answer to the game connection's CONNECT request, in pieces as the network hands them over. The
// first byte gives the size of every piece; the reply is accepted, refused with a report, or waited for.
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>

#include <algorithm>
#include <cstdint>

#include "luaboundfunctions.h"

namespace {

class TunnelProtocol : public ProtocolGame {
public:
    using ProtocolGame::recv_proxy;
};

}

void setUpTarget()
{
    g_lua.init();
    g_game.setProtocolVersion(850);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    if(size < 1)
        return 0;
    const size_t piece = std::max<size_t>(1, data[0]);
    const stdext::shared_object_ptr<TunnelProtocol> protocol(new TunnelProtocol);
    for(size_t pos = 1; pos < size; pos += piece) {
        const size_t length = std::min(piece, size - pos);
        protocol->recv_proxy(data + pos, static_cast<uint16_t>(length));
    }
    g_dispatcher.poll();
    protocol->disconnect();
    return 0;
}
