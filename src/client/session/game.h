#pragma once

#include <client/const.h>
#include <client/world/container.h>

#include <bitset>
#include <map>

// The game session. For now it holds only the feature switches that the readers and writers of game
// values consult; the session's connection and state join it later. Logic thread only.
class Game {
public:
    // Each throws std::out_of_range for a feature above the last one (a negative number included).
    bool getFeature(Krc::GameFeature feature) const { return m_features.test(toBit(feature)); }
    void setFeature(Krc::GameFeature feature, bool enabled) { m_features.set(toBit(feature), enabled); }
    void enableFeature(Krc::GameFeature feature) { setFeature(feature, true); }
    void disableFeature(Krc::GameFeature feature) { setFeature(feature, false); }

    // The protocol version in force; the appearance readers shift attribute numbers above 1009.
    int getProtocolVersion() const { return m_protocolVersion; }
    // A new version also rebuilds the message-mode translation.
    void setProtocolVersion(int version);

    // Milliseconds of the server's tick, from the login message; steps are timed in whole beats.
    int getServerBeat() const { return m_serverBeat; }
    void setServerBeat(int beat) { m_serverBeat = beat; }

    // The open container of that id, or null; looking one up never adds an entry.
    ContainerPtr getContainer(int id) const;
    void addContainer(const ContainerPtr& container);
    void removeContainer(int id) { m_containers.erase(id); }
    const std::map<int, ContainerPtr>& getContainers() const { return m_containers; }

private:
    // Taken as unsigned so that a negative number is out of range too.
    static std::size_t toBit(Krc::GameFeature feature)
    {
        return static_cast<std::size_t>(static_cast<unsigned>(feature));
    }

    std::bitset<Krc::LastGameFeature> m_features;
    int m_protocolVersion = 0;
    int m_serverBeat = 50;
    std::map<int, ContainerPtr> m_containers;
};

extern Game g_game;
