/*
 * Checks how a tile orders, limits and searches its stack of things, and what it reports about
 * itself from them. Things go in through addThing(), whose second argument is an index or a
 * request for automatic placement, and the tests then compare the stack or the answers of the
 * queries with it. Effects and walking creatures are kept in lists of their own beside the stack,
 * with their own limit. The tile belongs to the global map, and replacing that map gives a test an
 * empty tile to start again from.
 */
#include "worldtest.h"

#include <client/world/effect.h>
#include <client/world/localplayer.h>
#include <client/world/monster.h>
#include <client/world/player.h>

#include <algorithm>
#include <map>

namespace {

// Counts its appearances and disappearances.
struct WatchedItem : Item {
    void onAppear() override { ++appeared; }
    void onDisappear() override { ++disappeared; }
    int appeared = 0;
    int disappeared = 0;
};

// Returns the derived type so that a test can read the counters after the tile has taken the
// thing.
stdext::shared_object_ptr<WatchedItem> watched(int id)
{
    stdext::shared_object_ptr<WatchedItem> thing(new WatchedItem);
    thing->setId(static_cast<std::uint32_t>(id));
    return thing;
}

class TileTest : public WorldTest {
protected:
    const Position m_pos{100, 100, 7};
    // Looks the tile up anew on each call, so it stays right after g_map is replaced. A stored
    // pointer would still refer to the tile of the old map.
    TilePtr tile() { return g_map.getOrCreateTile(m_pos); }
};

TEST_F(TileTest, AutomaticPlacementOrdersTheStackByPriority)
{
    // Names for the things of one tile; creatures and common items keep or reverse their arrival order
    // depending on the protocol version.
    for(const int protocol : {0, 853, 854}) {
        // The version has to be set before things are added, because the place of a creature is
        // decided on arrival and not when the stack is read.
        g_protocolSettings.setProtocolVersion(protocol);
        g_map = Map();
        std::map<std::string, ThingPtr> things = {
            {"ground", item(Ground)}, {"border", item(Border)},       {"bottom", item(OnBottom)},
            {"top", item(OnTop)},     {"c1", ThingPtr(new Creature)}, {"c2", ThingPtr(new Creature)},
            {"i1", item(Common)},     {"i2", item(Common)},           {"i3", item(Common)},
        };
        // The arrival order is mixed on purpose, so that no layer ends up in place just by coming
        // in turn.
        for(const auto* arrival : {"i1", "c1", "top", "i2", "ground", "c2", "bottom", "i3", "border"})
            tile()->addThing(things[arrival], -1);
        // Up to 853 a new creature goes before those already there, from 854 on behind them.
        // Common items are put newest first under all three settings.
        const bool creaturesAppend = protocol > 853;
        std::vector<std::string> expected = {"ground", "border", "bottom", "top"};
        for(const auto* name :
            creaturesAppend ? std::vector<const char*>{"c1", "c2"} : std::vector<const char*>{"c2", "c1"})
            expected.push_back(name);
        for(const auto* name : {"i3", "i2", "i1"})
            expected.push_back(name);
        // Turns the stack back into names by comparing pointers, so that a failure prints a
        // readable order.
        std::vector<std::string> actual;
        for(const ThingPtr& thing : tile()->getThings())
            for(const auto& [name, candidate] : things)
                if(candidate == thing)
                    actual.push_back(name);
        EXPECT_EQ(actual, expected) << "protocol " << protocol;
    }
}

TEST_F(TileTest, ExplicitIndexesAndAppendMode)
{
    const ItemPtr ground = item(Ground), a = item(Common), b = item(Common);
    tile()->addThing(ground, -1);
    tile()->addThing(a, -1);
    // Index -2 puts the item at the very end. Automatic placement would have put it before a, as
    // the newest common item comes first.
    tile()->addThing(b, -2);
    EXPECT_EQ(tile()->getThings(), (std::vector<ThingPtr>{ground, a, b}));

    const ItemPtr border = item(Border);
    // An index past the end is cut to the end, here 3, and the border's priority is ignored.
    tile()->addThing(border, 200);
    EXPECT_EQ(tile()->getThingStackPos(border), 3);
    const ItemPtr automatic = item(Border);
    // Index 255 means automatic placement, just like -1: the border goes after the ground and
    // before the first thing of higher priority.
    tile()->addThing(automatic, 255);
    EXPECT_EQ(tile()->getThingStackPos(automatic), 1);
    // An explicit index overrules the layers, so an on-top item can lie beneath the ground.
    tile()->addThing(item(OnTop), 0);
    EXPECT_TRUE(tile()->getThing(0)->isOnTop());
    EXPECT_EQ(tile()->getThing(-1), nullptr);
    EXPECT_EQ(tile()->getThing(tile()->getThingCount()), nullptr);
}

TEST_F(TileTest, TheStackHoldsTenThingsAndDropsTheEleventh)
{
    std::vector<stdext::shared_object_ptr<WatchedItem>> items;
    for(int i = 0; i < 10; ++i) {
        items.push_back(watched(Common));
        tile()->addThing(items.back(), -2);
    }
    // An on-top thing goes below the items: the item pushed to index 10 leaves.
    const auto top = watched(OnTop);
    // The on-top item takes index 0, as 3 is lower than the common items' 5. That shifts the last
    // item from index 9 to 10, past the limit.
    tile()->addThing(top, -1);
    EXPECT_EQ(tile()->getThings().size(), 10u);
    EXPECT_EQ(items[9]->disappeared, 1);
    EXPECT_FALSE(tile()->hasThing(items[9]));
    EXPECT_TRUE(tile()->hasThing(top));

    // A thing that lands at index 10 itself is the one dropped, yet it was placed and appeared.
    const auto late = watched(Common);
    tile()->addThing(late, -2);
    EXPECT_FALSE(tile()->hasThing(late));
    EXPECT_EQ(late->appeared, 1);
    EXPECT_EQ(late->disappeared, 1);
    // Being dropped does not reset the position: the thing still names this tile although the tile
    // no longer holds it.
    EXPECT_EQ(late->getPosition(), m_pos);
}

TEST_F(TileTest, RemovingAThingThatIsNotThereStillRaisesItsDisappearance)
{
    struct WatchedCreature : Creature {
        void onDisappear() override { ++disappeared; }
        int disappeared = 0;
    };
    stdext::shared_object_ptr<WatchedCreature> walker(new WatchedCreature);
    // A walking creature is listed apart from the stack. removeThing() searches the stack, so it
    // returns false and leaves the list alone, but the creature is told that it disappeared.
    tile()->addWalkingCreature(walker);
    EXPECT_FALSE(tile()->removeThing(walker));
    EXPECT_EQ(walker->disappeared, 1);
    EXPECT_EQ(tile()->getWalkingCreatures().size(), 1u);
    EXPECT_FALSE(tile()->removeThing(nullptr));

    const auto thing = watched(Common);
    tile()->addThing(thing, -1);
    tile()->addThing(item(Ground), -1);
    tile()->clean();
    EXPECT_TRUE(tile()->isEmpty());
    EXPECT_EQ(thing->disappeared, 1);
    // An empty stack alone does not make the tile undrawable.
    EXPECT_TRUE(tile()->isDrawable());
}

TEST_F(TileTest, EffectAndWalkingCreatureListsKeepTheNewestEntries)
{
    std::vector<EffectPtr> effects;
    // Three more than the limit are added, so the three oldest effects go and the fourth, index 3,
    // becomes the front.
    for(std::size_t i = 0; i < Tile::MaxListEntries + 3; ++i) {
        effects.emplace_back(new Effect);
        tile()->addThing(effects.back(), -1);
    }
    ASSERT_EQ(tile()->getEffects().size(), Tile::MaxListEntries);
    EXPECT_EQ(tile()->getEffects().front(), effects[3]);
    EXPECT_EQ(tile()->getEffects().back(), effects.back());
    // The count includes effects, although they are not part of the stack.
    EXPECT_EQ(tile()->getThingCount(), static_cast<int>(Tile::MaxListEntries));

    std::vector<CreaturePtr> walkers;
    for(std::size_t i = 0; i < Tile::MaxListEntries + 1; ++i) {
        walkers.emplace_back(new Creature);
        tile()->addWalkingCreature(walkers.back());
    }
    ASSERT_EQ(tile()->getWalkingCreatures().size(), Tile::MaxListEntries);
    EXPECT_EQ(tile()->getWalkingCreatures().front(), walkers[1]);
    // With no creature in the stack, the answer comes from the walking creatures, newest first.
    EXPECT_EQ(tile()->getTopCreature(), walkers.back());
}

TEST_F(TileTest, TopThingQueries)
{
    // Each case builds a stack from the bottom with explicit indexes, then asks every query.
    const auto build = [&](std::initializer_list<int> ids) {
        g_map = Map();
        std::vector<ThingPtr> stack;
        for(int id : ids) {
            stack.push_back(id < 0 ? ThingPtr(new Monster) : ThingPtr(item(id)));
            // Index 254 lies past the end of these short stacks, so things are appended in the
            // order written and their indexes match the table. 255 would sort them by priority
            // instead.
            tile()->addThing(stack.back(), 254);
        }
        return stack;
    };
    constexpr int creature = -1;
    const struct {
        std::initializer_list<int> stack;
        // Of several common items the lowest index counts, as that is where automatic placement
        // puts the newest. Look and multi-use prefer a creature, while use and move prefer a
        // common item. A fixed item hands the move to the thing beneath it, so { Ground,
        // FixedItem, Common } gives 0. Use passes over a creature, so { Ground, creature } gives
        // the ground there and the creature everywhere else.
        int top, look, use, move, multiUse; // indexes into the stack
    } cases[] = {
        {{Ground, Common, Common}, 1, 1, 1, 1, 1},
        {{Ground, FixedItem, Common}, 1, 1, 1, 0, 1},
        {{Ground, OnBottom, creature, Common}, 3, 2, 3, 3, 2},
        {{Ground, OnBottom, OnTop}, 2, 0, 1, 0, 1},
        {{Ground, IgnoredByLook, Common}, 1, 2, 1, 1, 1},
        {{Ground, OnTop, ForceUse}, 2, 2, 2, 2, 2},
        {{Ground, BlocksUse}, 1, 1, 1, 1, 0},
        {{Ground, creature}, 1, 1, 0, 1, 1},
    };
    for(const auto& c : cases) {
        const std::vector<ThingPtr> stack = build(c.stack);
        // The case number comes from the address of the element, which works because c is a
        // reference into the array and not a copy.
        const std::size_t n = &c - cases;
        EXPECT_EQ(tile()->getTopThing(), stack[c.top]) << "case " << n;
        EXPECT_EQ(tile()->getTopLookThing(), stack[c.look]) << "case " << n;
        EXPECT_EQ(tile()->getTopUseThing(), stack[c.use]) << "case " << n;
        EXPECT_EQ(tile()->getTopMoveThing(), stack[c.move]) << "case " << n;
        EXPECT_EQ(tile()->getTopMultiUseThing(), stack[c.multiUse]) << "case " << n;
    }
    g_map = Map();
    EXPECT_EQ(tile()->getTopThing(), nullptr);
    EXPECT_EQ(tile()->getTopMoveThing(), nullptr);
}

TEST_F(TileTest, TopCreaturePrefersOthersThenTheLocalPlayerThenWalkers)
{
    const LocalPlayerPtr local(new LocalPlayer);
    const CreaturePtr other(new Creature);
    tile()->addThing(item(Ground), -1);
    tile()->addThing(local, -1);
    EXPECT_EQ(tile()->getTopCreature(), local);
    // The second creature wins over the local player, who is the answer just as long as nobody
    // else stands here.
    tile()->addThing(other, -1);
    EXPECT_EQ(tile()->getTopCreature(), other);
}

TEST_F(TileTest, TopCreatureOfAnEmptyTileIsOneStillLeavingIt)
{
    const Position next(m_pos.x + 1, m_pos.y, m_pos.z);
    const CreaturePtr creature(new Creature);
    g_map.addThing(creature, next);
    // Called for its effect: it creates the empty tile on the square the creature leaves. The
    // creature itself is in the stack of the next square throughout.
    tile();
    // A step onto a square without ground at this speed lasts one server beat: 50 ms.
    creature->setSpeed(2000);
    creature->walk(m_pos, next);
    EXPECT_EQ(tile()->getTopCreature(), creature);
    advance(49);
    EXPECT_EQ(tile()->getTopCreature(), creature);
    advance(1);
    EXPECT_EQ(tile()->getTopCreature(), nullptr);
}

TEST_F(TileTest, GroundSpeedAndMinimapColour)
{
    // Without a ground the speed is 100, and without a coloured thing the minimap byte is 255.
    EXPECT_EQ(tile()->getGroundSpeed(), 100);
    tile()->addThing(item(Common), -1);
    EXPECT_EQ(tile()->getMinimapColorByte(), 255);
    tile()->addThing(item(Ground), -1);
    EXPECT_EQ(tile()->getGroundSpeed(), 150);
    EXPECT_EQ(tile()->getMinimapColorByte(), 12);
    // The border lies above the ground, and its colour replaces the ground's 12. A colour set by
    // overwriteMinimapColor() then wins over the whole stack.
    tile()->addThing(item(Border), -1);
    EXPECT_EQ(tile()->getMinimapColorByte(), 0x34);
    tile()->overwriteMinimapColor(7);
    EXPECT_EQ(tile()->getMinimapColorByte(), 7);
}

TEST_F(TileTest, WalkabilityByCreatureKind)
{
    // A tile without a ground is not walkable, even when nothing blocks it.
    EXPECT_FALSE(tile()->isWalkable());
    tile()->addThing(item(Ground), -1);
    EXPECT_TRUE(tile()->isWalkable());

    // An outfit of the effect category with this id is what makes a creature count as invisible.
    Outfit invisible;
    invisible.setCategory(ThingCategoryEffect);
    invisible.setAuxId(13);
    // A monster stops blocking when it is invisible, but a player does not. For a player to let
    // others through, the passable mark has to be set.
    const struct {
        CreaturePtr creature;
        bool invisible;
        bool passable;
        bool walkable;
    } cases[] = {
        {CreaturePtr(new Monster), false, false, false},
        {CreaturePtr(new Monster), true, false, true},
        {CreaturePtr(new Player), true, false, false},
        {CreaturePtr(new Player), false, true, true},
    };
    for(const auto& c : cases) {
        if(c.invisible)
            c.creature->setOutfit(invisible);
        c.creature->setPassable(c.passable);
        tile()->addThing(c.creature, -1);
        EXPECT_EQ(tile()->isWalkable(false), c.walkable) << &c - cases;
        // With true as the argument creatures are ignored, so the tile is walkable in all four
        // cases. The blocking item added after the loop counts even then.
        EXPECT_TRUE(tile()->isWalkable(true));
        // Takes the creature off again, since one left behind would block the cases that follow.
        tile()->removeThing(c.creature);
    }
    tile()->addThing(item(Blocking), -1);
    EXPECT_FALSE(tile()->isWalkable(true));
}

TEST_F(TileTest, TileWideTests)
{
    EXPECT_TRUE(tile()->isSingleDimension());
    EXPECT_FALSE(tile()->limitsFloorsView());
    // Zero elevated things are asked for, which an empty tile satisfies.
    EXPECT_TRUE(tile()->hasElevation(0));
    tile()->addThing(item(FullGround), -1);
    EXPECT_TRUE(tile()->isFullGround());
    EXPECT_TRUE(tile()->isFullyOpaque());
    EXPECT_EQ(tile()->getGroundSpeed(), 0);
    EXPECT_TRUE(tile()->isClickable());
    EXPECT_TRUE(tile()->limitsFloorsView());
    // A full ground covers what is below unless its colour order is see-through. Order 46 is, 53
    // is not, so the answer follows the order set on the ground already placed.
    tile()->getGround()->setColorOrder(46);
    EXPECT_FALSE(tile()->isFullyOpaque());
    tile()->getGround()->setColorOrder(53);
    EXPECT_TRUE(tile()->isFullyOpaque());

    for(int id : {Elevated, Elevated, Wide, NotPathable, HookEast, LookBlockingBottom})
        tile()->addThing(item(id), -1);
    // The two elevated items make the level exactly 2. The other items change one answer each:
    // size, path, hook and look.
    EXPECT_TRUE(tile()->hasElevation(2));
    EXPECT_FALSE(tile()->hasElevation(3));
    EXPECT_FALSE(tile()->isSingleDimension());
    EXPECT_FALSE(tile()->isPathable());
    EXPECT_TRUE(tile()->mustHookEast());
    EXPECT_FALSE(tile()->mustHookSouth());
    EXPECT_FALSE(tile()->isLookPossible());

    const TilePtr other = g_map.getOrCreateTile({1, 1, 7});
    // An item that blocks the look from the bottom layer limits the view without any ground,
    // whichever argument is given.
    other->addThing(item(LookBlockingBottom), -1);
    EXPECT_TRUE(other->limitsFloorsView(false));
    EXPECT_TRUE(other->limitsFloorsView(true));
    const TilePtr open = g_map.getOrCreateTile({2, 2, 7});
    // This ground is marked as not hiding, so unlike the full ground above it leaves the floors in
    // view.
    open->addThing(item(GroundNeverHides), -1);
    EXPECT_FALSE(open->limitsFloorsView(true));
}

TEST_F(TileTest, FlagsAndErasure)
{
    EXPECT_TRUE(tile()->canErase());
    // The test is that all the bits asked for are set, so zero is true on a tile without flags.
    // With 0x5 set, 0x4 matches but 0x6 fails, because bit 0x2 is missing.
    EXPECT_TRUE(tile()->hasFlag(0));
    tile()->setFlag(0x5);
    EXPECT_TRUE(tile()->hasFlag(0x4));
    EXPECT_FALSE(tile()->hasFlag(0x6));
    // A tile with nothing on it must still be kept when it carries a flag or an overwritten
    // minimap colour, as erasing it would lose them.
    EXPECT_FALSE(tile()->canErase());
    tile()->setFlags(0);
    tile()->overwriteMinimapColor(3);
    EXPECT_FALSE(tile()->canErase());
}

TEST_F(TileTest, TranslucentThingsOnFloorSevenLightTheTileBelow)
{
    for(const int z : {6, 8}) {
        g_map.getOrCreateTile({5, 5, static_cast<std::int16_t>(z)})->addThing(item(Translucent), -1);
        // getTile() does not create a tile, so null shows that placing the item on floor 6 or 8
        // had no effect on the floor below.
        EXPECT_EQ(g_map.getTile({5, 5, static_cast<std::int16_t>(z + 1)}), nullptr) << "floor " << z;
    }
    const TilePtr floor7 = g_map.getOrCreateTile({5, 5, 7});
    const ItemPtr glass = item(Translucent);
    floor7->addThing(glass, -1);
    // Nothing else created this tile: adding the translucent item on floor 7 did, and marked it as
    // lit. Removing that item, the single source of light, has to clear the flag again.
    const TilePtr below = g_map.getTile({5, 5, 8});
    ASSERT_NE(below, nullptr);
    EXPECT_TRUE(below->hasFlag(Tile::TranslucentLightFlag));
    floor7->removeThing(glass);
    EXPECT_FALSE(below->hasFlag(Tile::TranslucentLightFlag));
}

}
