/*
 * Carries a game connection from login to teardown, apart from parsing and building the messages.
 * Once connected, it either starts the session at once or first asks a proxy for a tunnel and
 * starts when the proxy accepts. Each received frame is checked and timed on arrival, then queued
 * for parsing, and the next read is requested only after that parse. Errors are handled in
 * dispatcher events that hold a reference to the protocol. Outgoing messages pass a token bucket
 * before the framed send. Closing the parse queue marks the protocol as finished, and late frames
 * and errors are then ignored.
 */
#include <client/protocol/protocolgame.h>

#include <client/session/game.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>

#include <framework/core/clock.h>
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/net/connection.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/format.h>

ProtocolGame::ProtocolGame() : m_targetMap(&g_map)
{
    // With big packets on, onRecv reads the length in the first frame as 32 bits instead of 16.
    setBigPackets(true);
}

ProtocolGame::~ProtocolGame()
{
    m_parseQueue.close();
}

void ProtocolGame::login(const std::string& accountName, const std::string& accountPassword, const std::string& host,
                         uint16_t port, const std::string& characterName, bool useProxy, const std::string& proxyHost,
                         uint16_t proxyPort, std::string hardwareId)
{
    m_accountName = accountName;
    m_accountPassword = accountPassword;
    m_characterName = characterName;
    m_hardwareId = std::move(hardwareId);
    connect(host, port, useProxy, proxyHost, proxyPort, m_proxyUser, m_proxyPassword);
}

// Call this before login, which hands the stored values to connect; sendTunnelRequest reads them
// again later.
void ProtocolGame::setProxyCredentials(const std::string& user, const std::string& password)
{
    m_proxyUser = user;
    m_proxyPassword = password;
}

void ProtocolGame::setMap(Map* map, std::shared_ptr<Map> owner)
{
    Map* target = map ? map : &g_map;
    // The owner is compared too, because the same map may arrive with a different owner that has
    // to be kept.
    if(target == m_targetMap && owner == m_targetMapOwner)
        return;
    // The pointer moves before the old owner is released, so it never points at a map that release
    // destroys.
    m_targetMap = target;
    m_targetMapOwner = std::move(owner);
}

void ProtocolGame::disconnect()
{
    // Queued tasks hold references to this protocol, and dropping them could release the last one;
    // self keeps the object alive until the base disconnect has returned.
    const ProtocolGamePtr self(this);
    m_parseQueue.close();
    Protocol::disconnect();
}

void ProtocolGame::onConnect()
{
    // At this point only the proxy has been reached, so the session start is left to recv_proxy.
    if(usesProxy()) {
        sendTunnelRequest();
        return;
    }
    m_firstPacket = true;
    Protocol::onConnect();
    startSession();
}

void ProtocolGame::startSession()
{
    m_firstPacket = true;
    // A player set beforehand, as a session protocol has, is kept; otherwise the game's own player
    // is used.
    if(!m_localPlayer)
        m_localPlayer = g_game.getLocalPlayer();
    // The checksum is switched on before the login packet so that this packet is already sent with
    // it.
    if(g_game.getFeature(Krc::GameFeature(1)))
        enableChecksum();
    // With feature 3 on, nothing is sent here and the protocol goes straight to reading; without
    // it, the login packet goes out first with zero challenge values.
    if(!g_game.getFeature(Krc::GameFeature(3))) {
        // Inside a network callback: a packet that cannot be built ends the login, not the program.
        try {
            sendLoginPacket(0, 0);
        } catch(const std::exception& e) {
            g_logger.error(stdext::format("login packet could not be sent: %s", e.what()));
            // By the time the event runs, the game may have moved on to another protocol. Only the
            // current one reports a login failure; an outdated one just disconnects.
            g_dispatcher.addEvent([self = ProtocolGamePtr(this), what = std::string(e.what())] {
                if(g_game.getProtocolGame() == self)
                    g_game.processLoginFailure("The login packet could not be sent: " + what);
                else
                    self->disconnect();
            });
            return;
        }
    }
    recv();
}

void ProtocolGame::sendTunnelRequest()
{
    const std::string target = stdext::format("%s:%d", getHost(), static_cast<int>(getPort()));
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if(!m_proxyUser.empty())
        request += "Proxy-Authorization: Basic " + g_crypt.base64Encode(m_proxyUser + ":" + m_proxyPassword) + "\r\n";
    request += "Proxy-Connection: close\r\n\r\n";
    const ConnectionPtr connection = getConnection();
    if(!connection)
        return;
    // Drops whatever an earlier reply left in the buffer, so that parsing starts with this
    // request's answer.
    clearProxyResponse();
    // The request is plain text for the proxy, so it is written straight to the connection and
    // bypasses the throttle and framing of send.
    connection->write(reinterpret_cast<const uint8_t*>(request.data()), request.size());
    readProxyReply();
}

