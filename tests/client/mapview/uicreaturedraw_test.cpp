#include "client/appearance/appearancefixtures.h"
#include "client/world/worldluaclasses.h"
#include "framework/ui/uidrawtest.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/mapview/mapviewluafunctions.h>
#include <client/mapview/uicreature.h>
#include <client/world/creature.h>

#include <framework/core/clock.h>
#include <framework/graphics/texturemanager.h>

#include <fstream>

namespace {

// The colour that fills each phase of the test outfit, edge to edge.
constexpr UIDrawTest::Rgb PhaseColors[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
constexpr int PhaseCount = 3;

// A creature widget of 40 × 40 at (60, 40) showing look 1 facing east, whose three phases are red, green and blue
// squares.
class UICreatureDrawTest : public UIDrawTest {
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        if(HasFatalFailure())
            return;
        registerWorldClassesForTests();
        registerGameWidgetLuaFunctions();
        std::vector<fixtures::Pixels> sprites;
        for(const Rgb& c : PhaseColors)
            sprites.push_back(fixtures::rectPixels(0, 0, 31, 31, static_cast<std::uint8_t>(c[0]),
                                                   static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2])));
        std::ofstream(m_root / "outfit.spr", std::ios::binary) << fixtures::spriteFile(sprites);
        ASSERT_TRUE(g_sprites.loadSpr("/outfit.spr"));
        fixtures::DatFile file;
        file.highestCreature = 1;
        fixtures::Entry outfit;
        outfit.phases = PhaseCount;
        // One column per facing, alike within a phase.
        outfit.patternX = 4;
        for(std::uint32_t sprite = 1; sprite <= PhaseCount; ++sprite)
            outfit.spriteIds.insert(outfit.spriteIds.end(), 4, sprite);
        file.entries.push_back(fixtures::classicEntry(outfit));
        std::ofstream(m_root / "outfit.dat", std::ios::binary) << fixtures::datFile(file);
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/outfit.dat"));

        g_clock.set(1'000'000'000);
        m_widget = UICreaturePtr(new UICreature);
        m_widget->setRect(Rect(60, 40, 40, 40));
        Outfit look;
        look.setId(1);
        m_widget->setOutfit(look, 2);
        g_ui.getRootWidget()->addChild(m_widget);
    }

    void TearDown() override
    {
        if(m_widget)
            m_widget->destroy();
        m_widget = nullptr;
        g_things.terminate();
        g_textures.clearCache();
        g_sprites.unload();
        UIDrawTest::TearDown();
    }

    UICreaturePtr m_widget;
};

TEST_F(UICreatureDrawTest, DrawsThePhaseItsFrameClockSelectsAtOnceAndRecorded)
{
    // A step (-1 keeps Lua's choice open) or a phase Lua holds, then the clock's advance before the frame.
    struct Case {
        int requested;
        int millis;
        int shown;
    };
    const Point middle(80, 60);
    m_widget->setAnimationPhase(-1);
    m_widget->setAnimationEnabled(true);
    for(const Case& c : {Case{-1, 0, 0}, Case{-1, 119, 0}, Case{-1, 1, 1}, Case{-1, 120, 2}, Case{-1, 120, 0},
                         Case{4, 0, 1}, Case{5, 1000, 2}, Case{PhaseCount, 0, 0}}) {
        if(c.requested >= 0)
            m_widget->setAnimationPhase(c.requested);
        g_clock.set(g_clock.micros() + c.millis * 1000);
        // The frame drawn at once steps the phase; the recorded one, at the same instant, shows the same.
        const std::vector<std::uint8_t> atOnce = drawn(false);
        EXPECT_EQ(rgb(atOnce, middle.x, middle.y), PhaseColors[c.shown]) << c.requested << " after " << c.millis;
        EXPECT_EQ(drawn(true), atOnce) << c.requested << " after " << c.millis;
    }
}

}
