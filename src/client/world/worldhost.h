#pragma once

#include <client/const.h>
#include <client/world/declarations.h>

#include <vector>

// What the world asks of the game session above it. The session installs itself when it is made; without one the
// world has no local player and no open containers, and the local player's walks go nowhere.
class WorldHost {
public:
    // The open container of that id, or null.
    virtual ContainerPtr getContainer(int id) const = 0;
    virtual LocalPlayerPtr getLocalPlayer() const = 0;
    // Sends a path of steps for the local player.
    virtual void autoWalk(std::vector<Krc::Direction> dirs) = 0;
    // Ends following and asks the server to stop walking.
    virtual void stop() = 0;

protected:
    ~WorldHost() = default;
};

extern WorldHost* g_worldHost;
