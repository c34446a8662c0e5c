#pragma once

#include <client/appearance/light.h>
#include <client/const.h>
#include <client/effects/corruptionsettings.h>
#include <client/effects/worldshader.h>
#include <client/world/declarations.h>
#include <client/world/item.h>
#include <client/world/minimaplink.h>
#include <client/world/pathfinder.h>
#include <client/world/position.h>
#include <client/world/statictextindex.h>
#include <client/world/tile.h>

#include <framework/util/color.h>
#include <framework/util/size.h>
#include <framework/util/stdext/packed_storage.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class MapViewLink;

// The window of tiles the server describes around the map's centre, in tiles from it.
struct AwareRange {
    int top = 6;
    int right = 9;
    int bottom = 7;
    int left = 8;
};

// A world of tiles on 16 floors with the creatures the server described, the things that are not on tiles
// (missiles, static and animated texts), its attributes from the map file, the aware window around its centre
// and the class-wide zone display settings. g_map is the game's map; stream sessions own maps of their own
// through shared pointers, which things refer to weakly. Every tile change is told to the registered views and
// the minimap. Logic thread only.
class Map : public std::enable_shared_from_this<Map> {
public:
    static constexpr int MaxFloor = 15;
    static constexpr int SeaFloor = 7;
    static constexpr int AwareUndergroundFloorRange = 2;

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

    // Default aware range, then the things outside it go.
    void init() { resetAwareRange(); }
    void terminate() { clean(); }
    // Known creatures leave their tiles and are forgotten; missiles and texts go.
    void cleanDynamicThings();
    // Everything the map holds goes, with the houses and towns; the centre and the aware range stay.
    void clean();
    // As clean, but the houses and towns stay.
    void cleanForStream();

    void addMapView(MapViewLink* view) { m_mapViews.push_back(view); }
    void removeMapView(MapViewLink* view);
    bool isFollowingCreature(const CreaturePtr& creature) const;
    // Tells the views and the minimap that the tile there changed.
    void notificateTileUpdate(const Position& position);

    // The tile there, or a null reference.
    const TilePtr& getTile(const Position& position) const;
    // getTile for count squares from start eastwards into tiles[0 .. count): one block lookup per block the row
    // crosses.
    void getTileRow(const Position& start, int count, const TilePtr** tiles) const;
    // The tile there, created empty when missing; null only for a position a map cannot hold.
    const TilePtr& getOrCreateTile(const Position& position);
    const TilePtr& createTile(const Position& position);
    // Removes every thing of the tile, and the tile itself when nothing else keeps it; speech without a mode
    // there goes too.
    void cleanTile(const Position& position);
    std::size_t getTileCount() const;

