/*
 * Checks which shader a creature is drawn with by comparing the pixels of one draw with an
 * expected colour. The creature is plain grey, so a change of colour shows that another program
 * drew it. One test covers the lookup of outfit and name shaders by name, the other the choice
 * between the outfit shader and the corruption program. That choice depends on the map's session
 * and on the creature's recolour state.
 */
#include "client/appearance/appearancefixtures.h"
#include "corruptiontest.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/creature.h>

#include <framework/graphics/drawbatcher.h>

namespace {

// A creature of one grey 32 × 32 frame drawn on the device at (16, 0), with the shaders of g_shaders.
class CreatureShaderTest : public CorruptionTest {
protected:
    void SetUp() override
    {
        CorruptionTest::SetUp();
        if(HasFatalFailure())
            return;
        // The tests compare alpha too, inside the creature and in the transparent area around it.
        painter->setAlphaWriting(true);
        m_dir.write("creature.spr", fixtures::spriteFile({fixtures::rectPixels(0, 0, 31, 31, 200, 200, 200)}));
        ASSERT_TRUE(g_sprites.loadSpr("creature.spr"));
        m_dir.write("creature.dat", fixtures::outfitDat(1));
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("creature.dat"));
        writeShader("glow", ColourEffect);
        ASSERT_NE(g_shaders.createOutfitShader("glow", "/shaders/glow"), nullptr);

        Outfit look;
        look.setId(1);
        creature = CreaturePtr(new Creature);
        creature->setOutfit(look);
        creature->setDirection(Krc::South);
    }

    void TearDown() override
    {
        creature = nullptr;
        g_things.terminate();
        g_sprites.unload();
        CorruptionTest::TearDown();
    }

    // The creature's square after one draw.
    void expectCreatureIn(const Rgba& colour)
    {
        clearTarget();
        creature->draw(Point(16, 0), 1.0f, false, nullptr);
        g_batcher.flush();
        // The creature is 32 pixels wide and starts at x = 16, so columns 16 to 47 carry the
        // colour and the rest must stay transparent.
        expectImage(
            target(), [&](int x, int) { return x >= 16 && x < 48 ? colour : Transparent; }, 2);
    }

    CreaturePtr creature;
};

TEST_F(CreatureShaderTest, OutfitAndNameShadersAreFoundByName)
{
    expectCreatureIn({200, 200, 200, 255});

    creature->setOutfitShader("glow");
    // Gives the program the blue that the next draw must show in place of grey 200.
    creature->setOutfitShaderColorRGB(0, 0, 0, 255);
    EXPECT_EQ(creature->getOutfitShader(), g_shaders.getShader("glow"));
    expectCreatureIn({0, 0, 255, 255});
    creature->setNameShader("glow");
    EXPECT_EQ(creature->getNameShader(), g_shaders.getShader("glow"));
    EXPECT_FALSE(logged("shader 'glow' not found"));

    creature->setOutfitShader("");
    expectCreatureIn({200, 200, 200, 255});
    // An unknown name leaves no shader set and logs a warning, and the creature is drawn plain, as
    // with the empty name above.
    creature->setOutfitShader("nothing");
    creature->setNameShader("nothing");
    EXPECT_EQ(creature->getOutfitShader(), nullptr);
    EXPECT_EQ(creature->getNameShader(), nullptr);
    EXPECT_TRUE(logged("WARNING: outfit shader 'nothing' not found"));
    EXPECT_TRUE(logged("WARNING: name shader 'nothing' not found"));
    expectCreatureIn({200, 200, 200, 255});
}

TEST_F(CreatureShaderTest, OutlinedRecolourDrawsThroughTheCorruptionProgram)
{
    creature->setOutfitShader("glow");
    creature->setOutfitShaderColorRGB(0, 0, 0, 255);
    auto outlined = std::make_shared<CreatureRecolorState>();
    outlined->outline = true;
    // The state asks for an outline but names no look. It stays on the creature while the session
    // is switched on below, so the session alone changes the result.
    creature->setRecolorState(outlined);
    {
        SCOPED_TRACE("no session: the outfit shader draws");
        expectCreatureIn({0, 0, 255, 255});
    }

    g_map.setCorruptionEnabled(true);
    // Enabling only requests the programs; the pump lets the load finish, and the session is ready
    // after that.
    pump();
    ASSERT_TRUE(g_map.isCorruptionReady());
    // The corruption program draws with a cleared effect: its first colour is transparent black.
    expectCreatureIn({0, 0, 0, 255});

    auto otherLook = std::make_shared<CreatureRecolorState>();
    // The creature wears look 1, so a state for look 2 does not match and the outfit shader draws
    // again, although the session is ready.
    otherLook->looktype = 2;
    otherLook->outline = true;
    creature->setRecolorState(otherLook);
    {
        SCOPED_TRACE("a palette for another look does not apply");
        expectCreatureIn({0, 0, 255, 255});
    }
    creature->setRecolorState(std::make_shared<CreatureRecolorState>());
    {
        SCOPED_TRACE("no outline");
        expectCreatureIn({0, 0, 255, 255});
    }
}

}
