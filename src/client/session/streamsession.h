#pragma once

#include <client/world/localplayer.h>

#include <framework/core/luaobject.h>

#include <cstdint>
#include <memory>

class Map;
class StreamSession;
using StreamSessionPtr = stdext::shared_object_ptr<StreamSession>;

// A live stream or replay being watched: it owns a map of its own, which map views bound to the session show,
// and learns its local player once the stream names one. Closing the session lets its map go; views still
// bound to it keep the map alive until they are unbound. Logic thread only.
class StreamSession : public LuaObject {
public:
    explicit StreamSession(std::int32_t sessionId);

    std::int32_t getSessionId() const { return m_sessionId; }
    const std::shared_ptr<Map>& getMap() const { return m_map; }
    LocalPlayerPtr getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
    bool isClosed() const { return !m_map; }
    // Drops the session's map and player.
    void close();

private:
    std::int32_t m_sessionId;
    std::shared_ptr<Map> m_map;
    LocalPlayerPtr m_localPlayer;
};
