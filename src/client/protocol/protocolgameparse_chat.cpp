/*
 * Reads the chat, channel, contact and text-editing messages in wire order and passes their values
 * to g_game. Optional fields depend on features, the protocol version or the message mode, so a
 * wrong choice shifts the reads after it. Most handlers read their whole message first and test
 * isMain() only before the g_game call, because a secondary session must still consume its bytes.
 * Talk lines, own private channels and channel closings reach g_game from such sessions too, and
 * rising numbers go to m_targetMap whichever session reads them.
 */
#include <client/protocol/proto.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/animatedtext.h>
#include <client/world/map.h>

#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

bool hasFeature(int feature)
{
    return g_game.getFeature(Krc::GameFeature(feature));
}

// What follows the mode byte of a chat line.
enum class TalkTail { Position, Channel, Nothing, SkippedValue, Unknown };

// Takes the translated mode, not the byte from the wire. A mode put in the wrong group would make
// parseTalk start the text at the wrong byte. Neighbours can differ: 58 is followed by a channel
// id, 59 by a position.
TalkTail talkTail(int mode)
{
    switch(mode) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
    case 34:
    case 35:
    case 42:
    case 43:
    case 59:
    case 60:
    case 61:
        return TalkTail::Position;
    case 6:
    case 7:
    case 8:
    case 13:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
        return TalkTail::Channel;
    case 4:
    case 12:
    case 14:
    case 47:
    case 48:
        return TalkTail::Nothing;
    case 46:
        return TalkTail::SkippedValue;
    default:
        return TalkTail::Unknown;
    }
}

[[noreturn]] void unknownMode(int mode)
{
    // Without a known mode the length of what follows cannot be told, so reading stops here
    // instead of going on at a guessed offset.
    stdext::throw_exception(stdext::format("unknown message mode %d", mode));
}

}

void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    // These 32 bits are dropped, but must be consumed for the name to start at the right byte.
    if(hasFeature(45))
        msg->getU32();
    const std::string name = g_game.formatCreatureName(msg->getString());
    // With feature 46 off the level is not on the wire, so nothing is read and 0 is passed on.
    const int level = hasFeature(46) ? msg->getU16() : 0;
    const Krc::MessageMode mode = Proto::translateMessageModeFromServer(msg->getU8());
    int channelId = 0;
    // Passed on unchanged for modes that carry no position. The stream branch below relies on
    // hasPosition, not on comparing with these values.
    Position position(65535, 65535, 255);
    bool hasPosition = false;
    switch(talkTail(mode)) {
    case TalkTail::Position:
        position = getPosition(msg);
        hasPosition = true;
        break;
    case TalkTail::Channel:
        channelId = msg->getU16();
        break;
    case TalkTail::Nothing:
        break;
    case TalkTail::SkippedValue:
        // Mode 46 puts four bytes ahead of the text; left unread, they would be taken for the
        // start of the string.
        msg->getU32();
        break;
    case TalkTail::Unknown:
        unknownMode(mode);
    }
    const std::string text = msg->getString();
    // Modes 58 to 61 carry a second string after the text, whichever tail they had: a channel id
    // for 58, a position for 59 to 61. Other modes pass an empty one.
    const std::string extra = mode >= 58 && mode <= 61 ? msg->getString() : std::string();
    // Only positioned lines of a secondary session with a positive session id take this path. A
    // channel line from the same session still goes to processTalk.
    if(!isMain() && hasPosition && m_sessionId > 0) {
        g_game.processStreamCreatureSay(m_sessionId, name, level, mode, text, channelId, position, extra);
        return;
    }
    g_game.processTalk(name, level, mode, text, channelId, position, extra);
}

void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    const int count = msg->getU8();
    // Four bytes is the least a channel can take: two for the id and two for the length of an
    // empty name. The check stands ahead of reserve, which relies on the count.
    checkFits(msg, count, 4);
    std::vector<std::tuple<int, std::string>> channels;
    channels.reserve(count);
    for(int i = 0; i < count; ++i) {
        // Read in its own statement because C++ does not fix the order in which arguments are
        // evaluated; with both reads inside the call, the name could be taken before the id.
        const int id = msg->getU16();
        channels.emplace_back(id, msg->getString());
    }
    if(isMain())
        g_game.processChannelList(channels);
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const int channelId = msg->getU16();
    const std::string name = msg->getString();
    if(hasFeature(11)) {
        // The channel's joined and invited players: read and not kept.
        for(int list = 0; list < 2; ++list) {
            const int count = msg->getU16();
            // An empty name still takes its two length bytes, so 300 names need at least 600.
            checkFits(msg, count, 2);
            for(int i = 0; i < count; ++i)
                g_game.formatCreatureName(msg->getString());
        }
    }
    if(isMain())
        g_game.processOpenChannel(channelId, name);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    if(isMain())
        g_game.processOpenPrivateChannel(name);
}

