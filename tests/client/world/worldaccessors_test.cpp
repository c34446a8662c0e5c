/*
 * Checks accessors of containers, items, creatures, the player and the map against literal values,
 * mostly at the edges of their ranges. The tests on WorldAccessors run on the fresh map, catalogue
 * and held settings of WorldTest, so item ids such as Common refer to that generated catalogue,
 * and time moves only where a test calls advance. Map's zone flags and colours are static, so
 * assigning a new Map does not stand in for putting them back. The colour test at the end needs no
 * world and uses no fixture.
 */
#include "worldtest.h"

#include <client/world/animatedtext.h>
#include <client/world/container.h>
#include <client/world/localplayer.h>
#include <client/world/player.h>

#include <algorithm>

namespace {

using WorldAccessors = WorldTest;

TEST_F(WorldAccessors, ContainerSlotPositions)
{
    // A slot is addressed as x 65535, y the container id with bit 0x40 set, and z the slot's low
    // byte. The bit is or-ed in, not added: 5 gives 69, but 70 already holds it and stays 70. Slot
    // 300 wraps to 300 - 256 = 44.
    const struct {
        int id;
        int slot;
        Position expected;
    } cases[] = {{5, 3, {65535, 69, 3}}, {70, 3, {65535, 70, 3}}, {0, 300, {65535, 64, 44}}};
    for(const auto& c : cases)
        EXPECT_EQ(Container(c.id, 8, "bag", nullptr, false).getSlotPosition(c.slot), c.expected);

    Container bag(1, 8, "bag", item(Common), true);
    bag.onAddItems({item(Common), item(Stackable)});
    EXPECT_EQ(bag.getItemsCount(), 2);
    // Slots count from 0 in the order given. Index 2 is one past the end and -1 lies before the
    // start; both must give null.
    EXPECT_EQ(bag.getItem(1)->getId(), static_cast<std::uint32_t>(Stackable));
    EXPECT_EQ(bag.getItem(2), nullptr);
    EXPECT_EQ(bag.getItem(-1), nullptr);
}

TEST_F(WorldAccessors, ItemIdsCountsAndCompanionData)
{
    const ItemPtr stack = item(Stackable);
    // The count is kept in 16 bits, so 70000 reads back as 70000 - 65536 = 4464.
    stack->setCount(70000);
    EXPECT_EQ(stack->getCount(), 4464);
    const ItemPtr plain = item(Common);
    // Common lacks the stackable attribute, so its count reads as 1 whatever was set.
    plain->setCount(5);
    EXPECT_EQ(plain->getCount(), 1);
    // An id past the end of the catalogue yields an item with id 0, not a null pointer.
    EXPECT_EQ(item(LastTestItem + 1)->getId(), 0u);

    Item::Critter critter;
    critter.name = "Pip";
    critter.level = 12;
    critter.hitPoints = 300;
    plain->setCritter(critter);
    // The clone carries the critter data along, yet is an object of its own: the last check
    // compares pointers, not contents.
    const ItemPtr copy = plain->clone();
    EXPECT_TRUE(copy->isCritball());
    EXPECT_EQ(copy->getCritterName(), "Pip");
    EXPECT_EQ(copy->getCritterHP(), 300);
    EXPECT_NE(copy, plain);
}

TEST_F(WorldAccessors, MapAttributesAndZones)
{
    EXPECT_EQ(g_map.getSize(), Size(0, 0));
    g_map.setDescription("one\ntwo");
    g_map.setHouseFile("houses.xml");
    g_map.setSpawnFile("spawns.xml");
    EXPECT_EQ(g_map.getDescriptions(), (std::vector<std::string>{"one", "two"}));
    // The second call covers clearing when the lines are already gone. The check asks only that
    // "one" has disappeared, not that the list is empty.
    g_map.clearDescriptions();
    g_map.clearDescriptions();
    const std::vector<std::string> cleared = g_map.getDescriptions();
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), "one"), 0);
    EXPECT_EQ(g_map.getHouseFile(), "houses.xml");
    EXPECT_EQ(g_map.getSpawnFile(), "spawns.xml");
    g_map.setWidth(300);
    g_map.setHeight(200);
    EXPECT_EQ(g_map.getSize(), Size(300, 200));

    // A zone counts as shown when all its bits are on. Zone 0 has no bits, so it passes even with
    // nothing shown; with 0x6 on, 0x2 passes and 0x9 does not.
    EXPECT_TRUE(Map::showZone(0));
    EXPECT_FALSE(Map::showZones());
    Map::setShowZone(0x6, true);
    EXPECT_TRUE(Map::showZone(0x2));
    EXPECT_FALSE(Map::showZone(0x9));
    Map::setShowZone(0x6, false);
    // Any flag value has a colour; only the ones set differ from white.
    for(tileflags_t flag : {0u, 0xFFFFFFu, 0x1000000u, 0xFFFFFFFFu})
        EXPECT_EQ(Map::getZoneColor(flag), Color::white) << flag;
    // Only a flag whose zones are all shown takes a colour.
    Map::setZoneColor(0xFFFFFFFFu, Color::red);
    EXPECT_EQ(Map::getZoneColor(0xFFFFFFFFu), Color::white);
    // The same colour call that was ignored above takes effect once all 32 bits are shown.
    Map::setShowZone(0xFFFFFFFFu, true);
    Map::setZoneColor(0xFFFFFFFFu, Color::red);
    EXPECT_EQ(Map::getZoneColor(0xFFFFFFFFu), Color::red);
    // White goes back in while every bit is still shown, since hiding the zones first would make
    // this call do nothing.
    Map::setZoneColor(0xFFFFFFFFu, Color::white);
    Map::setShowZones(false);
    EXPECT_FALSE(Map::showZones());
    Map::setShowZones(true);
    EXPECT_TRUE(Map::showZone(0x41));
    // Adding 0x2 and switching the zones on again must keep what is already shown: 0x41 and 0x2
    // together make 0x43.
    Map::setShowZone(0x2, true);
    Map::setShowZones(true);
    EXPECT_TRUE(Map::showZone(0x43));
    Map::setShowZones(false);
}

