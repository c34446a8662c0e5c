/*
 * Draws single-sprite item appearances into an off-screen target and compares pixels and collected
 * lights. A type is built from attribute bytes, draws through the batcher or into a recorded
 * queue, and the batcher must be flushed before pixels are read. The sprite store, resources, draw
 * queue and batcher are globals shared by the tests.
 */
#include "appearancefixtures.h"
#include "client/tempdir.h"
#include "framework/graphics/painterpixeltest.h"
#include "recordinglightsink.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtype.h>

#include <framework/core/resourcemanager.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawqueue.h>

using fixtures::Bytes;

#include <vector>

namespace {

// Appearances drawn into a real render target, at once and through a recorded draw queue.
class ThingTypeDrawTest : public PainterPixelTest {
protected:
    static constexpr Rgba Red{255, 0, 0, 255};

    void SetUp() override
    {
        PainterPixelTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before the painter is used.
        if(HasFatalFailure())
            return;
        // The comparisons include alpha, so the draws must write it to the target.
        painter->setAlphaWriting(true);
        g_resources.init("");
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path(), false));
        // The sprite is red only from (3, 5) to (20, 31); the rest of its cell is empty and can be
        // trimmed.
        m_dir.write("draw.spr", fixtures::spriteFile({fixtures::rectPixels(3, 5, 20, 31, 255, 0, 0)}));
        ASSERT_TRUE(g_sprites.loadSpr("draw.spr"));
    }

    void TearDown() override
    {
        g_sprites.unload();
        g_resources.terminate();
        PainterPixelTest::TearDown();
    }

    static ThingTypePtr make(const std::string& attributes)
    {
        fixtures::Entry entry;
        entry.attributes = attributes;
        // Sprite 1 is the one sprite in draw.spr.
        entry.spriteIds = {1};
        ThingTypePtr type(new ThingType);
        type->unserialize(100, ThingCategoryItem, FileStreamPtr(new FileStream("entry", fixtures::classicEntry(entry))),
                          false);
        return type;
    }

    TempDir m_dir;
};

TEST_F(ThingTypeDrawTest, TrimmedFrameLandsWhereTheWholeCellWould)
{
    struct Case {
        const char* name;
        std::string attributes;
        Rect expected;
    };
    // Drawing at x = 10 shifts the red area to 13-30. A displacement of (2, 3) then gives 11-28
    // across and 2-28 down.
    const std::vector<Case> cases = {
        {"plain", "", corners(13, 5, 30, 31)},
        // The displacement moves the drawing up and left.
        {"displaced", Bytes().u8(24).u16(2).u16(3).data, corners(11, 2, 28, 28)},
    };
    for(const Case& c : cases) {
        for(const bool recorded : {false, true}) {
            clearTarget();
            const ThingTypePtr type = make(c.attributes);
            if(recorded)
                g_drawQueue = std::make_shared<DrawQueue>(4);
            type->draw(Point(10, 0), 1.0f, 0, 0, 0, 0, 0);
            if(recorded) {
                // Taking the queue out of the global first makes its replay draw to the target
                // instead of recording again.
                const DrawQueuePtr queue = std::move(g_drawQueue);
                g_drawQueue.reset();
                EXPECT_EQ(queue->getItemCount(), 1u);
                queue->draw();
            }
            g_batcher.flush();
            SCOPED_TRACE(std::string(c.name) + (recorded ? " recorded" : " at once"));
            expectRect(target(), c.expected, Red);
        }
    }
}

TEST_F(ThingTypeDrawTest, OpacityOfTheAppearanceFadesItsDraws)
{
    clearTarget();
    const ThingTypePtr type = make("");
    type->setOpacity(0.5f);
    type->draw(Point(10, 0), 1.0f, 0, 0, 0, 0, 0);
    g_batcher.flush();
    // Blended over transparent black: half the red.
    EXPECT_NEAR(pixel(target(), 20, 20)[0], 128, 2);
    EXPECT_EQ(pixel(target(), 5, 5), Transparent);
}

TEST_F(ThingTypeDrawTest, LightGoesToTheLightSinkAtTheCentreOfTheDrawnFrame)
{
    RecordingLightSink lights;
    // Light of intensity 3, colour 215; the frame is drawn over (13, 5)-(30, 31).
    make(Bytes().u8(21).u16(3).u16(215).data)->draw(Point(10, 0), 1.0f, 0, 0, 0, 0, 0, &lights);
    make(Bytes().u8(21).u16(0).u16(215).data)->draw(Point(10, 0), 1.0f, 0, 0, 0, 0, 0, &lights);
    make("")->draw(Point(10, 0), 1.0f, 0, 0, 0, 0, 0, &lights);
    g_batcher.flush();
    ASSERT_EQ(lights.sources.size(), 1u) << "a light of intensity 0 and no light add nothing";
    const RecordingLightSink::Source& source = lights.sources[0];
    // The centre is that of the trimmed frame, rounded down: (13 + 30) / 2 = 21 and (5 + 31) / 2 =
    // 18.
    EXPECT_EQ(source.center, Point(21, 18));
    EXPECT_EQ(source.scale, 1.0f);
    EXPECT_EQ(source.light.intensity, 3);
    EXPECT_EQ(source.light.color, 215);
}

}
