// The replays g_game opens into its session table.
#include "game.h"

#include <client/session/streamsession.h>

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/util/stdext/format.h>

#include <map>

int Game::openReplay(const std::string& path)
{
    // Each failure returns 0 and raises no start event, so a caller needs to test only for 0.
    if(path.empty()) {
        g_logger.warning("[replay] Game::openReplay: empty path \u2014 rejecting");
        return 0;
    }
    // Live streams in the same table do not block a replay; only another replay does.
    for(const auto& [id, session] : m_streamSessions) {
        if(session && session->isReplay()) {
            g_logger.warning(
                stdext::format("[replay] Game::openReplay: replay %d is already open \u2014 close it first", id));
            return 0;
        }
    }
    const int id = takeStreamSessionId();
    const StreamSessionPtr session(new StreamSession(id));
    if(!session->openReplay(path)) {
        g_logger.error(stdext::format("[replay] Game::openReplay: session %d failed to open '%s'", id, path));
        session->close();
        return 0;
    }
    // The session enters the table only once its file is open, and before the event, so that a
    // handler can look it up by id.
    addStreamSession(session);
    // Every value travels as a string, numbers included. Lua treats the string "0" as true, so a
    // script has to compare clip with "1" instead of testing it directly.
    std::map<std::string, std::string> info;
    info["playerName"] = session->getCasterName();
    info["streamTitle"] = session->getStreamTitle();
    info["startUnixMs"] = std::to_string(session->getStartTime());
    info["durationMs"] = std::to_string(session->replayGetDuration());
    info["awareX"] = std::to_string(session->getAwareX());
    info["awareY"] = std::to_string(session->getAwareY());
    info["clip"] = session->replayIsClip() ? "1" : "0";
    info["trimMs"] = std::to_string(session->replayGetTrimMs());
    g_lua.callGlobalField("g_game", "onReplaySessionStart", id, path, info);
    return id;
}
