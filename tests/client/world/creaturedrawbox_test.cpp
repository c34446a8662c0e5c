/*
 * Checks how far a creature's drawing reaches beyond its 32 pixel square and how big its draw box
 * is, with one table row for each look and scale.
 */
#include "drawtest.h"

namespace {

using CreatureDrawBoxTest = DrawTest;

TEST_F(CreatureDrawBoxTest, OverflowAndBoxFollowTheLookAndTheDrawScale)
{
    // For creature looks the overflow is one scaled square less 32, minus the scaled displacement,
    // while the box is the whole look scaled. The displaced look at 1.5 has 48 - 32 = 16, less 12
    // and 6, which leaves (4, 10).
    const struct {
        const char* name;
        ThingCategory category;
        int look;
        float scale;
        Point overflow;
        Size box;
    } cases[] = {
        {"one square", ThingCategoryCreature, SmallLook, 1.0f, {0, 0}, {32, 32}},
        {"one square doubled", ThingCategoryCreature, SmallLook, 2.0f, {32, 32}, {64, 64}},
        {"smallest scale", ThingCategoryCreature, SmallLook, 0.2f, {-26, -26}, {6, 6}},
        {"two squares", ThingCategoryCreature, LargeLook, 1.5f, {16, 16}, {96, 96}},
        {"displaced", ThingCategoryCreature, DisplacedLook, 1.0f, {-8, -4}, {32, 32}},
        {"displaced and scaled", ThingCategoryCreature, DisplacedLook, 1.5f, {4, 10}, {48, 48}},
        // An item in a creature's place never reaches beyond its square, whatever its size.
        {"item look", ThingCategoryItem, LyingCorpse, 2.0f, {0, 0}, {128, 128}},
    };
    for(const auto& c : cases) {
        const CreaturePtr creature(new Creature);
        Outfit outfit;
        outfit.setCategory(c.category);
        outfit.setId(c.look);
        outfit.setAuxId(c.look);
        creature->setOutfit(outfit);
        creature->setDrawScale(c.scale);
        EXPECT_EQ(creature->getDrawOverflow(), c.overflow) << c.name;
        EXPECT_EQ(creature->getDrawBoxSize(), c.box) << c.name;
    }
}

}
