#pragma once

#include <client/world/container.h>
#include <client/world/localplayer.h>
#include <client/world/worldhost.h>

#include <map>
#include <vector>

// Stands in for the game session above the world: it holds the local player and the open containers a test
// gives it, and keeps the walks and stops the world asks for.
class RecordingWorldHost : public WorldHost {
public:
    ContainerPtr getContainer(int id) const override
    {
        const auto it = containers.find(id);
        return it == containers.end() ? nullptr : it->second;
    }
    LocalPlayerPtr getLocalPlayer() const override { return localPlayer; }
    void autoWalk(std::vector<Krc::Direction> dirs) override { walks.push_back(std::move(dirs)); }
    void stop() override { ++stops; }

    LocalPlayerPtr localPlayer;
    std::map<int, ContainerPtr> containers;
    std::vector<std::vector<Krc::Direction>> walks;
    int stops = 0;
};