    // Items, creatures and effects go to the tile (created when missing) at stackPos (-1: by priority);
    // missiles to their floor's list; an animated text is laid out above the others on its spot or merged
    // into one; a static text joins one already standing there when that one accepts its message, else the
    // list. A null thing or a position no map holds is ignored.
    void addThing(const ThingPtr& thing, const Position& position, int stackPos = -1);
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& position, int stackPos);
    ThingPtr getThing(const Position& position, int stackPos) const;

    void addCreature(const CreaturePtr& creature);
    CreaturePtr getCreatureById(std::uint32_t id) const;
    void removeCreatureById(std::uint32_t id);
    const std::unordered_map<std::uint32_t, CreaturePtr>& getKnownCreatures() const { return m_knownCreatures; }

    // False when the text was merged into one already on its spot.
    bool placeAnimatedText(const AnimatedTextPtr& text, const Position& position);
    void cleanTexts();
    StaticTextPtr getStaticText(const Position& position) const;

    // An item takes the colour; a creature passes it to the item on top of its tile.
    void colorizeThing(const ThingPtr& thing, const Color& color);
    void removeThingColor(const ThingPtr& thing);
    // The first item of that client id on each tile, at most max tiles.
    std::map<Position, ItemPtr> findItemsById(std::uint16_t clientId, std::uint32_t max) const;

    const std::vector<MissilePtr>& getFloorMissiles(int z) const;
    // Oldest first.
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts.inArrivalOrder(); }
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }

    Position getCentralPosition() const { return m_centralPosition; }
    // Moves the centre: things out of the window go, the views are told, and the local player is brought in
    // step with the map once the caller is done.
    void setCentralPosition(const Position& position);
    AwareRange getAwareRange() const { return m_awareRange; }
    void setAwareRange(const AwareRange& range);
    void resetAwareRange() { setAwareRange(AwareRange()); }
    bool isAwareOfPosition(const Position& position) const;
    int getFirstAwareFloor() const;
    int getLastAwareFloor() const;
    void removeUnawareThings();

    std::vector<CreaturePtr> getSpectators(const Position& centre, bool multiFloor) const;
    std::vector<CreaturePtr> getSightSpectators(const Position& centre, bool multiFloor) const;
    std::vector<CreaturePtr> getSpectatorsInRange(const Position& centre, bool multiFloor, int xRange,
                                                  int yRange) const;
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int minXRange,
                                                    int maxXRange, int minYRange, int maxYRange) const;
    // Some floor above, seen diagonally up, has a full ground.
    bool isCovered(const Position& position, int firstFloor) const;
    bool isCompletelyCovered(const Position& position, int firstFloor) const;
    bool isLookPossible(const Position& position) const;

    // A route of single steps on one floor from start to goal, searched best-first; flags relax what a step
    // may enter. At most maxComplexity distinct squares are looked at.
    PathFindRoute findPath(const Position& start, const Position& goal, int maxComplexity, int flags) const;

    // The world light the server sets: intensity and colour.
    Light getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }

    // --- Corruption session: world shader, material corruption and light override ---
    // Every effect below exists only while a session is requested and shows only once it is ready (its
    // programs loaded, or their load ended). Only g_map raises the Lua signals "onCorruptionChange" and
    // "onWorldShaderChange".
    using WorldShaderFrame = ::WorldShaderFrame;
    using MaterialCorruptionSettings = ::MaterialCorruptionSettings;

    // Starts a session (requesting the corruption programs) or ends one, dropping every effect.
    void setCorruptionEnabled(bool enabled);
    bool isCorruptionReady() const { return m_corruptionReady; }
    bool isCorruptionRequested() const { return m_corruptionRequested; }
    // The session of this id becomes ready; a completion of an ended or superseded session is ignored.
    void completeCorruptionResources(std::uint64_t sessionId, bool outcome);
    // Ends the session flags, leaving the effects as they are.
    void resetCorruptionSession();

    // An empty name clears; otherwise needs a requested session. True when the program was found, or is the
    // map program still loading; the state is kept either way.
    bool setWorldShader(const std::string& name, float intensity, float fog, const std::string& colors, int fadeMs);
    // Fades out over fadeMs, or at once.
    void clearWorldShader(int fadeMs);
    void setWorldShaderExtras(float glitch, float storm, float extra, float flowSpeed);
    void worldShaderPulse(int value);
    // Per drawn frame: false while no world shader shows.
    bool getWorldShaderFrame(WorldShaderFrame& frame);
    bool hasWorldShader() const;
    std::string getWorldShaderName() const { return m_worldShader.getName(); }
    float getWorldShaderIntensity() const;
    float getWorldShaderFog() const { return m_worldShader.getFog(); }
    float getWorldShaderGlitch() const { return m_worldShader.getGlitch(); }
    float getWorldShaderStorm() const { return m_worldShader.getStorm(); }
    const WorldShader& getWorldShader() const { return m_worldShader; }

    // Values are clamped to 0..255; all need a requested session.
    void setMaterialCorruption(int walls, int water, int ground, int seed);
    // Only into existing settings.
    void setMaterialCorruptionExtras(int density, int composite);
    void setMaterialCorruptionDecor(int decor);
    void setMaterialCorruptionTint(int tint);
    void clearMaterialCorruption();
    // Any thread: the published record, null for none.
    std::shared_ptr<const MaterialCorruptionSettings> getMaterialCorruption() const
    {
        return std::atomic_load(&m_materialCorruption);
    }
    bool hasMaterialCorruption() const { return getMaterialCorruption() != nullptr; }
    int getMaterialCorruptionWalls() const;
    int getMaterialCorruptionWater() const;
    int getMaterialCorruptionGround() const;
    int getMaterialCorruptionDensity() const;
    int getMaterialCorruptionComposite() const;
    int getMaterialCorruptionDecor() const;
    int getMaterialCorruptionTint() const;

    // The ambient level is clamped to 0..100, the glitch to 0..255; both need a requested session.
    void setLightOverride(bool lightsOn, int ambientLevel);
    // Leaves the override on or off as it is.
    void setLightOverrideGlitch(int glitch);
    void clearLightOverride() { m_lightOverride = LightOverride(); }
    LightOverride getLightOverride() const { return m_lightOverride; }
    bool hasLightOverride() const { return m_lightOverride.active != 0; }
    std::uint8_t getLightOverrideAmbient() const { return m_lightOverride.ambientLevel; }
    std::uint8_t getLightOverrideGlitch() const { return m_lightOverride.glitch; }

    // The server's payloads. False refuses a malformed one, which changes nothing; without a requested
    // session the world shader, material and light payloads are accepted and ignored.
    bool receiveCorruptionSession(const std::string& payload);
    bool receiveWorldShader(const std::string& payload);
    bool receiveMaterialCorruption(const std::string& payload);
    bool receiveLightOverride(const std::string& payload);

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
    // Named places by position, from the binary map file.
    const std::unordered_map<Position, std::string, PositionHasher>& getWaypoints() const { return m_waypoints; }

    // The binary map file: tiles, items by server id with their attributes and contents, house tiles, towns
    // and waypoints, added to what the map holds. Needs the item-type database; every failure is logged and
    // keeps what was read before it.
    void loadKrbm(const std::string& fileName);
    // Writes the binary map file through a temporary file renamed over it; throws when the file cannot be
    // written, leaving an existing file whole.
    void saveKrbm(const std::string& fileName);
    // The compact map file: tiles with the client ids and counts of their items. Reads into g_map; false after
    // a logged failure, keeping the tiles read before it.
    bool loadKrcm(const std::string& fileName);
    // Writes the compact map file through a temporary file renamed over it; failures are logged.
    void saveKrcm(const std::string& fileName);

    // Zone colours by tile flag value; white for every flag no colour was set for.
    static Color getZoneColor(tileflags_t flag);
    // Only a flag whose bits are all shown takes the colour.
    static void setZoneColor(tileflags_t flag, const Color& color);
    static bool showZone(tileflags_t flag) { return (s_zoneFlags & flag) == flag; }
    static bool showZones() { return s_zoneFlags != 0; }
    static void setShowZone(tileflags_t flag, bool show);
    // Off hides every zone; on shows the default zones when none is shown.
    static void setShowZones(bool show);
    static float getZoneOpacity() { return s_zoneOpacity; }
    static void setZoneOpacity(float opacity) { s_zoneOpacity = opacity; }
    static void beginGhostMode(float opacity);
    static void endGhostMode();

    // What a route search reads of a square: false without a tile. Kept per block until the square's tile
    // or its stack changes, or the appearances change, so that a search reads a small array instead of every
    // tile it passes.
    bool getPathFacts(const Position& position, Tile::PathFacts& facts) const;
    // The tile there changed what a route search reads of it; a tile this map does not hold there is ignored.
    void invalidatePathFacts(const Position& position, const Tile* tile);

    // The slots of one 32 × 32 square of a floor, with each slot's cached path facts.
    static constexpr int BlockSize = 32;
    struct CachedPathFacts {
        static constexpr std::uint8_t Known = 1, HasTile = 2, Creature = 4, Walkable = 8, Pathable = 16;
        std::uint8_t flags = 0;
        std::uint16_t groundSpeed = 0;
    };
    struct TileBlock {
        std::array<TilePtr, BlockSize * BlockSize> tiles;
        // Squares the map file gave nothing but one plain item: their tiles are made on first access, from the
        // item's ids kept here, and then kept like any other.
        std::bitset<BlockSize * BlockSize> deferred;
        std::array<Item::KrbIds, BlockSize * BlockSize> deferredItems{};
        mutable std::array<CachedPathFacts, BlockSize * BlockSize> pathFacts{};
        // The catalogue generation the cached facts were read under; another one makes them stale.
        mutable std::uint32_t pathFactsGeneration = 0;
    };