TEST_F(WorldAccessors, MapTilesOnlyForSquaresItCanHold)
{
    // Each position breaks one limit, x, y or floor, and the last is the default one. Neither
    // asking for a tile nor adding a thing may create one there, hence the count of 0 below.
    for(const Position& outside : {Position(65535, 1, 7), Position(1, 65535, 7), Position(1, 1, 16), Position()}) {
        EXPECT_EQ(g_map.getOrCreateTile(outside), nullptr) << outside;
        g_map.addThing(item(Common), outside);
    }
    EXPECT_EQ(g_map.getTileCount(), 0u);
    g_map.addThing(item(Common), {1, 1, 7});
    // The item was the square's only thing, so after cleaning no tile is found there.
    g_map.cleanTile({1, 1, 7});
    EXPECT_EQ(g_map.getTile({1, 1, 7}), nullptr);
}

TEST_F(WorldAccessors, InvisibilityIsTheEffectLookThirteen)
{
    // Only category effect together with id 13 makes a creature invisible; the last two rows
    // change one of the pair each. A Player with that look is invisible too, but can still be
    // seen.
    const struct {
        CreaturePtr creature;
        ThingCategory category;
        int auxId;
        bool invisible;
        bool seen;
    } cases[] = {
        {CreaturePtr(new Creature), ThingCategoryEffect, 13, true, false},
        {CreaturePtr(new Player), ThingCategoryEffect, 13, true, true},
        {CreaturePtr(new Creature), ThingCategoryItem, 13, false, true},
        {CreaturePtr(new Creature), ThingCategoryEffect, 12, false, true},
    };
    for(const auto& c : cases) {
        Outfit outfit;
        outfit.setCategory(c.category);
        outfit.setAuxId(c.auxId);
        c.creature->setOutfit(outfit);
        // The pointer difference is the row's index, printed when a check fails.
        EXPECT_EQ(c.creature->isInvisible(), c.invisible) << &c - cases;
        EXPECT_EQ(c.creature->canBeSeen(), c.seen) << &c - cases;
    }
}