void ProtocolGame::readProxyReply()
{
    const ConnectionPtr connection = getConnection();
    if(!connection)
        return;
    // The callback holds both the protocol and the connection it read from, so both outlive the
    // wait and can be compared when data arrives.
    connection->read_some([self = ProtocolGamePtr(this), connection](const uint8_t* data, uint32_t size) {
        // A reply of a connection given up since is not ours any more.
        if(self->getConnection() != connection)
            return;
        // The connection hands over what one receive brought, far below 64 KiB; longer pieces go in parts.
        while(size > 0xFFFF) {
            self->recv_proxy(data, uint16_t(0xFFFF));
            data += 0xFFFF;
            size -= 0xFFFF;
        }
        self->recv_proxy(data, static_cast<uint16_t>(size));
    });
}

// Feeds one piece of the reply to the parser. A result of 0 means the reply is incomplete and
// another read is needed, 1 means the tunnel is open, and anything else is a refusal that is
// reported with its code and text before the disconnect.
void ProtocolGame::recv_proxy(const uint8_t* data, uint16_t size)
{
    uint16_t code = 0;
    std::string text;
    const int result = parseProxyResponse(data, size, code, text);
    if(result == 0) {
        readProxyReply();
        return;
    }
    if(result == 1) {
        // The server's first bytes may have come with the reply.
        const std::string leftover = takeProxyLeftover();
        // The bytes go back before startSession calls recv, so the first frame is read from its
        // beginning.
        if(const ConnectionPtr connection = getConnection(); connection && !leftover.empty())
            connection->putBack(reinterpret_cast<const uint8_t*>(leftover.data()), leftover.size());
        startSession();
        return;
    }
    clearProxyResponse();
    g_game.processProxyError(code, text);
    disconnect();
}

void ProtocolGame::onRecv(const InputMessagePtr& message)
{
    if(m_parseQueue.isClosed())
        return;

    if(m_firstPacket) {
        m_firstPacket = false;
        // Only the first frame carries this inner length, which must equal the bytes left after
        // it.
        const uint32_t length = getBigPackets() ? message->getU32() : message->getU16();
        if(length != static_cast<uint32_t>(message->getUnreadSize())) {
            g_dispatcher.addEvent([] { g_logger.error("invalid message size"); });
            // No parse task is queued for a rejected frame, so the next read has to be requested
            // here.
            if(isConnected())
                recv();
            return;
        }
    }

    if(message->getUnreadSize() >= 1) {
        const uint8_t opcode = message->peekU8();
        // Feature 24 decides which of the two ping opcodes is the answer; the other one is not
        // timed.
        const bool pingBack = g_game.getFeature(Krc::GameFeature(24)) ? opcode == 0x1e : opcode == 0x1d;
        const int64_t now = g_clock.millis();
        const int64_t sent = m_pingSentTime.load();
        // A sent time of 0 means no ping has gone out, and one later than now would give a
        // negative duration.
        if(pingBack && sent > 0 && sent <= now) {
            m_lastPingBackTime.store(now);
            uint32_t server = 0;
            // More than four unread bytes means the opcode is followed by a 32-bit server time.
            // The read position is restored afterwards so that parseMessage still sees the whole
            // message.
            if(message->getUnreadSize() > 4) {
                const uint32_t position = message->getReadPos();
                message->getU8();
                server = message->getU32();
                message->setReadPos(position);
                m_pingServerTime.store(server);
            }
            const int64_t elapsed = now - sent;
            // The server's share is subtracted and the result capped at 999: 180 ms elapsed with
            // 30 reported gives 150. If the server reports as much as elapsed or more, the ping is
            // 0.
            m_measuredPing.store(elapsed > server ? std::min<int64_t>(elapsed - server, 999) : 0);
        }
    }

    // Reading resumes inside the task, so at most one frame of this protocol waits to be parsed.
    // Parsing may have closed the connection, hence the check before recv.
    m_parseQueue.push([self = ProtocolGamePtr(this), message] {
        self->parseMessage(message);
        if(self->isConnected())
            self->recv();
    });
}

