/*
 * Builds the login packet and a few general messages, and supplies the reusable message that other
 * senders start from. Login writes a plain header, then a block with the session key and the
 * account data, pads that block to the RSA key size, encrypts it for versions above 799 and only
 * then switches on XTEA. On the way it turns the interface settings into a view range, applies it
 * to the map and tells the server the same numbers. Ordinary messages take a shorter path:
 * newMessage writes the opcode, the caller appends its fields and send passes it on.
 */
#include <client/protocol/protocolgame.h>

#include <client/session/game.h>
#include <client/world/map.h>

#include <framework/app/graphicalapplication.h>
#include <framework/config/configmanager.h>
#include <framework/core/clock.h>
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/document/krmlnode.h>
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Cell = std::pair<uint8_t, uint8_t>;
// By zoom 3, 5, ... 27: view modes 0 and 1, then view mode 2.
constexpr std::array<Cell, 13> NarrowAwareRanges = {{{3, 2},
                                                     {5, 3},
                                                     {5, 4},
                                                     {7, 5},
                                                     {8, 6},
                                                     {9, 7},
                                                     {11, 8},
                                                     {12, 9},
                                                     {13, 10},
                                                     {15, 11},
                                                     {16, 12},
                                                     {18, 13},
                                                     {19, 14}}};
// Both tables are indexed by (zoom - 3) / 2. Zoom 11 gives entry 4, which is {11, 6} here and {8,
// 6} in the narrow table.
constexpr std::array<Cell, 13> WideAwareRanges = {{{3, 2},
                                                   {5, 3},
                                                   {7, 4},
                                                   {9, 5},
                                                   {11, 6},
                                                   {13, 7},
                                                   {15, 8},
                                                   {17, 9},
                                                   {18, 10},
                                                   {20, 11},
                                                   {22, 12},
                                                   {24, 13},
                                                   {26, 14}}};

constexpr int DefaultViewMode = 0;
// Together with view mode 0 this leads to {8, 6}, the same range awareRangeFor returns when
// neither setting exists. Change them together.
constexpr int DefaultZoom = 11;

// A setting that is missing or not a whole number gives the default.
int settingOr(const KRMLNodePtr& node, const std::string& tag, int fallback, bool& present)
{
    const KRMLNodePtr child = node->get(tag);
    // Reports that the entry exists, not that it could be read. An unreadable entry gives the
    // fallback with present set to true.
    present = static_cast<bool>(child);
    if(!child)
        return fallback;
    try {
        return child->value<int>();
    } catch(const std::exception& e) {
        g_logger.warning(stdext::format("interface setting '%s' is not a whole number, using %d", tag, fallback));
        return fallback;
    }
}

}

// Chooses the range from the settings. {0, 0} means there is none: it is returned without a
// settings node or for a view mode outside 0 to 2, and applyAwareRange then leaves the map alone.
std::pair<uint8_t, uint8_t> ProtocolGame::awareRangeFor(bool hasNode, bool hasViewMode, int viewMode, bool hasZoom,
                                                        int zoom)
{
    if(!hasNode)
        return {0, 0};
    if(!hasViewMode && !hasZoom)
        return {8, 6};
    if(!hasViewMode)
        viewMode = DefaultViewMode;
    if(viewMode < 0 || viewMode > 2)
        return {0, 0};
    if(!hasZoom)
        zoom = DefaultZoom;
    // The tables hold odd zooms only, so an even one goes down by one: 12 becomes 11. The clamp
    // follows, so 2 becomes 1 and then 3, and 40 ends at 27. The index below thus stays within 0
    // to 12.
    if(zoom % 2 == 0)
        --zoom;
    zoom = std::clamp(zoom, 3, 27);
    const auto& row = viewMode == 2 ? WideAwareRanges : NarrowAwareRanges;
    return row[(zoom - 3) / 2];
}

// Returns a message that already holds its opcode. The same object is reused once the member is
// its sole owner, so a caller that keeps the pointer after sending merely forces a new allocation
// next time.
OutputMessagePtr ProtocolGame::newMessage(uint8_t opcode)
{
    // A builder still holding the spare (one that builds while another is under way) gets a message of its own.
    if(!m_spareMessage || m_spareMessage->ref_count() != 1)
        m_spareMessage = OutputMessagePtr(new OutputMessage);
    else
        m_spareMessage->reset();
    m_spareMessage->addU8(opcode);
    return m_spareMessage;
}

void ProtocolGame::applyAwareRange()
{
    if(m_awareRangeX == 0 || m_awareRangeY == 0)
        return;
    // The range reaches one tile further right and down than left and up. For {8, 6} that is 8
    // left, 9 right, 6 up and 7 down, or 18 by 14 tiles with the centre.
    AwareRange range;
    range.top = m_awareRangeY;
    range.right = m_awareRangeX + 1;
    range.bottom = m_awareRangeY + 1;
    range.left = m_awareRangeX;
    m_targetMap->setAwareRange(range);
}