TEST_F(WorldAccessors, StepProgressCountsWholeSteps)
{
    const CreaturePtr creature(new Creature);
    g_map.addThing(creature, {10, 10, 7});
    // No tile at the target: a 1000 ms interval, at speed 10 a 100 ms step.
    creature->setSpeed(10);
    creature->walk({10, 10, 7}, {11, 10, 7});
    EXPECT_EQ(creature->getStepDuration(), 100);
    // Progress is elapsed time over the step's duration, cut to whole steps: 99 of 100 ms gives 0,
    // 100 gives 1, and 250 gives 2. The ticks left are not cut off at zero, so they turn negative
    // once the step is overdue.
    advance(99);
    EXPECT_EQ(creature->getStepProgress(), 0.0f);
    EXPECT_EQ(creature->getStepTicksLeft(), 1.0f);
    advance(1);
    EXPECT_EQ(creature->getStepProgress(), 1.0f);
    EXPECT_EQ(creature->getStepTicksLeft(), 0.0f);
    advance(150);
    EXPECT_EQ(creature->getStepProgress(), 2.0f);
    EXPECT_LT(creature->getStepTicksLeft(), 0.0f);
    // A diagonal step takes twice as long before protocol 811.
    creature->walk({11, 10, 7}, {12, 11, 7});
    EXPECT_EQ(creature->getStepDuration(), 200);
    // A creature that cannot move has no step to measure.
    creature->setSpeed(0);
    EXPECT_EQ(creature->getStepProgress(), 0.0f);
}

TEST_F(WorldAccessors, RecolourGettersReadOneWholeState)
{
    const CreaturePtr creature(new Creature);
    auto palette = std::make_shared<CreatureRecolorState>();
    // With a look type set, the state counts as a palette recolour: the filter getters answer with
    // empty values although filter, outline and seed are filled in.
    palette->looktype = 130;
    palette->pairs = "1>2";
    palette->filter = "ramp";
    palette->outline = true;
    palette->seed = 9;
    creature->setRecolorState(palette);
    EXPECT_EQ(creature->getRecolorPairs(), "1>2");
    EXPECT_TRUE(creature->getRecolorOutline());
    EXPECT_EQ(creature->getRecolorFilter(), "");
    EXPECT_EQ(creature->getRecolorFilterSeed(), 0u);
    EXPECT_FALSE(creature->getRecolorFilterOutline());

    // A copy is changed because the creature was handed the first state by shared pointer. Look
    // type 0 makes it a filter, so the "ramp", seed 9 and outline it carries over now show through
    // the filter getters.
    auto filter = std::make_shared<CreatureRecolorState>(*palette);
    filter->looktype = 0;
    filter->coverage = 40;
    filter->ramp.strength = 200;
    creature->setRecolorState(filter);
    EXPECT_EQ(creature->getRecolorFilter(), "ramp");
    EXPECT_EQ(creature->getRecolorFilterSeed(), 9u);
    EXPECT_EQ(creature->getRecolorFilterCoverage(), 40);
    EXPECT_EQ(creature->getRecolorFilterStrength(), 200);
    EXPECT_TRUE(creature->getRecolorFilterOutline());

    creature->clearRecolor();
    EXPECT_EQ(creature->getRecolorPairs(), "");
    EXPECT_FALSE(creature->getRecolorOutline());
    EXPECT_EQ(creature->getRecolorFilterCoverage(), 0);
}

