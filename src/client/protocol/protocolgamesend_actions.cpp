/*
 * Turns the player's actions into messages for the server, one method for each kind of request.
 * Nearly all follow the same path: newMessage starts the shared message with the opcode, the
 * fields are added in the order and width the server reads, and send hands it over. Requests
 * without fields go through sendOpcode, and map positions through addPosition. The order of the
 * add calls is the wire format, so it may not be rearranged even where it differs from the
 * parameter order. A few methods check the protocol version or a feature first, because the layout
 * depends on it.
 */
#include <client/protocol/protocolgame.h>

#include <client/protocol/proto.h>
#include <client/session/game.h>

#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

#include <array>

namespace {

// The server's code of each direction of an auto walk, by Krc::Direction; anything else is sent as 0.
constexpr std::array<uint8_t, 8> AutoWalkCodes = {3, 1, 7, 5, 2, 8, 6, 4};

// Counted in bytes of the string: 255 still goes out, 256 is refused.
constexpr int MaxTalkLength = 255;
// The channel a critter encyclopedia entry is opened on.
constexpr uint16_t CritdexChannel = 666;

// Takes the client's mode number, not the translated one that goes on the wire. This list and the
// one in talkCarriesReceiver have no mode in common, so a message carries at most one of the two
// extra fields.
bool talkCarriesChannel(Krc::MessageMode mode)
{
    return mode == 6 || mode == 7 || mode == 8 || mode == 13;
}

bool talkCarriesReceiver(Krc::MessageMode mode)
{
    return mode == 5 || mode == 15 || mode == 47;
}

}

// For requests that consist of the opcode alone.
void ProtocolGame::sendOpcode(uint8_t opcode)
{
    send(newMessage(opcode));
}

// Writes five bytes: x and y with 16 bits each, then z with 8. The casts keep only the low bits,
// so a coordinate of -1 arrives as 65535.
void ProtocolGame::addPosition(const OutputMessagePtr& message, const Position& position) const
{
    message->addU16(static_cast<uint16_t>(position.x));
    message->addU16(static_cast<uint16_t>(position.y));
    message->addU8(static_cast<uint8_t>(position.z));
}

// Only tells the server. Neither the stored range nor the map's own range changes here, unlike at
// login.
void ProtocolGame::sendChangeMapAwareRange(int x, int y)
{
    const OutputMessagePtr message = newMessage(0x33);
    message->addU8(static_cast<uint8_t>(x));
    message->addU8(static_cast<uint8_t>(y));
    send(message);
}

void ProtocolGame::sendDuelRequest(uint32_t creatureId)
{
    const OutputMessagePtr message = newMessage(0x34);
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendDuelType(int type, bool flag)
{
    const OutputMessagePtr message = newMessage(0x35);
    message->addU8(static_cast<uint8_t>(type));
    // This flag is sent as 1 or 2, not as 1 or 0 like the other flags here.
    message->addU8(flag ? 1 : 2);
    send(message);
}

void ProtocolGame::sendTransform(uint32_t id)
{
    const OutputMessagePtr message = newMessage(0x36);
    message->addU32(id);
    send(message);
}

void ProtocolGame::sendRequestMapRefresh()
{
    sendOpcode(0x37);
}

void ProtocolGame::sendStreamThumbnail(const std::string& data)
{
    const OutputMessagePtr message = newMessage(0x38);
    message->addString(data);
    send(message);
}

// Differs from sendRequestMapRefresh only in the opcode.
void ProtocolGame::sendRequestMapRefreshClearKnown()
{
    sendOpcode(0x39);
}

// Sends a whole path in one message: a count byte, then one code byte for each step. Directions 0,
// 1 and 4 become 3, 1 and 2. As the count is a single byte, one message can describe at most 255
// steps.
void ProtocolGame::sendAutoWalk(const std::vector<Krc::Direction>& steps)
{
    const OutputMessagePtr message = newMessage(0x64);
    message->addU8(static_cast<uint8_t>(steps.size()));
    for(const Krc::Direction step : steps) {
        // Going through unsigned turns a negative direction into a very large index, so the single
        // upper bound check below catches it too and sends 0.
        const auto index = static_cast<std::size_t>(static_cast<unsigned>(step));
        message->addU8(index < AutoWalkCodes.size() ? AutoWalkCodes[index] : 0);
    }
    send(message);
}

// The four straight steps use the opcodes 0x65 to 0x68, clockwise from north. The direction lies
// in the opcode, so there is nothing to append.
void ProtocolGame::sendWalkNorth()
{
    sendOpcode(0x65);
}

void ProtocolGame::sendWalkEast()
{
    sendOpcode(0x66);
}

void ProtocolGame::sendWalkSouth()
{
    sendOpcode(0x67);
}

void ProtocolGame::sendWalkWest()
{
    sendOpcode(0x68);
}

void ProtocolGame::sendStop()
{
    sendOpcode(0x69);
}

// The diagonal steps continue at 0x6a, clockwise from north-east. 0x69 in between is the stop
// request.
void ProtocolGame::sendWalkNorthEast()
{
    sendOpcode(0x6a);
}

void ProtocolGame::sendWalkSouthEast()
{
    sendOpcode(0x6b);
}

void ProtocolGame::sendWalkSouthWest()
{
    sendOpcode(0x6c);
}

void ProtocolGame::sendWalkNorthWest()
{
    sendOpcode(0x6d);
}

// Turning has its own opcodes, 0x6f to 0x72, in the same clockwise order as the straight steps.
void ProtocolGame::sendTurnNorth()
{
    sendOpcode(0x6f);
}

void ProtocolGame::sendTurnEast()
{
    sendOpcode(0x70);
}

void ProtocolGame::sendTurnSouth()
{
    sendOpcode(0x71);
}

void ProtocolGame::sendTurnWest()
{
    sendOpcode(0x72);
}

// The count or subtype has one byte here, while sendMove gives its count two.
void ProtocolGame::sendEquipItem(int itemId, int countOrSubType)
{
    const OutputMessagePtr message = newMessage(0x77);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(countOrSubType));
    send(message);
}

