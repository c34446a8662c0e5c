// The session table of g_game and the replay it opens.
#include "game.h"

#include <client/session/streamsession.h>

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/util/stdext/format.h>

#include <map>
#include <vector>

namespace {

template <typename... Args> void raise(const char* name, const Args&... args)
{
    if(g_lua.getLuaState())
        g_lua.callGlobalField("g_game", name, args...);
}

}

int Game::openReplay(const std::string& path)
{
    if(path.empty()) {
        g_logger.warning("[replay] Game::openReplay: empty path \u2014 rejecting");
        return 0;
    }
    for(const auto& [id, session] : m_streamSessions) {
        if(session && session->isReplay()) {
            g_logger.warning(
                stdext::format("[replay] Game::openReplay: replay %d is already open \u2014 close it first", id));
            return 0;
        }
    }
    const int id = m_nextSessionId++;
    const StreamSessionPtr session(new StreamSession(id));
    if(!session->openReplay(path)) {
        g_logger.error(stdext::format("[replay] Game::openReplay: session %d failed to open '%s'", id, path));
        session->close();
        return 0;
    }
    m_streamSessions[id] = session;
    std::map<std::string, std::string> info;
    info["playerName"] = session->getCasterName();
    info["streamTitle"] = session->getStreamTitle();
    info["startUnixMs"] = std::to_string(session->getStartTime());
    info["durationMs"] = std::to_string(session->replayGetDuration());
    info["awareX"] = std::to_string(session->getAwareX());
    info["awareY"] = std::to_string(session->getAwareY());
    info["clip"] = session->replayIsClip() ? "1" : "0";
    info["trimMs"] = std::to_string(session->replayGetTrimMs());
    raise("onReplaySessionStart", id, path, info);
    return id;
}

bool Game::closeStream(int sessionId)
{
    const auto it = m_streamSessions.find(sessionId);
    if(it == m_streamSessions.end()) {
        g_logger.warning(stdext::format("[stream] Game::closeStream: sessionId=%d not found", sessionId));
        return false;
    }
    const StreamSessionPtr session = it->second;
    const std::string caster = session->getCasterName();
    if(session->isReplay())
        raise("onReplaySessionEnd", sessionId);
    else
        raise("onStreamSessionEnd", caster, sessionId);
    // The handler may have closed it already.
    const auto again = m_streamSessions.find(sessionId);
    if(again != m_streamSessions.end()) {
        const StreamSessionPtr still = again->second;
        m_streamSessions.erase(again);
        still->close();
    }
    return true;
}

void Game::closeAllStreams()
{
    std::vector<int> ids;
    for(const auto& entry : m_streamSessions)
        ids.push_back(entry.first);
    for(const int id : ids)
        closeStream(id);
    // Sessions put in by handlers meanwhile go without an event.
    const auto left = std::move(m_streamSessions);
    m_streamSessions.clear();
    for(const auto& entry : left)
        entry.second->close();
}

StreamSessionPtr Game::getStreamSession(int sessionId) const
{
    const auto it = m_streamSessions.find(sessionId);
    return it == m_streamSessions.end() ? nullptr : it->second;
}
