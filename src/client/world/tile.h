#pragma once

#include <client/const.h>
#include <client/world/position.h>
#include <client/world/thing.h>
#include <client/world/thingstack.h>

#include <framework/core/luaobject.h>

#include <framework/util/point.h>
#include <framework/util/stdext/packed_vector.h>

#include <cstdint>
#include <vector>

class LightSink;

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
    // Raises the thing's onDisappear even when it is not here; true when an entry was removed. The thing may
    // be a reference to an entry of this tile.
    bool removeThing(const ThingPtr& thing);
    // Puts the only thing of a new, empty tile at the bottom of its stack, as addThing would but without looking
    // for translucency: for a tile the map file reader described and the map makes on first access.
    void placeFirstThing(const ThingPtr& thing);
    // Removes every thing of the stack; effects and walking creatures stay.
    void clean();

    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    // A list of the tile: at most 255 entries, counted in a byte.
    template <typename T> using List = stdext::packed_vector<T, std::uint8_t>;

    const List<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    const List<EffectPtr>& getEffects() const { return m_effects; }

    ThingPtr getThing(int index) const;
    EffectPtr getEffect(std::uint16_t id) const;
    bool hasThing(const ThingPtr& thing) const;
    int getThingStackPos(const ThingPtr& thing) const;
    std::vector<ThingPtr> getThings() const { return {m_things.begin(), m_things.end()}; }
    // The stack itself, bottom first, for walks that keep no copy of it.
    const ThingStack& stack() const { return m_things; }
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
    // isFullyOpaque and isFullGround at once, from one look at the bottom thing.
    // Whether the bottom thing hides the floors below (a full ground that lets no light through) and whether it is
    // a full ground item; read from the stack's summary.
    void coverFacts(bool& fullyOpaque, bool& fullGround)
    {
        knowStack();
        fullyOpaque = (m_stackTraits & CoversOpaque) != 0;
        fullGround = (m_stackTraits & CoversWithGround) != 0;
    }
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
    // Tells the map that keeps the tile that its path facts changed (its stack, or a thing of it in place),
    // when the map cached them since the last change.
    void invalidatePathFacts();
    // The map cached the tile's path facts.
    void notePathFactsCached() { m_pathFactsCached = true; }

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

    // --- Drawing ---
    // A thing's picture may reach into neighbouring squares (a large lying corpse north-west, a walking or large
    // creature east and south, a shifted item south-east). The map view runs these passes floor by floor:
    // calculateCorpseCorrection on every tile, drawGround on every tile, then per tile drawBottom,
    // drawLargeGrounds (when large grounds are shown) and drawTop. The stamps below keep a thing from being drawn
    // twice in one map draw. No pass allocates.

    // Map draws so far; the map view adds 1 before it draws any floor.
    static int s_drawPass;
    // Most occluders one creature draw remembers for redrawing over it.
    static constexpr int MaxOccluders = 32;

    // Counts, on the tiles a lying corpse of this tile covers, that their creatures wait for that corpse.
    void calculateCorpseCorrection();
    void drawGround(const Point& dest, float scale, LightSink* lightView);
    void drawLargeGrounds(const Point& dest, float scale, LightSink* lightView);
    void drawBottom(const Point& dest, float scale, LightSink* lightView);
    void drawTop(const Point& dest, float scale, LightSink* lightView);
    // In place of drawBottom, drawLargeGrounds (when largeGrounds) and drawTop, right after this draw's ground pass
    // and the passes of the tiles before this one: when nothing lies over the tile's grounds and nothing reaches
    // into it, those passes would draw nothing and touch no other tile, and the tile is left as they would leave
    // it; false, changing nothing, otherwise.
    bool skipPassesOverGrounds(LightSink* lightView, bool largeGrounds);
    // The creatures of this tile, asked for by a south-east neighbour whose corpse covers it.
    void drawCreatures(const Point& dest, float scale, LightSink* lightView);
    // The items of this tile shifted at least (needX, needY) squares south-east, asked for by the tile they reach.
    void drawOffsetItems(const Point& dest, float scale, int needX, int needY, LightSink* lightView);
    // One creature, after the small things of not yet drawn neighbours it overlaps and before the tall things of
    // drawn neighbours that stand in front of it. offset is the creature's pixel offset from its tile.
    void drawCreatureDepthOrdered(Creature* creature, const Point& point, const Point& tileDest, const Point& offset,
                                  float scale, LightSink* lightView, bool redraw);
    // Draws the small walkable things of this tile's bottom that a creature of a neighbour is about to cover.
    void preDrawUnder(const Point& dest, float scale, LightSink* lightView);
    // Draws again, without light, this tile's first tall thing and everything over it.
    void redrawOccluders(const Point& dest, float scale);

    std::uint8_t getGroundElevation() const { return m_groundElevation; }
    std::uint8_t getCorpseCorrection() const { return m_corpseCorrection; }
    Point getSouthEastReach() const { return Point(m_southEastReachX, m_southEastReachY); }

