/*
 * Checks that drawing all colour masks of an outfit in one call records the same draw items as
 * drawing each mask layer by itself. The fixture writes a two-sprite file, loads it and
 * unserializes a patterned outfit with two phases; record then runs a drawing callback against a
 * fresh global draw queue and copies the queued items into values that can be compared. Emit
 * state, outfit shader, its effect and the draw scale are globals the drawing calls share, so the
 * cases set them before drawing and TearDown puts them back.
 */
#include "appearancefixtures.h"
#include "appearancetest.h"

#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtype.h>

#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/paintershaderprogram.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// An outfit of two layers, so that its sheet holds four colour masks beside each frame; the masks come from a
// template with one pixel of each mask colour in a different corner, so every mask frame has bounds of its own.
class ThingTypeMasksTest : public AppearanceTest {
protected:
    // A copy of one queued item, needed because record drops the queue before anything is
    // compared. Holding the texture and shader pointers keeps those objects alive, so equal
    // pointers mean the same object.
    struct Recorded {
        Rect dest;
        Rect src;
        TexturePtr texture;
        Color color;
        bool multiply;
        PainterShaderProgramPtr shader;
        EffectFx fx;

        bool operator==(const Recorded&) const = default;
        // GoogleTest finds this by argument-dependent lookup when a comparison fails. The texture
        // is left out and only params[3] of the effect is shown, so two unequal items can print
        // alike.
        friend void PrintTo(const Recorded& item, std::ostream* out)
        {
            *out << "dest " << item.dest << " src " << item.src << " colour " << item.color << " multiply "
                 << item.multiply << " shader " << item.shader.get() << " fx param 3 " << item.fx.params[3];
        }
    };

    void SetUp() override
    {
        AppearanceTest::SetUp();
        fixtures::Pixels mask = fixtures::rectPixels(0, 0, 31, 31, 90, 90, 90);
        // Pixels are numbered row by row over 32 columns: 31 * 32 = 992 is the bottom left corner
        // and 992 + 31 = 1023 the bottom right, whose four bytes start at 4092 of 4096.
        const std::pair<int, Color> corners[] = {
            {0, Color::red}, {31, Color::green}, {31 * 32, Color::blue}, {31 * 32 + 31, Color::yellow}};
        for(const auto& [pixel, color] : corners) {
            const std::uint8_t rgba[] = {color.r(), color.g(), color.b(), 255};
            std::copy(std::begin(rgba), std::end(rgba), mask.begin() + pixel * 4);
        }
        write("masks.spr", fixtures::spriteFile({fixtures::rectPixels(3, 5, 20, 31, 255, 0, 0), mask}));
        // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_TRUE(g_sprites.loadSpr("masks.spr"));

        fixtures::Entry entry;
        entry.attributes = fixtures::Bytes().u8(24).u16(2).u16(4).data;
        entry.layers = 2;
        entry.patternX = 4;
        entry.patternY = 3;
        entry.patternZ = 2;
        entry.phases = 2;
        // With one-tile frames the layer varies fastest in the id list, so even places give layer
        // 0 the red block and odd places give layer 1 the mask template.
        for(int i = 0; i < entry.spriteCount(); ++i)
            entry.spriteIds.push_back(i % 2 == 0 ? 1 : 2);
        m_outfit = ThingTypePtr(new ThingType);
        m_outfit->unserialize(1, ThingCategoryCreature,
                              FileStreamPtr(new FileStream("entry", fixtures::classicEntry(entry))), false);
    }

    void TearDown() override
    {
        // Without these resets the last case's shader, scale and opacity would carry over into the
        // next test.
        g_drawQueue.reset();
        g_outfitShader = nullptr;
        g_outfitShaderFx = EffectFx();
        g_outfitDrawScale = 1.0f;
        g_emitState = EmitState();
        g_sprites.unload();
        AppearanceTest::TearDown();
    }

    static std::vector<Recorded> record(const std::function<void()>& draw)
    {
        // The queue starts empty on each call, but g_emitState does not: a callback draws with
        // whatever state the caller or an earlier callback left.
        g_drawQueue = std::make_shared<DrawQueue>(8);
        draw();
        std::vector<Recorded> items;
        for(std::size_t i = 0; i < g_drawQueue->getItemCount(); ++i) {
            // The cast is unchecked, so a callback must queue nothing but textured rectangles.
            const auto* item = static_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i));
            items.push_back({item->getDest(), item->getSrc(), item->getTexture(), item->m_color, item->isMultiply(),
                             item->getShader(), item->getEffectFx()});
        }
        g_drawQueue.reset();
        return items;
    }

    ThingTypePtr m_outfit;
};

