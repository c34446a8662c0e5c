/*
 * Gives tests a recolourable creature and its drawn pixels. SetUp writes a sprite file and a look
 * file, loads both and puts the creature on g_map. Sprites load before the types, and the types
 * before the creature takes its look. drawCreature then returns the target's bytes, and errorOf
 * turns a thrown error into text a test can compare.
 */
#pragma once

#include "client/appearance/appearancefixtures.h"
#include "corruptiontest.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/effectsruntime/creaturerecolorruntime.h>
#include <client/world/creature.h>

#include <framework/graphics/drawbatcher.h>

#include <stdexcept>
#include <string>
#include <vector>

// Outfits 1 and 2 of one 32 × 32 sprite, red above and blue below, in four directions; the painter on llvmpipe,
// a Lua state and g_map with creature 77 on it.
class CreatureRecolorRuntimeTest : public CorruptionTest {
protected:
    static constexpr Rgba Red{200, 40, 40, 255};
    static constexpr Rgba Blue{40, 40, 200, 255};

    void SetUp() override
    {
        CorruptionTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before painter is used.
        if(HasFatalFailure())
            return;
        painter->setAlphaWriting(true);
        fixtures::Pixels sprite(32 * 32 * 4);
        for(int i = 0; i < 32 * 32; ++i) {
            // 16 * 32 = 512, so pixels 0 to 511 are the red upper half and 512 to 1023 the blue
            // lower half.
            const Rgba& colour = i < 16 * 32 ? Red : Blue;
            std::copy(colour.begin(), colour.end(), sprite.begin() + 4 * i);
        }
        m_dir.write("creature.spr", fixtures::spriteFile({sprite}));
        ASSERT_TRUE(g_sprites.loadSpr("creature.spr"));
        m_dir.write("creature.dat", fixtures::outfitDat(2));
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("creature.dat"));

        Outfit look;
        look.setId(1);
        creature = CreaturePtr(new Creature);
        creature->setId(77);
        creature->setOutfit(look);
        creature->setDirection(Krc::South);
        g_map.addCreature(creature);
    }

    void TearDown() override
    {
        creature = nullptr;
        g_creatureRecolor.clear();
        g_things.terminate();
        g_sprites.unload();
        CorruptionTest::TearDown();
    }

    template <typename F> static std::string errorOf(F call)
    {
        // Only std::runtime_error and its subclasses are caught; another exception type reaches
        // the test and fails it.
        try {
            call();
        } catch(const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    // The creature's 32 × 32 square after one draw at (16, 0).
    std::vector<std::uint8_t> drawCreature()
    {
        clearTarget();
        creature->draw(Point(16, 0), 1.0f, false, nullptr);
        // Flushed before the read, so that quads still held in the batcher reach the target.
        g_batcher.flush();
        return target();
    }

    CreaturePtr creature;
};
