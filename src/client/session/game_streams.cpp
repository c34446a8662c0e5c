/*
 * Opens, finds and closes the stream sessions, with live streams and replays sharing one table
 * keyed by session id. A live stream is checked against duplicates, the limit and a known host
 * before it is built, and is stored once it has opened. Closing raises the end event first, then
 * drops the session from the table and closes it. Lua handlers may open or close sessions from
 * inside that event, so no iterator is kept across it. The remaining functions talk over a
 * stream's own protocol and pass outfit, quest and dialog data to Lua.
 */
#include "game.h"

#include <client/protocol/luavaluecasts_protocol.h>
#include <client/world/creature.h>
#include <client/world/luavaluecasts_world.h>

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/util/stdext/format.h>

int Game::openStream(const std::string& casterName, const std::string& accessToken)
{
    if(casterName.empty()) {
        g_logger.warning("[stream] Game::openStream: empty casterName \u2014 rejecting");
        return 0;
    }
    // One live session per caster. The lookup skips replays, so an open replay of the same caster
    // does not count as a duplicate.
    if(const StreamSessionPtr existing = getStreamSessionByCaster(casterName)) {
        g_logger.warning(
            stdext::format("[stream] Game::openStream: caster='%s' already has session %d \u2014 rejecting duplicate",
                           casterName, existing->getSessionId()));
        return 0;
    }
    // Only live streams count towards the limit: with a limit of 4, three streams and one replay
    // still leave room for one more stream.
    int streams = 0;
    for(const auto& [id, session] : m_streamSessions) {
        if(session && !session->isReplay())
            ++streams;
    }
    if(streams >= m_maxConcurrentStreams) {
        g_logger.warning(stdext::format("[stream] Game::openStream: cap reached (%d/%d) \u2014 rejecting caster='%s'",
                                        streams, m_maxConcurrentStreams, casterName));
        return 0;
    }
    // A stream connects to the host and port kept for reconnecting the game session, so it can be
    // opened only after these are set.
    if(m_reconnectHost.empty()) {
        g_logger.error("[stream] Game::openStream: m_reconnectHost is empty (player not connected to a real "
                       "server?) \u2014 rejecting");
        return 0;
    }
    const int sessionId = takeStreamSessionId();
    const StreamSessionPtr session(new StreamSession(sessionId, casterName, accessToken));
    if(!session->open(m_reconnectHost, m_reconnectPort, m_hardwareId)) {
        g_logger.error(
            stdext::format("[stream] Game::openStream: session %d failed to open \u2014 releasing", sessionId));
        return 0;
    }
    // Stored only after open succeeded, so a lookup by this id from inside open does not find the
    // session yet.
    m_streamSessions[sessionId] = session;
    return sessionId;
}

void Game::addStreamSession(const StreamSessionPtr& session)
{
    // Null is ignored, and a session with an id already in the table replaces the entry without
    // closing the old one.
    if(session)
        m_streamSessions[session->getSessionId()] = session;
}

bool Game::closeStream(int sessionId)
{
    // The result tells whether the id was in the table when the call began; it stays true when the
    // event handler closes the session first.
    const auto it = m_streamSessions.find(sessionId);
    if(it == m_streamSessions.end()) {
        g_logger.warning(stdext::format("[stream] Game::closeStream: sessionId=%d not found", sessionId));
        return false;
    }
    // Held through the event: its handler may drop the table's reference.
    const StreamSessionPtr session = it->second;
    const std::string caster = session ? session->getCasterName() : std::string();
    // Closed again from inside its own end event, the session only finishes closing.
    if(!session || session->beginClosing()) {
        // If the handler calls closeStream for the same id, beginClosing returns false there and
        // no second event is raised. That inner call erases and closes the session, and the outer
        // one then finds no entry and just returns true.
        if(session && session->isReplay())
            g_lua.callGlobalField("g_game", "onReplaySessionEnd", sessionId);
        else
            g_lua.callGlobalField("g_game", "onStreamSessionEnd", caster, sessionId);
    }
    // The handler may have closed it already.
    const auto again = m_streamSessions.find(sessionId);
    if(again != m_streamSessions.end()) {
        const StreamSessionPtr closing = again->second;
        // Erased before close runs, so anything close triggers no longer finds the session by id.
        // The local pointer keeps it alive until then.
        m_streamSessions.erase(again);
        if(closing)
            closing->close();
    }
    return true;
}

bool Game::closeStreamByCaster(const std::string& casterName)
{
    const StreamSessionPtr session = getStreamSessionByCaster(casterName);
    if(!session)
        return false;
    return closeStream(session->getSessionId());
}

