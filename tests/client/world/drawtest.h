#pragma once

#include "worldtest.h"

#include <client/appearance/lightsink.h>
#include <client/appearance/spritemanager.h>
#include <client/world/effect.h>

#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>

#include <vector>

// Item ids of the drawing catalogue.
enum DrawItem : int {
    RaisedGround = 100, // ground, elevation 4
    FlatGround,         // ground
    FlatBorder,         // ground border, elevation 2
    RaisedBottom,       // on-bottom, elevation 8
    SmallBottom,        // on-bottom, walkable, one square
    TallBottom,         // on-bottom, not walkable
    PlainItem,          // no attribute
    HighItem,           // elevation 20
    LyingCorpse,        // lying corpse, 2 × 2 squares
    TopItem,            // on-top
    LargeGround,        // ground, 2 × 2, minimap value 86
    OtherLargeGround,   // ground, 2 × 2, minimap value 85
    SmallLargeColour,   // ground, one square, minimap value 86
    LastDrawItem = SmallLargeColour
};
enum DrawCreature : int { SmallLook = 1, LargeLook = 2, DisplacedLook = 3 }; // 1 × 1, 2 × 2, 1 × 1 displaced (8, 4)
constexpr int DrawEffects = 13;
constexpr int ArrowMissile = 1;

// One call of a recording thing's draw.
struct DrawCall {
    Thing* thing;
    Point dest;
    LightSink* light;
};

// The catalogue above with a sprite file whose sprite k (1 to 9) shows a 4 × 4 block at ((k − 1) mod 3 × 8,
// (k − 1) div 3 × 8); the missile's nine pictures are sprites 1 to 9, everything else shows sprite 1 (and the
// following ones for its other squares). Draws of recording things land in calls().
class DrawTest : public WorldTest {
public:
    static void record(Thing* thing, const Point& dest, LightSink* light) { s_calls.push_back({thing, dest, light}); }

protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        if(HasFatalFailure())
            return;
        using fixtures::Bytes;
        fixtures::DatFile file;
        file.highestItem = LastDrawItem;
        file.highestCreature = DisplacedLook;
        file.highestEffect = DrawEffects;
        file.highestMissile = ArrowMissile;
        const auto add = [&](const std::string& attributes, int size = 1) {
            fixtures::Entry entry;
            entry.attributes = attributes;
            entry.width = entry.height = size;
            file.entries.push_back(fixtures::classicEntry(entry));
        };
        add(Bytes().u8(0).u16(100).u8(25).u16(4).data);
        add(Bytes().u8(0).u16(100).data);
        add(Bytes().u8(1).u8(25).u16(2).data);
        add(Bytes().u8(2).u8(25).u16(8).data);
        add(Bytes().u8(2).data);
        add(Bytes().u8(2).u8(12).data);
        add("");
        add(Bytes().u8(25).u16(20).data);
        add(Bytes().u8(26).data, 2);
        add(Bytes().u8(3).data);
        add(Bytes().u8(0).u16(100).u8(28).u16(86).data, 2);
        add(Bytes().u8(0).u16(100).u8(28).u16(85).data, 2);
        add(Bytes().u8(0).u16(100).u8(28).u16(86).data);
        add("");
        add("", 2);
        add(Bytes().u8(24).u16(8).u16(4).data);
        for(int i = 0; i < DrawEffects; ++i)
            add("");
        fixtures::Entry arrow;
        arrow.patternX = arrow.patternY = 3;
        file.entries.push_back(fixtures::classicEntry(arrow));
        write("draw.dat", fixtures::datFile(file));
        ASSERT_TRUE(g_things.loadDat("draw.dat"));

        std::vector<fixtures::Pixels> sprites;
        for(int k = 0; k < 9; ++k) {
            const int x = k % 3 * 8;
            const int y = k / 3 * 8;
            sprites.push_back(fixtures::rectPixels(x, y, x + 3, y + 3, 255, 0, 0));
        }
        write("draw.spr", fixtures::spriteFile(sprites));
        ASSERT_TRUE(g_sprites.loadSpr("draw.spr"));
        s_calls.clear();
        g_emitState = EmitState();
    }

    void TearDown() override
    {
        g_drawQueue.reset();
        g_emitState = EmitState();
        g_sprites.unload();
        WorldTest::TearDown();
    }

    static std::vector<DrawCall>& calls() { return s_calls; }

    // The recorded draws of one thing, in order.
    static std::vector<DrawCall> callsOf(const ThingPtr& thing)
    {
        std::vector<DrawCall> mine;
        for(const DrawCall& call : s_calls)
            if(call.thing == thing.get())
                mine.push_back(call);
        return mine;
    }

    // The textured rectangles recorded since the queue was started.
    static std::vector<const DrawQueueItemTexturedRect*> texturedRects()
    {
        std::vector<const DrawQueueItemTexturedRect*> rects;
        for(std::size_t i = 0; g_drawQueue && i < g_drawQueue->getItemCount(); ++i)
            if(const auto* rect = dynamic_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i)))
                rects.push_back(rect);
        return rects;
    }

    static inline std::vector<DrawCall> s_calls;
};

struct RecordingItem : Item {
    explicit RecordingItem(int id) { setId(static_cast<std::uint32_t>(id)); }
    void draw(const Point& dest, float, bool, LightSink* light) override { DrawTest::record(this, dest, light); }
};

struct RecordingCreature : Creature {
    explicit RecordingCreature(bool player = false, int look = SmallLook) : m_player(player)
    {
        Outfit outfit;
        outfit.setId(look);
        setOutfit(outfit);
    }
    bool isPlayer() override { return m_player; }
    void draw(const Point& dest, float, bool, LightSink* light) override { DrawTest::record(this, dest, light); }
    // A step under way, the picture this far from its square.
    void slide(const Point& offset)
    {
        m_walking = true;
        m_walkOffset = offset;
    }
    void hide()
    {
        Outfit invisible;
        invisible.setCategory(ThingCategoryEffect);
        invisible.setAuxId(13);
        setOutfit(invisible);
    }

private:
    bool m_player;
};

// An effect of any id, which stays on its tile.
struct RecordingEffect : Effect {
    explicit RecordingEffect(std::uint32_t id) : m_fixedId(id) {}
    std::uint32_t getId() override { return m_fixedId; }
    void onAppear() override {}
    void draw(const Point& dest, float, bool, LightSink* light) override { DrawTest::record(this, dest, light); }

private:
    std::uint32_t m_fixedId;
};

// An outfit that shows an item of the catalogue.
inline Outfit itemOutfit(int id)
{
    Outfit outfit;
    outfit.setCategory(ThingCategoryItem);
    outfit.setAuxId(id);
    return outfit;
}

template <typename T, typename... A> stdext::shared_object_ptr<T> make(A... args)
{
    return stdext::shared_object_ptr<T>(new T(args...));
}