// Names the thing three ways, by position, id and stack position, and then gives the target. The
// target has no stack position.
void ProtocolGame::sendMove(const Position& from, int thingId, int stackPos, const Position& to, int count)
{
    const OutputMessagePtr message = newMessage(0x78);
    addPosition(message, from);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    addPosition(message, to);
    message->addU16(static_cast<uint16_t>(count));
    send(message);
}

void ProtocolGame::sendInspectNpcTrade(int itemId, int count)
{
    const OutputMessagePtr message = newMessage(0x79);
    message->addU16(static_cast<uint16_t>(itemId));
    // The count has 16 bits here, but the amounts in sendBuyItem and sendSellItem have 32.
    message->addU16(static_cast<uint16_t>(count));
    send(message);
}

// Writes the id, the amount and then the two flags as separate bytes. Swapping the flags would
// still give a well-formed message with another meaning.
void ProtocolGame::sendBuyItem(int itemId, int amount, bool ignoreCapacity, bool buyWithBackpack)
{
    const OutputMessagePtr message = newMessage(0x7a);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU32(static_cast<uint32_t>(amount));
    message->addU8(ignoreCapacity ? 1 : 0);
    message->addU8(buyWithBackpack ? 1 : 0);
    send(message);
}

// Same start as sendBuyItem, but with a single flag at the end.
void ProtocolGame::sendSellItem(int itemId, int amount, bool ignoreEquipped)
{
    const OutputMessagePtr message = newMessage(0x7b);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU32(static_cast<uint32_t>(amount));
    message->addU8(ignoreEquipped ? 1 : 0);
    send(message);
}

void ProtocolGame::sendCloseNpcTrade()
{
    sendOpcode(0x7c);
}

// The creature id stands last, after the full description of the offered thing.
void ProtocolGame::sendRequestTrade(const Position& pos, int thingId, int stackPos, uint32_t creatureId)
{
    const OutputMessagePtr message = newMessage(0x7d);
    addPosition(message, pos);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendInspectTrade(bool counterOffer, int index)
{
    const OutputMessagePtr message = newMessage(0x7e);
    message->addU8(counterOffer ? 1 : 0);
    message->addU8(static_cast<uint8_t>(index));
    send(message);
}

void ProtocolGame::sendAcceptTrade()
{
    sendOpcode(0x7f);
}

void ProtocolGame::sendRejectTrade()
{
    sendOpcode(0x80);
}

// The index is the last byte, after the stack position. Both are single bytes, so swapping them
// would go unnoticed on this side.
void ProtocolGame::sendUseItem(const Position& pos, int thingId, int stackPos, int index)
{
    const OutputMessagePtr message = newMessage(0x82);
    addPosition(message, pos);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    message->addU8(static_cast<uint8_t>(index));
    send(message);
}

// Describes both ends in the same way: position, id and stack position take eight bytes each, so
// the message has 17 bytes with its opcode.
void ProtocolGame::sendUseItemWith(const Position& from, int itemId, int fromStackPos, const Position& to,
                                   int toThingId, int toStackPos)
{
    const OutputMessagePtr message = newMessage(0x83);
    addPosition(message, from);
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(fromStackPos));
    addPosition(message, to);
    message->addU16(static_cast<uint16_t>(toThingId));
    message->addU8(static_cast<uint8_t>(toStackPos));
    send(message);
}

