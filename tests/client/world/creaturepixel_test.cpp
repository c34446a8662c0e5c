/*
 * Draws one two-layer creature straight to the GL target and then again through a recorded draw
 * queue, and expects the same four-coloured picture both ways. The set-up writes a sprite file and
 * a one-creature catalogue into a temporary folder, which must be a search path before the global
 * managers can load from it by bare name. The outfit's own colours, scaled by the grey of the
 * sprite, give the expected pixels.
 */
#include "client/appearance/appearancefixtures.h"
#include "client/tempdir.h"
#include "framework/graphics/painterpixeltest.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/creature.h>

#include <framework/core/resourcemanager.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawqueue.h>

#include <cmath>

namespace {

// One creature frame drawn on the GL device: a light grey outfit whose colour template splits the square into
// four parts (head yellow top left, body red top right, legs green bottom left, feet blue bottom right).
class CreaturePixelTest : public PainterPixelTest {
protected:
    static constexpr std::uint8_t Grey = 200;

    void SetUp() override
    {
        PainterPixelTest::SetUp();
        // A fatal failure in the base set-up ends only that function, so without this check the
        // code below would go on without a working painter.
        if(HasFatalFailure())
            return;
        // The comparison covers alpha too: 255 inside the picture, Transparent around it.
        painter->setAlphaWriting(true);
        g_resources.init("");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path(), false));
        fixtures::Pixels mask(32 * 32 * 4);
        for(int y = 0; y < 32; ++y) {
            for(int x = 0; x < 32; ++x) {
                const bool right = x >= 16, bottom = y >= 16;
                const std::uint8_t rgb[4][3] = {{255, 255, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
                // Row major: pixel (20, 5) gives 0 + 1, red; pixel (5, 20) gives 2 + 0, green.
                const std::uint8_t* part = rgb[(bottom ? 2 : 0) + (right ? 1 : 0)];
                std::copy(part, part + 3, mask.begin() + (y * 32 + x) * 4);
                mask[(y * 32 + x) * 4 + 3] = 255;
            }
        }
        // The order fixes the ids used below: the grey square is sprite 1, the mask sprite 2.
        m_dir.write("creature.spr", fixtures::spriteFile({fixtures::rectPixels(0, 0, 31, 31, Grey, Grey, Grey), mask}));
        ASSERT_TRUE(g_sprites.loadSpr("creature.spr"));
        fixtures::DatFile file;
        file.highestCreature = 1;
        fixtures::Entry outfit;
        outfit.layers = 2;
        // One column per facing, all alike.
        outfit.patternX = 4;
        // Four columns of two layers make eight ids, the base picture followed by its mask in each
        // column.
        outfit.spriteIds = {1, 2, 1, 2, 1, 2, 1, 2};
        file.entries.push_back(fixtures::classicEntry(outfit));
        m_dir.write("creature.dat", fixtures::datFile(file));
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("creature.dat"));
    }

    void TearDown() override
    {
        // A test that stopped early may leave its queue in the global, where the next test would
        // record into it.
        g_drawQueue.reset();
        g_things.terminate();
        g_sprites.unload();
        g_resources.terminate();
        PainterPixelTest::TearDown();
    }

    // The grey outfit multiplied by a region colour.
    static Rgba tinted(const Color& color)
    {
        const auto channel = [](std::uint8_t c) {
            // For example 51 becomes 200 × 51 / 255 = 40, and 255 becomes 200.
            return static_cast<std::uint8_t>(std::lround(Grey * static_cast<double>(c) / 255.0));
        };
        return {channel(color.r()), channel(color.g()), channel(color.b()), 255};
    }

    TempDir m_dir;
};

TEST_F(CreaturePixelTest, ColourMasksTintEachPartOfTheOutfit)
{
    Outfit outfit;
    outfit.setId(1);
    outfit.setHead(2);
    outfit.setBody(40);
    outfit.setLegs(80);
    outfit.setFeet(114);
    CreaturePtr creature(new Creature);
    creature->setOutfit(outfit);
    creature->setDirection(Krc::South);

    for(const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "at once");
        clearTarget();
        if(recorded)
            g_drawQueue = std::make_shared<DrawQueue>(16);
        creature->draw(Point(16, 0), 1.0f, false, nullptr);
        if(recorded) {
            // The queue leaves the global before it is replayed, so its draws are not recorded
            // into it again.
            const DrawQueuePtr queue = std::move(g_drawQueue);
            g_drawQueue.reset();
            queue->draw();
        }
        // Batched draws must reach the target before its pixels are compared.
        g_batcher.flush();
        const Rgba parts[4] = {tinted(outfit.getHeadColor()), tinted(outfit.getBodyColor()),
                               tinted(outfit.getLegsColor()), tinted(outfit.getFeetColor())};
        expectImage(
            target(),
            [&](int x, int y) {
                if(x < 16 || x >= 48)
                    return Transparent;
                // The picture starts at x 16, so its halves meet at x 32: pixel (40, 20) gives 2 +
                // 1, the feet.
                return parts[(y >= 16 ? 2 : 0) + (x >= 32 ? 1 : 0)];
            },
            2);
    }
}

}
