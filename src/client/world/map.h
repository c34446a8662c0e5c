#pragma once

#include <client/appearance/light.h>
#include <client/const.h>
#include <client/world/declarations.h>
#include <client/world/position.h>

#include <framework/util/color.h>
#include <framework/util/size.h>
#include <framework/util/stdext/packed_storage.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A world of tiles on 16 floors with the things that are not on tiles (missiles, static and animated texts),
// its attributes from the map file, and the class-wide zone display settings. g_map is the game's map; stream
// sessions own maps of their own through shared pointers, which things refer to weakly. Logic thread only.
class Map : public std::enable_shared_from_this<Map> {
public:
    static constexpr int MaxFloor = 15;

    enum Attribute : std::uint8_t {
        AttrDescription = 1,
        AttrSpawnFile = 11,
        AttrHouseFile = 13,
        AttrWidth = 129,
        AttrHeight = 130,
    };

    Map();
    ~Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    // Replaces everything the map holds (its tiles keep pointing at this map object).
    Map& operator=(Map&& other) noexcept;

    // The tile there, or a null reference.
    const TilePtr& getTile(const Position& position) const;
    // The tile there, created empty when missing; null only for a position a map cannot hold.
    const TilePtr& getOrCreateTile(const Position& position);
    const TilePtr& createTile(const Position& position);
    // Removes every thing of the tile, and the tile itself when nothing else keeps it.
    void cleanTile(const Position& position);
    std::size_t getTileCount() const { return m_tiles.size(); }

    // Items, creatures and effects go to the tile (created when missing) at stackPos (-1: by priority);
    // missiles to their floor's list; a static text joins one already standing there when that one accepts
    // its message, else the list. A null thing or a position no map holds is ignored.
    void addThing(const ThingPtr& thing, const Position& position, int stackPos = -1);
    bool removeThing(const ThingPtr& thing);
    ThingPtr getThing(const Position& position, int stackPos) const;

    const std::vector<MissilePtr>& getFloorMissiles(int z) const;
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }

    Position getCentralPosition() const { return m_centralPosition; }
    void setCentralPosition(const Position& position) { m_centralPosition = position; }

    // The world light the server sets: intensity and colour.
    Light getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }

    bool hasLightOverride() const { return m_lightOverride; }
    std::uint8_t getLightOverrideAmbient() const { return m_lightOverrideAmbient; }
    std::uint8_t getLightOverrideGlitch() const { return m_lightOverrideGlitch; }

    std::string getHouseFile() const { return m_attribs.get<std::string>(AttrHouseFile); }
    void setHouseFile(const std::string& file) { m_attribs.set(AttrHouseFile, file); }
    std::string getSpawnFile() const { return m_attribs.get<std::string>(AttrSpawnFile); }
    void setSpawnFile(const std::string& file) { m_attribs.set(AttrSpawnFile, file); }
    void setDescription(const std::string& description) { m_attribs.set(AttrDescription, description); }
    std::vector<std::string> getDescriptions() const;
    void clearDescriptions() { m_attribs.remove(AttrDescription); }
    void setWidth(std::uint16_t width) { m_attribs.set(AttrWidth, width); }
    void setHeight(std::uint16_t height) { m_attribs.set(AttrHeight, height); }
    Size getSize() const;

    // Zone colours by tile flag value; white for every flag no colour was set for.
    static Color getZoneColor(tileflags_t flag);
    static void setZoneColor(tileflags_t flag, const Color& color);
    static bool showZone(tileflags_t flag) { return (s_zoneFlags & flag) == flag; }
    static bool showZones() { return s_zoneFlags != 0; }
    static void setShowZone(tileflags_t flag, bool show);
    static float getZoneOpacity() { return s_zoneOpacity; }
    static void setZoneOpacity(float opacity) { s_zoneOpacity = opacity; }

private:
    void removeTileIfErasable(const Position& position);

    std::unordered_map<Position, TilePtr, PositionHasher> m_tiles;
    std::array<std::vector<MissilePtr>, MaxFloor + 1> m_floorMissiles;
    std::vector<StaticTextPtr> m_staticTexts;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    Light m_light{0, 215};
    bool m_lightOverride = false;
    std::uint8_t m_lightOverrideAmbient = 0;
    std::uint8_t m_lightOverrideGlitch = 0;
    Position m_centralPosition;
    stdext::packed_storage<std::uint8_t, std::uint16_t> m_attribs;

    // Sparse: a tile-flag value maps to a colour only once one was set.
    static std::unordered_map<tileflags_t, Color> s_zoneColors;
    static tileflags_t s_zoneFlags;
    static float s_zoneOpacity;
};

extern Map g_map;