void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    if(isMain())
        g_game.processRuleViolationRemove(name);
}

void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    if(isMain())
        g_game.processRuleViolationCancel(name);
}

// A session's own channels reach the chat like the player's, and the session also tells whose they are.
void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const int channelId = msg->getU16();
    const std::string name = msg->getString();
    g_game.processOpenOwnPrivateChannel(channelId, name);
    // Without a Lua state only the callback is left out; the channel has already been opened
    // above.
    if(!isMain() && g_lua.getLuaState())
        g_lua.callGlobalField("g_game", "onStreamOpenChannel", m_characterName, channelId, name);
}

// Like opening an own channel, closing one is passed to g_game by any session, and a secondary
// session also reports it to scripts under its character's name.
void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg)
{
    const int channelId = msg->getU16();
    g_game.processCloseChannel(channelId);
    if(!isMain() && g_lua.getLuaState())
        g_lua.callGlobalField("g_game", "onStreamCloseChannel", m_characterName, channelId);
}

void ProtocolGame::addRisingNumber(const Position& position, uint32_t value, int color)
{
    const AnimatedTextPtr text(new AnimatedText);
    text->setColor(color);
    text->setText(std::to_string(value));
    m_targetMap->addThing(text, position, -1);
}

// The switch consumes whatever a mode puts before the text, which ends every accepted form. Modes
// without a case of their own carry the text alone.
void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const Krc::MessageMode mode = Proto::translateMessageModeFromServer(msg->getU8());
    switch(mode) {
    case 6:
        msg->getU16();
        break;
    case 21:
    case 22:
    case 25: {
        const Position position = getPosition(msg);
        const uint32_t valueA = msg->getU32();
        const int colorA = msg->getU8();
        const uint32_t valueB = msg->getU32();
        const int colorB = msg->getU8();
        // A zero half shows no number: 120 and 0 give one rising text. Both halves are read before
        // either test, so the text is found regardless.
        if(valueA != 0)
            addRisingNumber(position, valueA, colorA);
        if(valueB != 0)
            addRisingNumber(position, valueB, colorB);
        break;
    }
    // One value and colour here, and the number is shown even when it is 0.
    case 23:
    case 24:
    case 26:
    case 27: {
        const Position position = getPosition(msg);
        const uint32_t value = msg->getU32();
        const int color = msg->getU8();
        addRisingNumber(position, value, color);
        break;
    }
    // unknownMode throws, so control never falls through to default.
    case Krc::MessageInvalid:
        unknownMode(mode);
    default:
        break;
    }
    const std::string text = msg->getString();
    if(isMain())
        g_game.processTextMessage(mode, text);
}

void ProtocolGame::parseVipAdd(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string name = g_game.formatCreatureName(msg->getString());
    uint32_t icon = 0;
    bool notify = false;
    // Later versions insert a string, an icon and a notify flag between the name and the state.
    // The string is dropped; older versions leave icon 0 and notify false.
    if(g_game.getProtocolVersion() > 962) {
        msg->getString();
        icon = msg->getU32();
        notify = msg->getU8() != 0;
    }
    const uint32_t state = msg->getU8();
    if(isMain())
        g_game.processVipAdd(id, name, state, icon, notify);
}

void ProtocolGame::parseVipState(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // With feature 35 off no state byte is sent, and the change counts as state 1.
    const uint32_t state = hasFeature(35) ? msg->getU8() : 1;
    if(isMain())
        g_game.processVipStateChange(id, state);
}

// Consumes the message without acting on it, so that the reader ends up at the next one.
void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    msg->getU16();
    g_game.formatCreatureName(msg->getString());
    msg->getU8();
}

void ProtocolGame::parseEditText(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const int itemId = msg->getU16();
    // This byte and the 16 bits after it are skipped to reach the maximum length.
    msg->getU8();
    msg->getU16();
    const int maxLength = msg->getU16();
    const std::string text = msg->getString();
    const std::string writer = msg->getString();
    const std::string date = msg->getString();
    if(isMain())
        g_game.processEditText(id, itemId, maxLength, text, writer, date);
}

void ProtocolGame::parseEditList(const InputMessagePtr& msg)
{
    // The door byte comes first on the wire, while processEditList takes the id first.
    const int doorId = msg->getU8();
    const uint32_t id = msg->getU32();
    const std::string text = msg->getString();
    if(isMain())
        g_game.processEditList(id, doorId, text);
}