// The masks recorded in one call are the items each mask layer records when drawn on its own with its colour and
// the multiply blend in force, whatever the scale, opacity and outfit shader; the emit state and the outfit
// effect are as they were afterwards.
TEST_F(ThingTypeMasksTest, RecordedMasksAreTheFramesEachMaskDrawsOnItsOwn)
{
    PainterShaderProgramPtr effect(new PainterShaderProgram);
    PainterShaderProgramPtr maskPass(new PainterShaderProgram);
    maskPass->setMaskPass(true);
    struct Case {
        const char* name;
        float scale;
        float outfitScale;
        float emitOpacity;
        float typeOpacity;
        PainterShaderProgramPtr shader;
    };
    const Case cases[] = {{"plain", 1.0f, 1.0f, 1.0f, 1.0f, nullptr},
                          {"scaled", 2.0f, 1.0f, 1.0f, 1.0f, nullptr},
                          {"outfit drawn larger", 1.0f, 1.5f, 1.0f, 1.0f, nullptr},
                          {"faded", 1.0f, 1.0f, 0.5f, 0.25f, nullptr},
                          {"outfit effect", 1.0f, 1.0f, 1.0f, 1.0f, effect},
                          {"mask pass effect", 1.0f, 1.0f, 0.5f, 1.0f, maskPass}};
    // Head, body, legs, feet, in the order an outfit draws them, and an out-of-range layer that draws nothing.
    const std::vector<std::pair<int, Color>> masks = {{4, Color(10, 20, 30)},
                                                      {1, Color(40, 50, 60)},
                                                      {2, Color(70, 80, 90)},
                                                      {3, Color(100, 110, 120)},
                                                      {5, Color::white}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_outfit->setOpacity(c.typeOpacity);
        g_outfitDrawScale = c.outfitScale;
        g_outfitShader = c.shader;
        g_outfitShaderFx = EffectFx();
        // Values other than the defaults, so that an effect reset along the way no longer equals
        // the copy taken below.
        g_outfitShaderFx.params[3] = 7.0f;
        g_outfitShaderFx.params[5] = 0.5f;
        const Point dest(100, 100);

        const std::vector<Recorded> alone = record([&] {
            emitSetOpacity(c.emitOpacity);
            emitSetMultiply(true);
            for(const auto& [layer, color] : masks) {
                emitSetColor(color);
                m_outfit->draw(dest, c.scale, layer, 2, 1, 1, 1, nullptr, 0);
            }
        });
        const EffectFx fx = g_outfitShaderFx;
        // The reference run leaves multiply on and the last mask's colour in force. Starting again
        // with multiply off and teal, which no mask uses, lets the checks at the end tell a
        // restored state from a leftover one.
        g_emitState = EmitState();
        g_emitState.opacity = c.emitOpacity;
        g_emitState.color = Color::teal;
        const std::vector<Recorded> together = record([&] { m_outfit->drawMasks(dest, c.scale, 2, 1, 1, 1, masks); });

        // The outfit and its four masks are layers 0 to 4, so layer 5 adds no item. Stopping here
        // also guards the indexing below and keeps two empty recordings from passing as equal.
        ASSERT_EQ(alone.size(), 4u);
        EXPECT_EQ(together, alone);
        EXPECT_NE(alone[0].src, alone[1].src) << "each mask has bounds of its own";
        EXPECT_EQ(g_emitState.color, Color::teal);
        EXPECT_FALSE(g_emitState.multiply);
        EXPECT_EQ(g_outfitShaderFx, fx);
    }
}

// Frames outside the appearance record nothing, as draw records nothing for them.
TEST_F(ThingTypeMasksTest, MasksOutsideTheAppearanceRecordNothing)
{
    const std::vector<std::pair<int, Color>> masks = {{1, Color::red}, {4, Color::blue}};
    // Each tuple breaks one limit of the 4 × 3 × 2 patterns and 2 phases, by the first index past
    // the end or by -1. Both mask layers exist, so the frame alone accounts for the empty queue.
    for(const auto& [x, y, z, phase] :
        {std::tuple{4, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 2}, {-1, 0, 0, 0}})
        EXPECT_TRUE(record([&] { m_outfit->drawMasks(Point(), 1.0f, x, y, z, phase, masks); }).empty());
    EXPECT_TRUE(record([&] { ThingType().drawMasks(Point(), 1.0f, 0, 0, 0, 0, masks); }).empty());
}

}
