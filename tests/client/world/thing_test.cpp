/*
 * Checks what a thing knows about itself and its place: its layer in a stack, its index there, the
 * container it lies in, and its class. The index comes from the position alone for slots and
 * containers, but for things on the map it is looked up in the tile, so those tests add things to
 * the global map first. Position changes are observed through an overridden hook. The last two
 * tests cover plain coordinate arithmetic and need no world around them.
 */
#include "worldtest.h"

#include <client/world/container.h>
#include <client/world/effect.h>
#include <client/world/localplayer.h>
#include <client/world/player.h>

#include <framework/util/stdext/cast.h>

namespace {

using ThingTest = WorldTest;

TEST_F(ThingTest, StackPriorityIsTheLowestLayerTheAppearanceHas)
{
    // The lowest matching layer wins, so an item that is both on-bottom and on-top gets 2 and not
    // 3. Item 0 matches no layer and falls back to 5, the priority of common items.
    const struct {
        int id;
        int priority;
    } cases[] = {{Ground, 0}, {FullGround, 0}, {Border, 1},       {OnBottom, 2},
                 {OnTop, 3},  {Common, 5},     {BottomAndTop, 2}, {0, 5}};
    for(const auto& c : cases)
        EXPECT_EQ(item(c.id)->getStackPriority(), c.priority) << "item " << c.id;
    // Creatures sit between on-top items (3) and common items (5).
    EXPECT_EQ(CreaturePtr(new Creature)->getStackPriority(), 4);
    EXPECT_EQ(EffectPtr(new Effect)->getStackPriority(), 5);
}

TEST_F(ThingTest, SlotPositionsNameInventorySlotsAndOpenContainers)
{
    const ContainerPtr open(new Container(5, 20, "bag", item(Common), false));
    host.containers[5] = open;
    // An x of 65535 means the position is not on the map. From 64 upwards y names a container,
    // here 64 + 5 for container 5, and z is the index in it. Without the 64, the same 5 is an
    // inventory slot and has no parent. Container 9 is not open, so the parent is null, yet the
    // index is still read from z.
    const struct {
        Position position;
        int stackPos;
        ContainerPtr parent;
    } cases[] = {
        {{65535, 3, 0}, 0, nullptr},
        {{65535, 64 + 5, 7}, 7, open},
        {{65535, 5, 7}, 7, nullptr},
        {{65535, 64 + 9, 2}, 2, nullptr},
    };
    for(const auto& c : cases) {
        const ItemPtr thing = item(Common);
        thing->setPosition(c.position);
        EXPECT_EQ(thing->getStackPos(), c.stackPos) << c.position;
        EXPECT_EQ(thing->getParentContainer(), c.parent) << c.position;
    }
}

TEST_F(ThingTest, StackPosOfACreatureComesFromItsTile)
{
    const CreaturePtr creature(new Creature);
    // The position names a container, where no creature can be found in a tile's stack, so the
    // answer is -1 and a line in the log.
    creature->setPosition({65535, 64, 0});
    EXPECT_EQ(creature->getStackPos(), -1);
    EXPECT_TRUE(logged("got a thing with invalid stackpos"));

    g_map.addThing(item(Ground), {100, 100, 7});
    g_map.addThing(creature, {100, 100, 7});
    EXPECT_EQ(creature->getStackPos(), 1);
    EXPECT_EQ(creature->getTile(), g_map.getTile({100, 100, 7}));

    // On a tile but not in its stack: -1 without a log line.
    const std::size_t lines = logCount();
    const EffectPtr effect(new Effect);
    g_map.addThing(effect, {100, 100, 7});
    EXPECT_EQ(effect->getStackPos(), -1);
    EXPECT_EQ(logCount(), lines);
}

// Records the arguments of each notification as a pair, new position first, in the order they come
// in.
struct MoveCounter : Item {
    void onPositionChange(const Position& newPos, const Position& oldPos) override
    {
        changes.emplace_back(newPos, oldPos);
    }
    std::vector<std::pair<Position, Position>> changes;
};

TEST_F(ThingTest, SetPositionReportsOnlyRealChanges)
{
    stdext::shared_object_ptr<MoveCounter> thing(new MoveCounter);
    // A new thing already has the default position, so setting it again is no change and must not
    // raise the hook.
    thing->setPosition(Position());
    EXPECT_TRUE(thing->changes.empty());
    thing->setPosition({10, 20, 7});
    thing->setPosition({10, 20, 7});
    thing->setPosition({10, 20, 6});
    // Two of the four calls changed something: the first real position and the change of floor.
    // The repeated position in between is not reported.
    ASSERT_EQ(thing->changes.size(), 2u);
    EXPECT_EQ(thing->changes[1].first, Position(10, 20, 6));
    EXPECT_EQ(thing->changes[1].second, Position(10, 20, 7));
}

TEST_F(ThingTest, TypeTestsFollowTheClassTree)
{
    const LocalPlayerPtr local(new LocalPlayer);
    EXPECT_TRUE(local->isLocalPlayer() && local->isPlayer() && local->isCreature());
    EXPECT_FALSE(local->isMonster() || local->isNpc() || local->isItem());
    const PlayerPtr player(new Player);
    EXPECT_TRUE(player->isPlayer() && player->isCreature());
    EXPECT_FALSE(player->isLocalPlayer());
    EXPECT_TRUE(item(Common)->isItem());
    EXPECT_FALSE(item(Common)->isCreature());
}

TEST(Position, TranslatedToDirectionMovesOneSquareOnTheSameFloor)
{
    const Position start(100, 100, 7);
    // Directions 0 to 3 are straight and 4 to 7 diagonal, with y growing southwards, so direction
    // 0 lowers y. Values outside that range, such as 8 and -1, leave the position as it is.
    const struct {
        int direction;
        int dx;
        int dy;
    } cases[] = {{0, 0, -1}, {1, 1, 0},  {2, 0, 1},   {3, -1, 0}, {4, 1, -1},
                 {5, 1, 1},  {6, -1, 1}, {7, -1, -1}, {8, 0, 0},  {-1, 0, 0}};
    for(const auto& c : cases)
        EXPECT_EQ(start.translatedToDirection(static_cast<Krc::Direction>(c.direction)),
                  Position(100 + c.dx, 100 + c.dy, 7))
            << "direction " << c.direction;
}

TEST(Position, ReadsAsItsThreeCoordinates)
{
    EXPECT_EQ(stdext::to_string(Position(1, -2, 7)), "1 -2 7");
}

}
