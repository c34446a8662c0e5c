/*
 * Checks how a creature's bottom and top aura slots follow the definitions held by the global aura
 * manager. Each test writes an auras.xml, has g_auras read it and compares what the creatures then
 * wear. Creatures added to the map have their auras remade by a reload, while one left off the map
 * keeps its old copies.
 */
#include "worldtest.h"

#include <client/appearance/auramanager.h>

namespace {

class CreatureAuraTest : public WorldTest {
protected:
    void TearDown() override
    {
        // The definitions are global and would otherwise still be there for the next test.
        g_auras.clear();
        WorldTest::TearDown();
    }

    void load(const std::string& auras)
    {
        write("auras.xml", "<auras>\n" + auras + "</auras>\n");
        g_auras.load_file("auras.xml", false);
    }

    // Adds the creature to the map, which is what lets a reload of the auras reach it.
    static CreaturePtr known(std::uint32_t id)
    {
        CreaturePtr creature(new Creature);
        creature->setId(id);
        g_map.addCreature(creature);
        return creature;
    }

    // An empty slot reads as 0, the same id that empties a slot when set.
    static std::int32_t idOf(const AuraPtr& aura) { return aura ? aura->get_id() : 0; }
};

TEST_F(CreatureAuraTest, CreaturesWearCopiesAndDynamicAurasGiveWay)
{
    const CreaturePtr creature = known(1);
    // Nothing is loaded yet, so id 1 finds no definition and the slot stays empty.
    creature->set_bottom_aura_id(1);
    EXPECT_FALSE(creature->getBottomAura());

    load(R"(<aura id="1" looktype="1"/><aura id="2" looktype="1" dynamic="1"/><aura id="3" looktype="1"/>)");
    creature->set_bottom_aura_id(1);
    ASSERT_TRUE(creature->getBottomAura());
    // The pointers must differ: the creature wears its own copy, not the shared definition.
    EXPECT_NE(creature->getBottomAura(), g_auras.get_aura_by_id(1));

    // Aura 2 is dynamic. Setting the plain aura 3 in the other slot leaves the top empty.
    creature->set_top_aura_id(2);
    creature->set_bottom_aura_id(3);
    EXPECT_EQ(idOf(creature->getTopAura()), 0);
    EXPECT_EQ(idOf(creature->getBottomAura()), 3);

    // The other way round: a dynamic aura set at the bottom leaves the plain top one alone, but
    // after the next plain top aura the bottom is empty.
    creature->set_top_aura_id(1);
    creature->set_bottom_aura_id(2);
    EXPECT_EQ(idOf(creature->getTopAura()), 1);
    creature->set_top_aura_id(3);
    EXPECT_EQ(idOf(creature->getBottomAura()), 0);
    creature->set_top_aura_id(0);
    EXPECT_EQ(idOf(creature->getTopAura()), 0);
}

TEST_F(CreatureAuraTest, AReloadRemakesTheAurasOfTheCreaturesOnTheMap)
{
    load(R"(<aura id="1" looktype="1"/><aura id="2" looktype="2"/>)");
    const CreaturePtr onMap = known(1);
    const CreaturePtr elsewhere(new Creature);
    for(const CreaturePtr& creature : {onMap, elsewhere}) {
        creature->set_bottom_aura_id(1);
        creature->set_top_aura_id(2);
    }
    // Holding the old aura keeps its address from being reused, so a different pointer below
    // proves a new object.
    const AuraPtr oldTop = onMap->getTopAura();

    // Drops id 1 and gives id 2 another look: the creature on the map loses its bottom aura and
    // gets a new top one with look 3.
    load(R"(<aura id="2" looktype="3"/>)");
    EXPECT_FALSE(onMap->getBottomAura());
    ASSERT_TRUE(onMap->getTopAura());
    EXPECT_NE(onMap->getTopAura(), oldTop);
    EXPECT_EQ(onMap->getTopAura()->get_looktype(), 3);
    EXPECT_EQ(elsewhere->getBottomAura()->get_looktype(), 1);
    EXPECT_EQ(elsewhere->getTopAura()->get_looktype(), 2);

    // A refused reload leaves both the definitions and the creatures' copies.
    const AuraPtr kept = onMap->getTopAura();
    // The aura element is never closed, so the load throws and look 4 must not replace look 3.
    write("auras.xml", "<auras><aura id=\"2\" looktype=\"4\"></auras>");
    EXPECT_THROW(g_auras.load_file("auras.xml", false), std::exception);
    EXPECT_EQ(onMap->getTopAura(), kept);
    EXPECT_EQ(g_auras.get_aura_looktype_by_id(2), 3);
}

TEST_F(CreatureAuraTest, AuraFromAnEffectRebuildsItsCreatureAppearance)
{
    const ThingTypePtr before = g_things.getThingType(2, ThingCategoryCreature);
    load(
        R"(<aura id="1" looktype="2" from_effect="1"/><aura id="2" looktype="3" from_effect="1" color_rotation="1" recolor_speed="5"/>)");
    // Fetched again because the load puts a new type in place of the old one, which the earlier
    // pointer still holds.
    const ThingTypePtr rebuilt = g_things.getThingType(2, ThingCategoryCreature);
    EXPECT_NE(rebuilt, before);
    EXPECT_TRUE(rebuilt->isAnimateAlways());
    // Aura 2 comes from an effect too but has colour rotation, and its look is not made to animate
    // always.
    EXPECT_FALSE(g_things.getThingType(3, ThingCategoryCreature)->isAnimateAlways());
}

}
