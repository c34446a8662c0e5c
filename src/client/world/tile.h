#pragma once

#include <client/const.h>
#include <client/world/position.h>
#include <client/world/thing.h>

#include <framework/core/luaobject.h>

#include <cstdint>
#include <vector>

// One square of one floor: the stack of things on it (bottom first, ordered by stack priority), the effects
// playing on it and the creatures walking onto it, with its flags and minimap colour override. The map
// creates and owns its tiles. Logic thread only.
class Tile : public LuaObject {
public:
    // The stack holds at most this many things: an addition beyond it drops the thing at this index.
    static constexpr int MaxThings = 10;
    // The effect and walking-creature lists hold at most this many entries; the oldest goes first.
    static constexpr std::size_t MaxListEntries = 255;

    explicit Tile(const Position& position);
    ~Tile() override;

    Map* getMap() const;
    void setMap(Map* map) { m_map = map; }
    const Position& getPosition() const { return m_position; }

    // A negative index or 255 places the thing by its stack priority (-2 above the things of its priority,
    // as every priority below creatures always is); 0 to 254 at that index, at most the end. Effects go to
    // the effect list.
    void addThing(const ThingPtr& thing, int index);
    // Raises the thing's onDisappear even when it is not here; true when an entry was removed.
    bool removeThing(ThingPtr thing);
    // Removes every thing of the stack; effects and walking creatures stay.
    void clean();

    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    const std::vector<EffectPtr>& getEffects() const { return m_effects; }

    ThingPtr getThing(int index) const;
    EffectPtr getEffect(std::uint16_t id) const;
    bool hasThing(const ThingPtr& thing) const;
    int getThingStackPos(const ThingPtr& thing) const;
    std::vector<ThingPtr> getThings() const { return m_things; }
    std::vector<ItemPtr> getItems() const;
    std::vector<CreaturePtr> getCreatures() const;
    ItemPtr getGround() const;
    // Things plus effects; walking creatures are not counted.
    int getThingCount() const { return static_cast<int>(m_things.size() + m_effects.size()); }

    ThingPtr getTopThing() const;
    ThingPtr getTopLookThing() const;
    ThingPtr getTopUseThing() const;
    ThingPtr getTopMoveThing() const;
    ThingPtr getTopMultiUseThing() const;
    CreaturePtr getTopCreature() const;

    int getGroundSpeed() const;
    std::uint8_t getMinimapColorByte() const;
    void overwriteMinimapColor(std::uint8_t color) { m_minimapColor = color; }
    int getDrawElevation() const { return m_drawElevation; }

    // ignoreCreatures: only the ground and the things that never let anyone through count.
    bool isWalkable(bool ignoreCreatures = false) const;
    bool isPathable() const;
    bool isFullGround() const;
    bool isFullyOpaque() const;
    bool isSingleDimension() const;
    bool isLookPossible() const;
    bool isClickable() const;
    bool isEmpty() const { return m_things.empty(); }
    bool isDrawable() const { return !m_things.empty() || !m_effects.empty() || !m_walkingCreatures.empty(); }
    bool hasCreature() const;
    bool hasOverhangingEffects() const;
    bool mustHookEast() const;
    bool mustHookSouth() const;
    bool limitsFloorsView(bool isFreeView = false) const;
    bool canErase() const;
    bool hasElevation(int elevation = 1) const;

    // What a route search reads of the tile. Creatures are only flagged: whether one blocks the way depends
    // on its own state, read when it is asked.
    struct PathFacts {
        bool creature = false;
        bool walkableWithoutCreatures = false;
        bool pathable = true;
        int groundSpeed = 100;
    };
    PathFacts getPathFacts() const { return {hasCreature(), isWalkable(true), isPathable(), getGroundSpeed()}; }
    // Tells the map that keeps the tile that its path facts changed (its stack, or a thing of it in place).
    void invalidatePathFacts();

    tileflags_t getFlags() const { return m_flags; }
    void setFlags(tileflags_t flags) { m_flags = flags; }
    void setFlag(tileflags_t flag) { m_flags |= flag; }
    bool hasFlag(tileflags_t flag) const { return (m_flags & flag) == flag; }
    // The house the tile belongs to, set by the map file reader; 0 for none.
    std::uint32_t getHouseId() const { return m_houseId; }
    void setHouseId(std::uint32_t houseId) { m_houseId = houseId; }

    // On floor 7: marks the tile below (floor 8, created when missing) for a light when something here is
    // translucent.
    void checkTranslucentLight();

    // The flag of the tile below a translucent floor-7 tile.
    static constexpr tileflags_t TranslucentLightFlag = 0x800000;

private:
    // Where automatic placement puts a thing of this priority.
    int automaticIndex(const ThingPtr& thing, bool append) const;

    std::vector<CreaturePtr> m_walkingCreatures;
    std::vector<EffectPtr> m_effects;
    std::vector<ThingPtr> m_things;
    Position m_position;
    std::uint8_t m_drawElevation = 0;
    std::uint8_t m_minimapColor = 0;
    tileflags_t m_flags = 0;
    Map* m_map = nullptr;
    std::uint32_t m_houseId = 0;
};
