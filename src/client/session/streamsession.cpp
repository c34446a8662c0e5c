#include <client/session/streamsession.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>

StreamSession::StreamSession(std::int32_t sessionId) : m_sessionId(sessionId), m_map(std::make_shared<Map>()) {}

void StreamSession::close()
{
    m_localPlayer = nullptr;
    m_map.reset();
}
