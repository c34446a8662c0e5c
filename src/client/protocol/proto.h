#pragma once

#include <client/const.h>

#include <cstdint>
#include <map>

// Translation between the client's message modes and the server's mode byte, which differs by protocol
// version. One table serves every connection; the game session rebuilds it when the protocol version changes.
// Logic thread only.
namespace Proto {

// Empties the table and fills it with the band of that version (empty below 760).
void buildMessageModesMap(int version);
// The lowest client mode that sends this byte, or MessageInvalid.
Krc::MessageMode translateMessageModeFromServer(std::uint8_t mode);
// The byte a client mode is sent as, or -1 for a mode above 48 or one the band cannot send.
int translateMessageModeToServer(Krc::MessageMode mode);

// Client mode to server byte, ordered by client mode.
extern std::map<std::uint8_t, std::uint8_t> messageModesMap;

}
