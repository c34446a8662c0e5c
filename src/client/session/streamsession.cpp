#include <client/protocol/protocolgame.h>
#include <client/session/streamsession.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>

StreamSession::StreamSession(std::int32_t sessionId, const std::string& casterName, const std::string& accessToken)
    : m_sessionId(sessionId), m_casterName(casterName), m_accessToken(accessToken), m_map(std::make_shared<Map>())
{
    m_map->init();
    m_map->setAwareRange(g_map.getAwareRange());
    m_map->setLight(g_map.getLight());
    m_protocol = ProtocolGamePtr(new ProtocolGame);
    m_protocol->setStream(true, m_sessionId);
    m_protocol->setMaxPacketsPerFrame(10);
    m_protocol->setMap(m_map.get(), m_map);
}

StreamSession::~StreamSession()
{
    close();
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
        m_protocol->disconnect();
        m_protocol = nullptr;
    }
    if(m_map)
        m_map->cleanForStream();
    m_open = false;
    m_localPlayer = nullptr;
    m_map.reset();
}