TEST_F(WorldAccessors, CreatureShaderScaleAndSquare)
{
    const CreaturePtr creature(new Creature);
    // The scale is clamped to 0.2 to 5.0, so 0 cannot make the creature vanish.
    creature->setDrawScale(9.0f);
    EXPECT_EQ(creature->getDrawScale(), 5.0f);
    creature->setDrawScale(0.0f);
    EXPECT_EQ(creature->getDrawScale(), 0.2f);
    creature->setOutfitShader("glow");
    // Clearing resets the effect's colours to transparent black as well as the name.
    creature->clearOutfitShader();
    EXPECT_EQ(creature->getOutfitShaderName(), "");
    for(const Color& color : creature->getOutfitShaderFx().colors)
        EXPECT_EQ(color, Color(0.0f, 0.0f, 0.0f, 0.0f));
    creature->showStaticSquare(Color::red);
    // Hiding drops the shown state only; the colour stays as it was.
    creature->hideStaticSquare();
    EXPECT_FALSE(creature->isShowingStaticSquare());
    EXPECT_EQ(creature->getStaticSquareColor(), Color::red);
}

TEST_F(WorldAccessors, LocalPlayerRefusesSkillsAndSlotsOutOfRange)
{
    const LocalPlayerPtr player(new LocalPlayer);
    // Values that have not been set yet read as -1, which tells them from a real 0.
    EXPECT_EQ(player->getHealth(), -1.0);
    EXPECT_EQ(player->getOfflineTrainingTime(), -1.0);
    EXPECT_EQ(player->getSkillLevel(Krc::Fist), -1);
    player->setSkill(Krc::Fishing, 40, 12);
    player->setBaseSkill(Krc::Fishing, 38);
    EXPECT_EQ(player->getSkillLevel(Krc::Fishing), 40);
    EXPECT_EQ(player->getSkillLevelPercent(Krc::Fishing), 12);
    EXPECT_EQ(player->getSkillBaseLevel(Krc::Fishing), 38);
    // A refused skill is not stored: had the level 1 been kept, the getter would return it instead
    // of -1.
    for(int bad : {7, -1, 1000}) {
        player->setSkill(static_cast<Krc::Skill>(bad), 1, 1);
        EXPECT_EQ(player->getSkillLevel(static_cast<Krc::Skill>(bad)), -1);
    }
    EXPECT_TRUE(logged("invalid skill"));

    const ItemPtr helmet = item(Common);
    // Slot 15 is the last one accepted. Slot 16 is logged and dropped, and reading it or -1 gives
    // null.
    player->setInventoryItem(static_cast<Krc::InventorySlot>(15), helmet);
    EXPECT_EQ(player->getInventoryItem(static_cast<Krc::InventorySlot>(15)), helmet);
    player->setInventoryItem(static_cast<Krc::InventorySlot>(16), helmet);
    EXPECT_TRUE(logged("invalid slot"));
    EXPECT_EQ(player->getInventoryItem(static_cast<Krc::InventorySlot>(16)), nullptr);
    EXPECT_EQ(player->getInventoryItem(static_cast<Krc::InventorySlot>(-1)), nullptr);
}

TEST(AnimatedText, ColoursComeFromTheSixStepCube)
{
    // The index is 36 × red + 6 × green + blue, each from 0 to 5 in steps of 51. So 215 = 180 + 30
    // + 5 is white and 36 is red 51; 216 lies past the cube and falls back to black.
    const struct {
        int index;
        Color color;
    } cases[] = {{215, Color(255, 255, 255)}, {1, Color(0, 0, 51)}, {36, Color(51, 0, 0)},
                 {6, Color(0, 51, 0)},        {0, Color(0, 0, 0)},  {216, Color(0, 0, 0)}};
    for(const auto& c : cases) {
        AnimatedText text;
        text.setColor(c.index);
        EXPECT_EQ(text.getColor(), c.color) << c.index;
    }
}

}
