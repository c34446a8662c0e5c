/*
 * Reads an opcode with its length-prefixed payload and routes it. Opcode 0 turns extended opcodes
 * on, 2 answers a ping, a short range goes to the target map or the recolour source, and the rest
 * goes to the Lua callback. Payloads refused by their receiver are logged and dropped.
 */
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/map.h>
#include <client/world/recolorsource.h>

#include <framework/core/logger.h>
#include <framework/net/inputmessage.h>

#include <iterator>

namespace {

using MapReceiver = bool (Map::*)(const std::string&);

// The visual-effect payloads the map decodes itself, from 0x179D on, with the warning a refused one logs.
struct MapPayload {
    MapReceiver receive;
    const char* refused;
};
constexpr uint16_t CreatureRecolorOpcode = 0x179C;
// Order matters: row 0 serves 0x179D and row 3 serves 0x17A0. Adding a row at the end also raises
// LastMapPayloadOpcode.
constexpr MapPayload MapPayloads[] = {
    {&Map::receiveWorldShader, "Invalid world shader payload ignored"},
    {&Map::receiveMaterialCorruption, "Invalid material corruption payload ignored"},
    {&Map::receiveLightOverride, "Invalid light override payload ignored"},
    {&Map::receiveCorruptionSession, "Invalid corruption session payload ignored"},
};
constexpr uint16_t LastMapPayloadOpcode = CreatureRecolorOpcode + std::size(MapPayloads);

}

void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    const uint16_t opcode = msg->getU16();
    const uint32_t length = msg->getU32();
    checkFits(msg, length, 1);
    const std::string payload = msg->getString_v2(length);
    if(opcode == 0) {
        m_extendedOpcodesEnabled = true;
        return;
    }
    if(opcode == 2) {
        // This value lies after the payload, outside the declared length, so it is read even when
        // isMain() is false.
        const uint32_t value = msg->getU32();
        if(isMain())
            g_game.processPingBack(value);
        return;
    }
    if(opcode == CreatureRecolorOpcode) {
        // Without a recolour runtime the payload has nowhere to go and is ignored.
        if(!m_targetMap || (g_recolorSource && !g_recolorSource->receive(m_targetMap, payload)))
            g_logger.warning("Invalid creature recolor payload ignored");
        return;
    }
    if(opcode > CreatureRecolorOpcode && opcode <= LastMapPayloadOpcode) {
        // For example, 0x179E gives index 1, the material corruption row.
        const MapPayload& entry = MapPayloads[opcode - CreatureRecolorOpcode - 1];
        if(!m_targetMap || !(m_targetMap->*entry.receive)(payload))
            g_logger.warning(entry.refused);
        return;
    }
    callLuaField("onExtendedOpcode", static_cast<int>(opcode), payload);
}