private:
    static std::uint32_t blockKey(const Position& position);
    static std::size_t blockSlot(const Position& position);
    static Position slotPosition(std::uint32_t key, std::size_t slot, int z);
    // The block the map file reader placed its last square in.
    struct BlockCursor {
        TileBlock* block = nullptr;
        std::uint32_t key = 0;
        int z = 0;
    };
    // Keeps a square the map file gave one plain item and nothing else as that item's ids, when no tile stands
    // there and the item needs no light below; false when the square must be made now.
    bool deferItem(const Position& position, const Item::KrbIds& item, BlockCursor& cursor);
    // The tile of a slot, made first when the slot is deferred: a tile that exists for every reader.
    const TilePtr& tileInSlot(const TileBlock& block, std::size_t slot, const Position& position) const;
    // The tile a deferred slot stands for, as the map file reader would have made it; the slot is left as it is.
    TilePtr buildDeferredTile(const TileBlock& block, std::size_t slot, const Position& position) const;
    void removeTileIfErasable(const Position& position);
    void checkLocalPlayerInStep();
    // Lua signals of the corruption session: g_map only, never while the application stops.
    bool raisesCorruptionSignals() const;
    void storeMaterialCorruption(const MaterialCorruptionSettings& settings);
    // The block keys of a floor in ascending order, so that files are written in a fixed order.
    std::vector<std::uint32_t> sortedBlockKeys(int z) const;

    std::array<std::unordered_map<std::uint32_t, TileBlock>, MaxFloor + 1> m_tileBlocks;
    std::unordered_map<std::uint32_t, CreaturePtr> m_knownCreatures;
    std::array<std::vector<MissilePtr>, MaxFloor + 1> m_floorMissiles;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    StaticTextIndex m_staticTexts;
    std::vector<MapViewLink*> m_mapViews;
    std::unordered_map<Position, std::string, PositionHasher> m_waypoints;
    Light m_light{0, 215};
    bool m_corruptionReady = false;
    bool m_corruptionRequested = false;
    std::uint64_t m_corruptionSessionId = 0;
    WorldShader m_worldShader;
    // Read by item drawing on any thread: atomic loads and stores only.
    std::shared_ptr<const MaterialCorruptionSettings> m_materialCorruption;
    LightOverride m_lightOverride;
    Position m_centralPosition;
    // Aligned so that leak checkers see the pointer inside the byte-packed store.
    alignas(8) stdext::packed_storage<std::uint8_t, std::uint16_t> m_attribs;
    AwareRange m_awareRange;

    // Sparse: a tile-flag value maps to a colour only once one was set.
    static std::unordered_map<tileflags_t, Color> s_zoneColors;
    static tileflags_t s_zoneFlags;
    static float s_zoneOpacity;
};

extern Map g_map;