private:
    // What the tile keeps in its stack of each entry: its stack priority and its translucency.
    enum : unsigned { PriorityFacts = 7, TranslucentFact = 8 };
    static unsigned factsOf(Thing* thing, const ThingType* type)
    {
        return static_cast<unsigned>(thing->stackPriorityOf(type)) |
               (type->hasAttr(ThingAttrTranslucent) ? TranslucentFact : 0u);
    }
    // Whether a thing is a creature that does not stand at a creature's priority (its appearance gives another).
    static bool isOddCreature(Thing* thing, unsigned facts);
    // Reads the facts again when an appearance may have changed since they were read; stamp is
    // Thing::appearanceStamp().
    void knowFacts(std::uint32_t stamp)
    {
        if((m_known & FactsKnown) == 0 || m_things.stamp() != stamp)
            readFacts(stamp);
    }
    void knowFacts() { knowFacts(Thing::appearanceStamp()); }
    void readFacts(std::uint32_t stamp);
    int priorityAt(std::size_t index) const { return static_cast<int>(m_things.factsAt(index) & PriorityFacts); }
    // Makes sure the summary of the stack (the members below m_pathFactsCached) holds for the stack as it is.
    void knowStack()
    {
        knowFacts();
        if((m_known & StackKnown) == 0)
            learnStack();
    }
    // Draws a thing raised by elevation pixels (times the scale) up and to the left.
    static void drawElevated(Thing* thing, const Point& dest, int elevation, float scale, LightSink* lightView);
    // Learns the summary of the stack that the drawing passes read, from the stack and its facts.
    void learnStack();
    // What the bottom thing covers, as the summary keeps it.
    std::uint8_t bottomCover() const;
    // One thing of the ground pass, elevation pixels up, tinted by the first shown zone of the tile when a ground.
    void drawGroundThing(Thing* thing, int priority, const Point& dest, int elevation, float scale,
                         LightSink* lightView);
    // Visits the bottom of the stack as the bottom pass draws it: the grounds, ground borders and on-bottom things
    // from the first up, then the common items from the top down; fn(thing, appearance, priority) returns false to
    // end the walk and never sees a creature. After this map draw's ground pass, it walks what learnStack found of
    // the stack, raising elevation for the leading grounds it need not visit.
    template <typename Fn> void walkBottom(int& elevation, Fn&& fn);
    // Widens the south-east reach of the tile that an item of this tile shifted by reach squares reaches into.
    void noteSouthEastReach(const Point& reach);
    // The walking creatures and the standing ones, each depth-ordered.
    void drawCreaturesOf(const Point& dest, float scale, LightSink* lightView, bool redraw);
    // The neighbour (dx, dy) squares away on this floor, or null.
    Tile* neighbour(int dx, int dy) const;

    // Where automatic placement puts a thing of this priority; the facts must be known.
    int automaticIndex(int priority, bool append) const;

    // Widest first: a map holds a great many tiles. The stack leads, beside the position an addition gives.
    ThingStack m_things;
    Position m_position;
    List<CreaturePtr> m_walkingCreatures;
    List<EffectPtr> m_effects;
    Map* m_map = nullptr;
    tileflags_t m_flags = 0;
    std::uint32_t m_houseId = 0;
    int m_groundPass = 0;
    int m_bottomPass = 0;
    std::uint8_t m_drawElevation = 0;
    std::uint8_t m_groundElevation = 0;
    std::uint8_t m_corpseCorrection = 0;
    std::uint8_t m_topPassCount = 0;
    std::uint8_t m_southEastReachX = 0;
    std::uint8_t m_southEastReachY = 0;
    std::uint8_t m_minimapColor = 0;
    bool m_pathFactsCached = false;
    // The summary of the stack that learnStack keeps for the drawing passes while the stack and its appearances
    // stay as they were (StackKnown): how many grounds and borders lead the stack (0 when one lies over an
    // on-bottom thing), where its bottom ends, how many common items lie on top, the squares north and west that
    // its lying corpses cover, and the traits below.
    enum : std::uint8_t {
        HoldsTop = 1,
        MayHoldCreature = 2,
        HoldsLargeGround = 4,
        CoversOpaque = 8,
        CoversWithGround = 16
    };
    std::uint8_t m_leadingGrounds = 0;
    std::uint8_t m_bottomEnd = 0;
    std::uint8_t m_topCommons = 0;
    std::uint8_t m_stackTraits = 0;
    std::uint8_t m_corpseWidth = 0;
    std::uint8_t m_corpseHeight = 0;
    // FactsKnown: the facts in the stack hold for it and for the appearances of its stamp. StackKnown: so does the
    // summary above. OddCreatures: while the facts are known, a creature may stand at another priority than a
    // creature's; without it, exactly the entries of a creature's priority are creatures.
    enum : std::uint8_t { FactsKnown = 1, StackKnown = 2, OddCreatures = 4 };
    std::uint8_t m_known = 0;
    // An addition holds one more entry than MaxThings until it drops the last.
    static_assert(ThingStack::MaxEntries == MaxThings + 1);
};