void ProtocolGame::sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    const int version = g_game.getProtocolVersion();
    const bool encrypted = version > 799;
    // A message of its own, not the spare from newMessage.
    OutputMessagePtr message(new OutputMessage);
    if(version == 760) {
        message->addU16(522);
        message->addU8(static_cast<uint8_t>(g_game.getOs()));
    } else {
        message->addU8(0x0a);
        message->addU16(static_cast<uint16_t>(g_game.getOs()));
    }
    message->addU16(static_cast<uint16_t>(g_game.getClientEdition()));
    if(version > 970) {
        message->addU32(static_cast<uint32_t>(g_game.getClientVersion()));
        message->addU8(0);
    }

    // Marks where the RSA block begins. The header before it stays readable, and the block size
    // below is measured from here.
    const uint32_t blockStart = message->getMessageSize();
    // The leading zero byte keeps the padded block, taken as one large number, below the RSA
    // modulus.
    message->addU8(0);
    if(encrypted) {
        // A new key for each login. It travels inside the RSA block, which is how the server
        // learns it.
        generateXteaKey();
        for(const uint32_t word : getXteaKey())
            message->addU32(word);
        message->addU8(0);
    }
    if(g_game.getFeature(Krc::GameFeature(2)))
        message->addString(m_accountName);
    else
        message->addU32(stdext::unsafe_cast<uint32_t>(m_accountName));
    message->addString(m_characterName);
    message->addString(m_accountPassword);
    message->addString(m_hardwareId);
    message->addU32(static_cast<uint32_t>(g_app.getClientRev()));
    if(g_game.getFeature(Krc::GameFeature(3))) {
        message->addU32(challengeTimestamp);
        message->addU8(challengeRandom);
    }

    const KRMLNodePtr settings = g_configs.getNode("n_interface");
    bool hasViewMode = false;
    bool hasZoom = false;
    int viewMode = DefaultViewMode;
    int zoom = DefaultZoom;
    if(settings) {
        viewMode = settingOr(settings, "view_mode", DefaultViewMode, hasViewMode);
        zoom = settingOr(settings, "prefered_zoom", DefaultZoom, hasZoom);
    }
    std::tie(m_awareRangeX, m_awareRangeY) =
        awareRangeFor(static_cast<bool>(settings), hasViewMode, viewMode, hasZoom, zoom);
    // Applied before the packet is sent, so the map already has the range when the server's first
    // answer arrives.
    applyAwareRange();
    message->addU8(m_awareRangeX);
    message->addU8(m_awareRangeY);
    message->addPaddingBytes(4, 0);

    const int keySize = g_crypt.rsaGetSize();
    const int blockSize = static_cast<int>(message->getMessageSize() - blockStart);
    if(encrypted && blockSize > keySize) {
        // Encrypting only the key's worth at the end would leave the start of the block in clear text.
        const std::string error = stdext::format(
            "Login refused: the login data (%d bytes) does not fit the server key (%d bytes)", blockSize, keySize);
        g_logger.error(error);
        if(isMain())
            g_game.processLoginError(error);
        // The disconnect is queued and not done inside this call. The captured pointer keeps the
        // connection alive until then, and the comparison is made when the event runs because the
        // game may have moved to another connection by that time.
        g_dispatcher.addEvent([self = ProtocolGamePtr(this)] {
            if(g_game.getProtocolGame() == self)
                g_game.processDisconnect();
            else
                self->disconnect();
        });
        return;
    }
    // RSA works on a block of exactly the key's size. With a key of 128 bytes and 100 bytes of
    // data, 28 zero bytes are added.
    message->addPaddingBytes(keySize - blockSize, 0);
    if(encrypted)
        message->encryptRsa();
    if(g_game.getFeature(Krc::GameFeature(1)))
        enableChecksum();
    send(message);
    // Must follow the send: the login packet carries the XTEA key, so it cannot itself be
    // encrypted with it.
    if(encrypted)
        enableXteaEncryption();
    m_compression = true;
}

void ProtocolGame::sendEnterGame()
{
    send(newMessage(0x0f));
}

void ProtocolGame::sendLogout()
{
    send(newMessage(0x14));
}

void ProtocolGame::sendPing()
{
    // Noted before the message goes out, so that the time is in place when the answer comes.
    m_pingSentTime.store(g_clock.millis());
    if(g_game.getFeature(Krc::GameFeature(25))) {
        sendExtendedOpcode(2, "");
        return;
    }
    // The qualified name calls the base class's send directly.
    Protocol::send(newMessage(0x1d));
}

void ProtocolGame::sendPingBack()
{
    // A ping that is answered after the connection has closed is dropped without an error.
    if(!isConnected())
        return;
    send(newMessage(0x1e));
}

void ProtocolGame::sendChangeFightModes(Krc::FightModes fightMode, Krc::ChaseModes chaseMode, bool safeFight)
{
    const OutputMessagePtr message = newMessage(0xa0);
    message->addU8(static_cast<uint8_t>(fightMode));
    message->addU8(static_cast<uint8_t>(chaseMode));
    message->addU8(safeFight ? 1 : 0);
    send(message);
}

void ProtocolGame::sendExtendedOpcode(uint16_t opcode, const std::string& buffer)
{
    // The feature has to be enabled on this connection first. Otherwise the message is logged and
    // dropped, which also applies to a ping sent by this route.
    if(!m_extendedOpcodesEnabled) {
        g_logger.error(stdext::format("Unable to send extended opcode %d, extended opcodes are not enabled",
                                      static_cast<int>(opcode)));
        return;
    }
    const OutputMessagePtr message = newMessage(0x32);
    message->addU16(opcode);
    message->addString(buffer);
    send(message);
}
