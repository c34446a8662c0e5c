#pragma once

#include "worldtest.h"

#include <client/appearance/auramanager.h>
#include <client/appearance/spritemanager.h>

#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/texturemanager.h>

#include <functional>
#include <memory>
#include <vector>

// Creature looks of the drawing catalogue.
enum DrawLook : int {
    Dressed =
        1,  // two layers (outfit and colour template), 4 facings, 2 addons, mounted form, 3 phases, displaced (2, 4)
    Steed,  // a mount: 4 facings, 2 phases, displaced (3, 5)
    Glow,   // an aura: always animating, 4 facings, 4 phases
    Filled, // one sprite filled edge to edge, 4 facings
    Block,  // one sprite whose visible block is (3, 5)-(20, 31), 4 facings
    LastDrawLook = Block
};
constexpr int OutfitItem = 100;   // three phases
constexpr int InvisibleLook = 13; // the effect of the server's invisible look: two phases

// The world fixture over a catalogue made for drawing, with a sprite file behind it. Draws are recorded into a
// draw queue and read back as items.
class CreatureDrawTest : public WorldTest {
protected:
    struct Frame {
        Rect dest;
        Rect src;
        TexturePtr texture;
        Color color;
        bool multiply = false;
    };

    void SetUp() override
    {
        WorldTest::SetUp();
        if(HasFatalFailure())
            return;
        write("draw.spr", fixtures::spriteFile({fixtures::rectPixels(3, 5, 20, 31, 255, 0, 0),
                                                fixtures::rectPixels(0, 0, 31, 31, 0, 255, 0)}));
        ASSERT_TRUE(g_sprites.loadSpr("draw.spr"));

        fixtures::DatFile file;
        file.highestItem = OutfitItem;
        file.highestCreature = LastDrawLook;
        file.highestEffect = InvisibleLook;
        const auto entry = [&](fixtures::Entry body, std::uint32_t sprite) {
            body.spriteIds.assign(static_cast<std::size_t>(body.spriteCount()), sprite);
            file.entries.push_back(fixtures::classicEntry(body));
        };
        const auto displaced = [](int x, int y) { return fixtures::Bytes().u8(24).u16(x).u16(y).data; };
        fixtures::Entry item;
        item.phases = 3;
        entry(item, 1);
        fixtures::Entry dressed;
        dressed.attributes = displaced(2, 4);
        dressed.layers = 2;
        dressed.patternX = 4;
        dressed.patternY = 3;
        dressed.patternZ = 2;
        dressed.phases = 3;
        entry(dressed, 1);
        fixtures::Entry steed;
        steed.attributes = displaced(3, 5);
        steed.patternX = 4;
        steed.phases = 2;
        entry(steed, 1);
        fixtures::Entry glow;
        glow.attributes = fixtures::Bytes().u8(27).data;
        glow.patternX = 4;
        glow.phases = 4;
        entry(glow, 1);
        fixtures::Entry facings;
        facings.patternX = 4;
        entry(facings, 2);
        entry(facings, 1);
        for(int effect = 1; effect <= InvisibleLook; ++effect) {
            fixtures::Entry plain;
            plain.phases = effect == InvisibleLook ? 2 : 1;
            entry(plain, 1);
        }
        write("draw.dat", fixtures::datFile(file));
        ASSERT_TRUE(g_things.loadDat("draw.dat"));
    }

    void TearDown() override
    {
        g_drawQueue.reset();
        g_auras.clear();
        g_textures.clearCache();
        g_sprites.unload();
        WorldTest::TearDown();
    }

    static Outfit look(int id, int addons = 0, int mount = 0)
    {
        Outfit outfit;
        outfit.setId(id);
        outfit.setAddons(addons);
        outfit.setMount(mount);
        return outfit;
    }

    // What draw records while a queue records.
    static DrawQueuePtr record(const std::function<void()>& draw)
    {
        g_drawQueue = std::make_shared<DrawQueue>(64);
        draw();
        DrawQueuePtr queue = std::move(g_drawQueue);
        g_drawQueue.reset();
        return queue;
    }

    // The textured items of a recording, in order.
    static std::vector<Frame> frames(const DrawQueuePtr& queue)
    {
        std::vector<Frame> result;
        for(std::size_t i = 0; i < queue->getItemCount(); ++i)
            if(const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(queue->getItem(i)))
                result.push_back(
                    {item->getDest(), item->getSrc(), item->getTexture(), item->m_color, item->isMultiply()});
        return result;
    }

    // The filled rectangles of a recording, in order.
    static std::vector<std::pair<Rect, Color>> fills(const DrawQueuePtr& queue)
    {
        std::vector<std::pair<Rect, Color>> result;
        for(std::size_t i = 0; i < queue->getItemCount(); ++i)
            if(const auto* item = dynamic_cast<const DrawQueueItemFilledRect*>(queue->getItem(i)))
                result.emplace_back(item->getDest(), item->m_color);
        return result;
    }

    // The one frame an appearance records for these arguments.
    static Frame frameOf(ThingType* type, const Point& dest, float scale, int layer, int x, int y, int z, int phase,
                         int colorOrder = 0)
    {
        const std::vector<Frame> recorded =
            frames(record([&] { type->draw(dest, scale, layer, x, y, z, phase, nullptr, colorOrder); }));
        EXPECT_EQ(recorded.size(), 1u) << "the appearance records one frame";
        return recorded.empty() ? Frame() : recorded.front();
    }

    static ThingType* creatureLook(int id)
    {
        return g_things.rawGetThingType(static_cast<std::uint16_t>(id), ThingCategoryCreature);
    }

    // The frame drawn is the expected one at the expected place.
    static void expectFrame(const Frame& actual, const Frame& expected)
    {
        EXPECT_EQ(actual.dest, expected.dest);
        EXPECT_EQ(actual.src, expected.src);
        EXPECT_EQ(actual.texture, expected.texture);
    }
};