void Game::closeAllStreams()
{
    // The ids are copied first because closeStream erases from the table and a handler may change
    // it further, which would break a loop over the map itself.
    std::vector<int> ids;
    ids.reserve(m_streamSessions.size());
    for(const auto& [id, session] : m_streamSessions)
        ids.push_back(id);
    for(const int id : ids) {
        // An earlier handler may have closed this one already; the check spares the "not found"
        // warning.
        if(m_streamSessions.count(id))
            closeStream(id);
    }
    // Sessions the events opened meanwhile go without an event.
    const auto left = std::move(m_streamSessions);
    // A moved-from map is valid but its content is unspecified, so it is cleared to be surely
    // empty before the remaining sessions close.
    m_streamSessions.clear();
    for(const auto& [id, session] : left) {
        if(session)
            session->close();
    }
}

StreamSessionPtr Game::getStreamSession(int sessionId) const
{
    const auto it = m_streamSessions.find(sessionId);
    return it == m_streamSessions.end() ? nullptr : it->second;
}

StreamSessionPtr Game::getStreamSessionByCaster(const std::string& casterName) const
{
    for(const auto& [id, session] : m_streamSessions) {
        // The name has to match exactly, including case.
        if(session && !session->isReplay() && session->getCasterName() == casterName)
            return session;
    }
    return nullptr;
}

void Game::processStreamSessionStart(const std::string& casterName, const std::string& accessToken, int sessionId)
{
    g_lua.callGlobalField("g_game", "onStreamSessionStart", casterName, accessToken, sessionId);
}

void Game::processStreamSessionEnd(const std::string& casterName)
{
    // closeStream raises the end event itself, hence the return; otherwise scripts would get it
    // twice. Without a session the event goes out with id 0, the value openStream returns on
    // failure.
    if(const StreamSessionPtr session = getStreamSessionByCaster(casterName)) {
        closeStream(session->getSessionId());
        return;
    }
    g_logger.warning(stdext::format(
        "[stream] Game::processStreamSessionEnd: no session for caster='%s' \u2014 dispatching event anyway",
        casterName));
    g_lua.callGlobalField("g_game", "onStreamSessionEnd", casterName, 0);
}

void Game::talkChannelOnStream(int sessionId, Krc::MessageMode mode, int channelId, const std::string& message)
{
    if(message.empty())
        return;
    const StreamSessionPtr session = getStreamSession(sessionId);
    if(!session) {
        g_logger.warning(
            stdext::format("[stream] talkChannelOnStream: sessionId=%d not found \u2014 message dropped", sessionId));
        return;
    }
    // A session can be in the table without having a protocol, so this is checked apart from the
    // lookup.
    const ProtocolGamePtr protocol = session->getProtocol();
    if(!protocol) {
        g_logger.warning(stdext::format(
            "[stream] talkChannelOnStream: sessionId=%d has no protocol \u2014 message dropped", sessionId));
        return;
    }
    protocol->sendTalk(mode, channelId, "", message);
}

void Game::processOpenOutfitWindow(const Outfit& current, const std::vector<OutfitEntry>& outfits,
                                   const std::vector<MountEntry>& mounts)
{
    const CreaturePtr creature(new Creature);
    creature->setDirection(Krc::South);
    // The mount is taken off a copy, because it goes to the script as a creature of its own, next
    // to the rider.
    Outfit worn = current;
    worn.setMount(0);
    creature->setOutfit(worn);

    // Stays null when the feature is off, and the event is raised with it all the same.
    CreaturePtr mount;
    if(getFeature(Krc::GameFeature(12))) {
        mount = CreaturePtr(new Creature);
        mount->setDirection(Krc::South);
        Outfit mountOutfit;
        // A negative mount id is raised to 0, so -1 becomes 0 while 25 stays 25.
        mountOutfit.setId(std::max(current.getMount(), 0));
        mount->setOutfit(mountOutfit);
    }
    g_lua.callGlobalField("g_game", "onOpenOutfitWindow", creature, outfits, mount, mounts);
}

void Game::processQuestLog(const std::vector<std::tuple<int, std::string, bool>>& quests)
{
    g_lua.callGlobalField("g_game", "onQuestLog", quests);
}

void Game::processQuestLine(int questId, const std::vector<std::tuple<std::string, std::string>>& missions)
{
    g_lua.callGlobalField("g_game", "onQuestLine", questId, missions);
}

void Game::processModalDialog(uint32_t id, const std::string& title, const std::string& message, int enterId,
                              const std::string& enterText, int escapeId, const std::string& escapeText,
                              const std::vector<std::tuple<int, std::string>>& choices)
{
    g_lua.callGlobalField("g_game", "onModalDialog", id, title, message, enterId, enterText, escapeId, escapeText,
                          choices);
}
