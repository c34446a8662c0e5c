/*
 * Builds the private world of a watched session and connects it to a server. The constructor makes
 * the map, player and protocol and ties them together; open() then logs that protocol in, while a
 * replay goes through openReplay() and feeds the same protocol from a file. The send methods pass
 * messages on while the session is open. close() gives up the protocol, and without one both ways
 * of opening refuse.
 */
#include <client/session/streamsession.h>

#include <client/protocol/protocolgame.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>

#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

namespace {

constexpr int SessionPacketsPerFrame = 10;

}

StreamSession::StreamSession(std::int32_t sessionId, const std::string& casterName, const std::string& accessToken)
    : m_sessionId(sessionId), m_casterName(casterName), m_accessToken(accessToken), m_map(std::make_shared<Map>())
{
    // Range and light are copied from the main map once, here; openReplay() later replaces the
    // range with the recording's own.
    m_map->init();
    m_map->setAwareRange(g_map.getAwareRange());
    m_map->setLight(g_map.getLight());
    m_localPlayer = LocalPlayerPtr(new LocalPlayer);
    m_protocol = ProtocolGamePtr(new ProtocolGame);
    m_protocol->setStream(true, m_sessionId);
    m_protocol->setMaxPacketsPerFrame(SessionPacketsPerFrame);
    m_protocol->setMap(m_map.get(), m_map);
    m_protocol->setLocalPlayer(m_localPlayer);
}

StreamSession::~StreamSession()
{
    close();
}

bool StreamSession::open(const std::string& host, uint16_t port, const std::string& machineId)
{
    if(m_open) {
        g_logger.warning(stdext::format("[stream] StreamSession[%d] open() called twice \u2014 ignoring", m_sessionId));
        return false;
    }
    if(!m_protocol) {
        g_logger.error(stdext::format("[stream] StreamSession[%d] open() with null protocol", m_sessionId));
        return false;
    }
    m_protocol->login("10", m_accessToken, host, port, m_casterName, false, "", 0, machineId);
    // Set without waiting for the server's answer, so isOpen() does not mean that the login was
    // accepted.
    m_open = true;
    return true;
}

void StreamSession::close()
{
    replayCancelTick();
    replayCloseFile();
    m_playing = false;
    m_seeking = false;
    m_pending = PendingRecord();
    m_inputMessage = nullptr;
    if(m_protocol) {
        // The protocol may be running the very task that closes us.
        const ProtocolGamePtr protocol = m_protocol;
        // Cleared before disconnect(), so a close() nested in that call finds no protocol and does
        // not disconnect twice.
        m_protocol = nullptr;
        protocol->disconnect();
    }
    if(m_map)
        m_map->cleanForStream();
    m_localPlayer = nullptr;
    m_open = false;
}

void StreamSession::addThing(const ThingPtr& thing, const Position& pos, int stackPos)
{
    if(m_map)
        m_map->addThing(thing, pos, stackPos);
}

void StreamSession::warnDropped(const char* what) const
{
    g_logger.warning(stdext::format("[stream] %s[%d]: dropped (open=%d, protocol=%p)", what, m_sessionId,
                                    m_open ? 1 : 0, static_cast<const void*>(m_protocol.get())));
}

void StreamSession::sendChangeAwareRange(int x, int y)
{
    if(!m_open || !m_protocol) {
        warnDropped("sendChangeAwareRange");
        return;
    }
    m_protocol->sendChangeMapAwareRange(x, y);
}

void StreamSession::sendRefreshMap()
{
    if(!m_open || !m_protocol) {
        warnDropped("sendRefreshMap");
        return;
    }
    m_protocol->sendRequestMapRefresh();
}

void StreamSession::sendRefreshMapClearKnown()
{
    if(!m_open || !m_protocol) {
        warnDropped("sendRefreshMapClearKnown");
        return;
    }
    m_protocol->sendRequestMapRefreshClearKnown();
}
