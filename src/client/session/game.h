#pragma once

#include <client/const.h>
#include <client/world/container.h>
#include <client/world/localplayer.h>

#include <array>
#include <vector>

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

    // The player's own character, or null before login.
    LocalPlayerPtr getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }

    // Rows of r, g, b (0..255): health bands 0..5 of monsters, then the three name colours.
    using HealthColors = std::vector<std::array<int, 3>>;
    HealthColors getHealthColors() const { return m_healthColors; }
    void setHealthColors(const HealthColors& colors) { m_healthColors = colors; }
    bool isCustomColorsDisabled() const { return m_customColorsDisabled; }
    void setCustomColorsDisabled(bool disabled) { m_customColorsDisabled = disabled; }

    // Creature pictures take the sprite-corrections file's offsets for every looktype, not only the forced ones.
    bool isUsingSpriteCorrection() const { return m_useSpriteCorrection; }
    void setUseSpriteCorrection(bool use) { m_useSpriteCorrection = use; }

    // Stops the running auto walk.
    void stop() { m_autoWalkRoute.clear(); }
    // Takes a route of at most 127 steps for the player to walk; a longer one is refused with an error.
    bool autoWalk(const std::vector<Krc::Direction>& route);
    // The route the last accepted auto walk handed over, until stop.
    const std::vector<Krc::Direction>& getAutoWalkRoute() const { return m_autoWalkRoute; }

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
    LocalPlayerPtr m_localPlayer;
    HealthColors m_healthColors;
    bool m_customColorsDisabled = false;
    bool m_useSpriteCorrection = false;
    std::vector<Krc::Direction> m_autoWalkRoute;
};

extern Game g_game;