// The target is given by creature id and not by position, so the message does not depend on which
// tile the creature stands on.
void ProtocolGame::sendUseOnCreature(const Position& pos, int thingId, int stackPos, uint32_t creatureId)
{
    const OutputMessagePtr message = newMessage(0x84);
    addPosition(message, pos);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendRotateItem(const Position& pos, int thingId, int stackPos)
{
    const OutputMessagePtr message = newMessage(0x85);
    addPosition(message, pos);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    send(message);
}

// The container id is sent as one byte, matching the byte parseItemColorChange reads for a
// container.
void ProtocolGame::sendCloseContainer(int containerId)
{
    const OutputMessagePtr message = newMessage(0x87);
    message->addU8(static_cast<uint8_t>(containerId));
    send(message);
}

void ProtocolGame::sendUpContainer(int containerId)
{
    const OutputMessagePtr message = newMessage(0x88);
    message->addU8(static_cast<uint8_t>(containerId));
    send(message);
}

void ProtocolGame::sendEditText(uint32_t id, const std::string& text)
{
    const OutputMessagePtr message = newMessage(0x89);
    message->addU32(id);
    message->addString(text);
    send(message);
}

// The door byte goes before the id although the id is the first parameter. sendEditText has no
// such byte and starts with the id.
void ProtocolGame::sendEditList(uint32_t id, int doorId, const std::string& text)
{
    const OutputMessagePtr message = newMessage(0x8a);
    message->addU8(static_cast<uint8_t>(doorId));
    message->addU32(id);
    message->addString(text);
    send(message);
}

void ProtocolGame::sendSeekInContainer(int containerId, int index)
{
    const OutputMessagePtr message = newMessage(0x8b);
    message->addU8(static_cast<uint8_t>(containerId));
    // The index needs 16 bits here, whereas the container id keeps its single byte.
    message->addU16(static_cast<uint16_t>(index));
    send(message);
}

void ProtocolGame::sendLook(const Position& pos, int thingId, int stackPos)
{
    const OutputMessagePtr message = newMessage(0x8c);
    addPosition(message, pos);
    message->addU16(static_cast<uint16_t>(thingId));
    message->addU8(static_cast<uint8_t>(stackPos));
    send(message);
}

// The counterpart of sendLook for a creature: the id alone replaces position, thing id and stack
// position.
void ProtocolGame::sendLookCreature(uint32_t creatureId)
{
    const OutputMessagePtr message = newMessage(0x8d);
    message->addU32(creatureId);
    send(message);
}

// Checks the text, translates the mode, and only then starts a message. The layout is opcode, mode
// byte, an optional channel or receiver, and the text. Mode 7 puts a 16-bit channel before the
// text, mode 5 a name, and mode 1 nothing.
void ProtocolGame::sendTalk(Krc::MessageMode mode, int channelId, const std::string& receiver,
                            const std::string& message)
{
    // An empty text is dropped silently, while one that is too long is logged.
    if(message.empty())
        return;
    if(message.size() > MaxTalkLength) {
        g_logger.logFunc(Fw::LogError, "message too large", __PRETTY_FUNCTION__);
        return;
    }
    const int serverMode = Proto::translateMessageModeToServer(mode);
    // A negative result means that the current protocol has no counterpart for the mode.
    if(serverMode < 0) {
        // Written as a byte it would reach the server as mode 255.
        g_logger.error(stdext::format("Unable to send a message in mode %d, protocol version %d has no such mode",
                                      static_cast<int>(mode), g_game.getProtocolVersion()));
        return;
    }
    const OutputMessagePtr out = newMessage(0x96);
    out->addU8(static_cast<uint8_t>(serverMode));
    // The client's mode decides on the extra field, since the translated number can differ between
    // protocol versions. The argument that is not used is ignored.
    if(talkCarriesChannel(mode))
        out->addU16(static_cast<uint16_t>(channelId));
    else if(talkCarriesReceiver(mode))
        out->addString(receiver);
    out->addString(message);
    send(out);
}

void ProtocolGame::sendRequestChannels()
{
    sendOpcode(0x97);
}

void ProtocolGame::sendJoinChannel(int channelId)
{
    const OutputMessagePtr message = newMessage(0x98);
    message->addU16(static_cast<uint16_t>(channelId));
    send(message);
}

// Shares its opcode with sendJoinChannel. The fixed channel number is what tells the two apart,
// and the 16-bit entry follows it.
void ProtocolGame::sendOpenCritdex(int entry)
{
    const OutputMessagePtr message = newMessage(0x98);
    message->addU16(CritdexChannel);
    message->addU16(static_cast<uint16_t>(entry));
    send(message);
}

void ProtocolGame::sendLeaveChannel(int channelId)
{
    const OutputMessagePtr message = newMessage(0x99);
    message->addU16(static_cast<uint16_t>(channelId));
    send(message);
}

void ProtocolGame::sendOpenPrivateChannel(const std::string& name)
{
    const OutputMessagePtr message = newMessage(0x9a);
    message->addString(name);
    send(message);
}

// The reporter's name identifies the report, and sendCloseRuleViolation uses the same field to
// close it.
void ProtocolGame::sendOpenRuleViolation(const std::string& reporter)
{
    const OutputMessagePtr message = newMessage(0x9b);
    message->addString(reporter);
    send(message);
}

void ProtocolGame::sendCloseRuleViolation(const std::string& reporter)
{
    const OutputMessagePtr message = newMessage(0x9c);
    message->addString(reporter);
    send(message);
}

void ProtocolGame::sendCancelRuleViolation()
{
    sendOpcode(0x9d);
}

void ProtocolGame::sendCloseNpcChannel()
{
    sendOpcode(0x9e);
}

// The sequence number is passed through as given. Counting it up is the caller's task.
void ProtocolGame::sendAttack(uint32_t creatureId, uint32_t seq)
{
    const OutputMessagePtr message = newMessage(0xa1);
    message->addU32(creatureId);
    message->addU32(seq);
    send(message);
}

// Same layout as sendAttack. Only the opcode tells the server which of the two is meant.
void ProtocolGame::sendFollow(uint32_t creatureId, uint32_t seq)
{
    const OutputMessagePtr message = newMessage(0xa2);
    message->addU32(creatureId);
    message->addU32(seq);
    send(message);
}

// The four party requests from here to sendPassLeadership have one layout, a 32-bit creature id,
// and take consecutive opcodes from 0xa3 to 0xa6.
void ProtocolGame::sendInviteToParty(uint32_t creatureId)
{
    const OutputMessagePtr message = newMessage(0xa3);
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendJoinParty(uint32_t creatureId)
{
    const OutputMessagePtr message = newMessage(0xa4);
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendRevokeInvitation(uint32_t creatureId)
{
    const OutputMessagePtr message = newMessage(0xa5);
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendPassLeadership(uint32_t creatureId)
{
    const OutputMessagePtr message = newMessage(0xa6);
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendLeaveParty()
{
    sendOpcode(0xa7);
}

void ProtocolGame::sendShareExperience(bool active)
{
    const OutputMessagePtr message = newMessage(0xa8);
    message->addU8(active ? 1 : 0);
    // Versions before 910 expect one more byte. At 860 the message is opcode, flag and 0, at 910
    // it ends after the flag.
    if(g_game.getProtocolVersion() < 910)
        message->addU8(0);
    send(message);
}

void ProtocolGame::sendOpenOwnChannel()
{
    sendOpcode(0xaa);
}

void ProtocolGame::sendInviteToOwnChannel(const std::string& name)
{
    const OutputMessagePtr message = newMessage(0xab);
    message->addString(name);
    send(message);
}

void ProtocolGame::sendExcludeFromOwnChannel(const std::string& name)
{
    const OutputMessagePtr message = newMessage(0xac);
    message->addString(name);
    send(message);
}

void ProtocolGame::sendCancelAttackAndFollow()
{
    sendOpcode(0xbe);
}

void ProtocolGame::sendRefreshContainer(int containerId)
{
    const OutputMessagePtr message = newMessage(0xca);
    message->addU8(static_cast<uint8_t>(containerId));
    send(message);
}

void ProtocolGame::sendRequestOutfit()
{
    sendOpcode(0xd2);
}

// The outfit id takes two bytes and the next five fields one byte each, in exactly this order.
void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const OutputMessagePtr message = newMessage(0xd3);
    message->addU16(static_cast<uint16_t>(outfit.getId()));
    message->addU8(static_cast<uint8_t>(outfit.getHead()));
    message->addU8(static_cast<uint8_t>(outfit.getBody()));
    message->addU8(static_cast<uint8_t>(outfit.getLegs()));
    message->addU8(static_cast<uint8_t>(outfit.getFeet()));
    message->addU8(static_cast<uint8_t>(outfit.getAddons()));
    // The mount is added only with this feature: the message has 10 bytes with it and 8 without.
    // Sending it regardless would leave the server with two bytes it does not expect.
    if(g_game.getFeature(Krc::GameFeature(12)))
        message->addU16(static_cast<uint16_t>(outfit.getMount()));
    send(message);
}

void ProtocolGame::sendMountStatus(bool mounted)
{
    // Depends on the same feature as the mount field in sendChangeOutfit. Without it nothing is
    // sent and an error is logged.
    if(!g_game.getFeature(Krc::GameFeature(12))) {
        g_logger.error("ProtocolGame::sendMountStatus does not support the current protocol.");
        return;
    }
    const OutputMessagePtr message = newMessage(0xd4);
    message->addU8(mounted ? 1 : 0);
    send(message);
}

void ProtocolGame::sendSortContainer(int containerId)
{
    const OutputMessagePtr message = newMessage(0xd5);
    message->addU8(static_cast<uint8_t>(containerId));
    send(message);
}

void ProtocolGame::sendTvUse()
{
    sendOpcode(0xd8);
}

void ProtocolGame::sendTvStop()
{
    sendOpcode(0xd9);
}

// Adding goes by name, while sendRemoveVip goes by the player's id.
void ProtocolGame::sendAddVip(const std::string& name)
{
    const OutputMessagePtr message = newMessage(0xdc);
    message->addString(name);
    send(message);
}

void ProtocolGame::sendRemoveVip(uint32_t playerId)
{
    const OutputMessagePtr message = newMessage(0xdd);
    message->addU32(playerId);
    send(message);
}

void ProtocolGame::sendBugReport(const std::string& comment)
{
    const OutputMessagePtr message = newMessage(0xe6);
    message->addString(comment);
    send(message);
}

// Two single bytes and three texts are followed by a 16-bit statement id and the flag. The comment
// goes before the statement, and as both are strings a swap would not show up here.
void ProtocolGame::sendRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                                     const std::string& statement, int statementId, bool ipBanishment)
{
    const OutputMessagePtr message = newMessage(0xe7);
    message->addString(target);
    message->addU8(static_cast<uint8_t>(reason));
    message->addU8(static_cast<uint8_t>(action));
    message->addString(comment);
    message->addString(statement);
    message->addU16(static_cast<uint16_t>(statementId));
    message->addU8(ipBanishment ? 1 : 0);
    send(message);
}

void ProtocolGame::sendDebugReport(const std::string& a, const std::string& b, const std::string& c,
                                   const std::string& d)
{
    const OutputMessagePtr message = newMessage(0xe8);
    // The list holds pointers because a braced list of strings would copy all four texts. The
    // order in the list is the order on the wire.
    for(const std::string* text : {&a, &b, &c, &d})
        message->addString(*text);
    send(message);
}

void ProtocolGame::sendRequestQuestLog()
{
    sendOpcode(0xf0);
}

// sendRequestQuestLog asks without any field, this request names one quest by a 16-bit id.
void ProtocolGame::sendRequestQuestLine(int questId)
{
    const OutputMessagePtr message = newMessage(0xf1);
    message->addU16(static_cast<uint16_t>(questId));
    send(message);
}

// The subtype is written before the item id, the reverse of the parameter order.
void ProtocolGame::sendRequestItemInfo(int itemId, int subType, int index)
{
    const OutputMessagePtr message = newMessage(0xf3);
    message->addU8(static_cast<uint8_t>(subType));
    message->addU16(static_cast<uint16_t>(itemId));
    message->addU8(static_cast<uint8_t>(index));
    send(message);
}

// The dialog id keeps its full 32 bits, while button and choice are cut to one byte each, so
// values from 0 to 255 arrive unchanged.
void ProtocolGame::sendAnswerModalDialog(int dialogId, int button, int choice)
{
    const OutputMessagePtr message = newMessage(0xf9);
    message->addU32(static_cast<uint32_t>(dialogId));
    message->addU8(static_cast<uint8_t>(button));
    message->addU8(static_cast<uint8_t>(choice));
    send(message);
}