void ProtocolGame::onError(const boost::system::error_code& error)
{
    g_dispatcher.addEvent([self = ProtocolGamePtr(this), error] {
        // After a disconnect the queue is closed, so an error still on its way is not reported
        // again.
        if(self->m_parseQueue.isClosed())
            return;
        if(self->isMain()) {
            g_game.processConnectionError(error);
            self->disconnect();
            return;
        }
        const std::string caster = self->m_characterName;
        const std::string text = error.message();
        if(text == "End of file") {
            // A stream the server ended with its notice is closed already, and its protocol with it; one the
            // connection alone ended is closed here like any other failure.
            const StreamSessionPtr session = g_game.getStreamSessionByCaster(caster);
            // The caster's name may already belong to a newer session, so the session must still
            // use this protocol before it is reported and closed.
            if(session && session->getProtocol() == self) {
                g_logger.warning(stdext::format("[stream] onError: end of file on live stream session caster='%s' "
                                                "(code=%d) without the server's notice - closing session",
                                                caster, error.value()));
                g_lua.callGlobalField("g_game", "onStreamSessionError", caster, text, false);
                self->closeOwnStreamSession();
            }
        } else {
            g_logger.error(stdext::format("[stream] ProtocolGame::onError: stream protocol caster='%s' err='%s' "
                                          "(code=%d) - closing session, NOT touching main player",
                                          caster, text, error.value()));
            g_lua.callGlobalField("g_game", "onStreamSessionError", caster, text, false);
            self->closeOwnStreamSession();
        }
        self->disconnect();
    });
}

void ProtocolGame::closeOwnStreamSession()
{
    if(!m_isStream || m_isReplay)
        return;
    const StreamSessionPtr session = g_game.getStreamSessionByCaster(m_characterName);
    // Looking up by name alone could close a session that another protocol has since opened for
    // the same caster.
    if(session && session->getProtocol().get() == this)
        g_game.closeStreamByCaster(m_characterName);
}

void ProtocolGame::setThrottle(int rate, int burst)
{
    m_throttleRate = rate;
    m_throttleBurst = burst;
}

// Starts with a full bucket and no refill time. Call setThrottle first, since the bucket is filled
// from the burst stored at this moment.
void ProtocolGame::enableThrottle()
{
    m_throttleTokens = static_cast<float>(m_throttleBurst);
    m_throttleLastRefill = 0;
    m_throttleEnabled = true;
}

namespace {

// Walking, ping and the messages that keep the session alive never wait for a token.
bool isThrottleExempt(const uint8_t* body, uint32_t size)
{
    const uint8_t opcode = body[0];
    if(opcode >= 0x65 && opcode <= 0x6d)
        return true;
    switch(opcode) {
    case 0x0a: // login
    case 0x0f: // enter game
    case 0x14: // logout
    case 0x1d: // ping
    case 0x1e: // ping back
    case 0x3b:
        return true;
    case 0x32: // the extended-opcode ping: opcode 2
        // The opcode is a 16-bit value with its low byte first; the size test keeps both bytes
        // inside the message.
        return size >= 3 && body[1] == 2 && body[2] == 0;
    default:
        return false;
    }
}

}

void ProtocolGame::send(const OutputMessagePtr& message)
{
    if(m_throttleEnabled && message && message->getMessageSize() > 0) {
        const uint8_t* body = message->getHeaderBuffer();
        if(!isThrottleExempt(body, message->getMessageSize())) {
            const int64_t now = g_clock.millis();
            if(m_throttleLastRefill > 0) {
                // Tokens grow with the time since the last throttled message and stop at the
                // burst. At rate 10 and burst 5, five messages in one instant pass and a sixth is
                // dropped; 200 ms later two tokens are back.
                m_throttleTokens +=
                    static_cast<float>(now - m_throttleLastRefill) / 1000.0f * static_cast<float>(m_throttleRate);
                if(m_throttleTokens > static_cast<float>(m_throttleBurst))
                    m_throttleTokens = static_cast<float>(m_throttleBurst);
            }
            // The time also advances on a drop; the fraction earned so far stays in the token
            // count, so nothing is lost.
            m_throttleLastRefill = now;
            if(m_throttleTokens < 1.0f) {
                ++m_throttleDrops;
                g_logger.warning(stdext::format("send throttle dropped message 0x%02x (%d dropped so far)",
                                                static_cast<int>(body[0]), m_throttleDrops));
                // The builders reuse one message object, so a dropped message is emptied here or
                // its bytes would remain for the next one.
                message->reset();
                return;
            }
            m_throttleTokens -= 1.0f;
        }
    }
    Protocol::send(message);
}
