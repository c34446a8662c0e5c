#pragma once

#include <client/protocol/protocolgame.h>
#include <client/world/localplayer.h>
#include <client/world/position.h>

#include <framework/core/luaobject.h>

#include <cstdint>
#include <memory>
#include <string>

class Map;
class StreamSession;
using StreamSessionPtr = stdext::shared_object_ptr<StreamSession>;

// A live stream or replay being watched. The session owns a world of its own (a map and a local player) and a
// session protocol that writes into it; map views bound to the session show that map. A live stream logs in
// on a second connection to the player's game server as a spectator of the caster. Closing disconnects the
// protocol, empties the map and lets the player go; views still bound keep the map alive until they are
// unbound. A closed session keeps its id, caster and token and is never reopened. Logic thread only.
class StreamSession : public LuaObject {
public:
    StreamSession(std::int32_t sessionId, const std::string& casterName = {}, const std::string& accessToken = {});
    ~StreamSession() override;

    // The spectator login: account "10", the token as password, the caster as character. The outcome arrives
    // later through the protocol. False when already open or without a protocol.
    bool open(const std::string& host, uint16_t port, const std::string& machineId);
    // Idempotent.
    void close();

    // Puts a thing into the session's own map.
    void addThing(const ThingPtr& thing, const Position& pos, int stackPos);
    // Client messages on the session's connection; dropped with a warning unless open with a protocol.
    void sendChangeAwareRange(int x, int y);
    void sendRefreshMap();
    void sendRefreshMapClearKnown();

    std::int32_t getSessionId() const { return m_sessionId; }
    const std::string& getCasterName() const { return m_casterName; }
    const std::string& getAccessToken() const { return m_accessToken; }
    bool isOpen() const { return m_open; }
    bool isReplay() const { return m_replay; }
    const std::string& getStreamTitle() const { return m_streamTitle; }
    double getStartUnixMs() const { return static_cast<double>(m_startUnixMs); }
    int getAwareX() const { return m_awareX; }
    int getAwareY() const { return m_awareY; }
    const std::string& getFilePath() const { return m_filePath; }

    const std::shared_ptr<Map>& getMap() const { return m_map; }
    LocalPlayerPtr getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
    const ProtocolGamePtr& getProtocol() const { return m_protocol; }

private:
    void warnDropped(const char* what) const;

    std::int32_t m_sessionId;
    std::string m_casterName;
    std::string m_accessToken;
    bool m_open = false;
    std::shared_ptr<Map> m_map;
    LocalPlayerPtr m_localPlayer;
    ProtocolGamePtr m_protocol;
    bool m_replay = false;
    std::string m_filePath;
    std::string m_streamTitle;
    std::uint64_t m_startUnixMs = 0;
    int m_awareX = 8;
    int m_awareY = 6;
};
