/*
 * Records what creatures put into the draw queue and compares it piece by piece with the expected
 * textures, places, colours and lights. Most tests dress a creature in one of the fixture's looks,
 * run a draw through record() and read the queue back with frames() or fills(). The clock moves
 * only where a test calls advance(), so animation phases can be worked out by hand. One test keeps
 * its own queue from frame to frame instead, to count heap allocations. Two tests load a .dat file
 * of their own in place of the fixture's looks.
 */
#include "allocationcounter.h"
#include "client/appearance/recordinglightsink.h"
#include "creaturedrawtest.h"

#include <client/world/localplayer.h>
#include <client/world/monster.h>
#include <client/world/player.h>

namespace {

TEST_F(CreatureDrawTest, MountThenEachWornAddonWithItsColourMasks)
{
    struct Case {
        const char* name;
        float scale;
        int jumpHeight;
        // Standing, the mount is 3 left of and 5 above the asked point. Double scale makes that 6
        // and 10, giving 94,90: the jump does not move the mount.
        Point mountDest;
        // Standing, the outfit is 2 right of and 4 below the point. Double scale gives 104,108,
        // and the jump of 20 pixels, doubled to 40, lifts it to 64,68.
        Point outfitDest;
    };
    // The jump is caught half way, at its full height of 20 pixels.
    const Case cases[] = {{"standing", 1.0f, 0, {97, 95}, {102, 104}},
                          {"jumping at double scale", 2.0f, 20, {94, 90}, {64, 68}}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreaturePtr creature(new Creature);
        Outfit outfit = look(Dressed, 0b01, Steed);
        outfit.setHead(1);
        outfit.setBody(2);
        outfit.setLegs(3);
        outfit.setFeet(4);
        creature->setOutfit(outfit);
        // A diagonal facing; the frames expected below use the East pattern.
        creature->setDirection(Krc::SouthEast);
        creature->setOutfitColor(Color::teal, 0);
        if(c.jumpHeight) {
            creature->jump(c.jumpHeight, 1000);
            advance(500);
        }

        const std::vector<Frame> drawn =
            frames(record([&] { creature->draw(Point(100, 100), c.scale, false, nullptr); }));

        ThingType* dressed = creatureLook(Dressed);
        // The mount comes first. With two patterns of five layers after it, 11 frames are
        // expected.
        std::vector<Frame> expected = {frameOf(creatureLook(Steed), c.mountDest, c.scale, 0, Krc::East, 0, 0, 0)};
        // The first addon's pattern follows the base; the second addon is not worn. Mounted, the outfit shows
        // its second z pattern.
        for(int y : {0, 1})
            for(int layer : {0, 4, 1, 2, 3})
                expected.push_back(frameOf(dressed, c.outfitDest, c.scale, layer, Krc::East, y, 1, 0));
        // Must hold before the loops below index into both lists.
        ASSERT_EQ(drawn.size(), expected.size());
        for(std::size_t i = 0; i < drawn.size(); ++i) {
            SCOPED_TRACE(i);
            expectFrame(drawn[i], expected[i]);
        }
        // In drawing order: the head colour goes with layer 4, then body, legs and feet with
        // layers 1, 2 and 3.
        const Color maskColors[] = {outfit.getHeadColor(), outfit.getBodyColor(), outfit.getLegsColor(),
                                    outfit.getFeetColor()};
        // Index 0 is the mount, so the groups of one base and four masks start at 1 and 6.
        for(std::size_t i = 1; i < drawn.size(); i += 5) {
            EXPECT_EQ(drawn[i].color, Color::teal) << "the outfit in the outfit colour";
            EXPECT_FALSE(drawn[i].multiply);
            for(std::size_t m = 0; m < 4; ++m) {
                EXPECT_EQ(drawn[i + 1 + m].color, maskColors[m]);
                EXPECT_TRUE(drawn[i + 1 + m].multiply);
            }
        }
        // The emit state and the outfit scale are global, so a value left behind would carry over
        // into whatever is drawn next.
        EXPECT_EQ(g_emitState.color, Color::white) << "the colour is reset after the draw";
        EXPECT_FALSE(g_emitState.multiply);
        EXPECT_EQ(g_outfitDrawScale, 1.0f);
    }
}

// A queue recorded frame after frame asks the heap for nothing per creature once it has held one frame: mounted
// and unmounted outfits with their addons and colour masks, a square, an outfit colour, creatures drawn larger,
// a one-layer look and an always-animating one, each recording its items into the queue's arena.
TEST_F(CreatureDrawTest, ARecordedFrameOfCreaturesAllocatesNothingOnceItsQueueHeldOne)
{
    std::vector<CreaturePtr> creatures;
    for(int i = 0; i < 6; ++i) {
        CreaturePtr creature(new Creature);
        // i % 4 runs through the addon combinations, none, first, second and both; creatures 0, 2
        // and 4 are mounted.
        Outfit outfit = look(Dressed, i % 4, i % 2 == 0 ? Steed : 0);
        outfit.setHead(i);
        outfit.setBody(i + 10);
        outfit.setLegs(i + 20);
        outfit.setFeet(i + 30);
        creature->setOutfit(outfit);
        creature->setDirection(static_cast<Krc::Direction>(i % 4));
        creatures.push_back(creature);
    }
    creatures[1]->setDrawScale(1.5f);
    creatures[2]->showStaticSquare(Color::red);
    creatures[3]->setOutfitColor(Color::teal, 0);
    for(const int id : {Block, Glow}) {
        CreaturePtr creature(new Creature);
        creature->setOutfit(look(id));
        creatures.push_back(creature);
    }

    // One queue serves the whole test: the first frame may grow its storage, and clear() has to
    // keep that storage for the frames that are counted.
    g_drawQueue = std::make_shared<DrawQueue>(16);
    const auto recordFrame = [&] {
        // Creatures 0, 3 and 6 are drawn at double scale, the others at normal scale.
        for(std::size_t i = 0; i < creatures.size(); ++i)
            creatures[i]->draw(Point(static_cast<int>(i) * 32, 64), i % 3 == 0 ? 2.0f : 1.0f, true, nullptr);
    };
    recordFrame();
    // Compared again after each counted frame, so that zero allocations cannot come from drawing
    // less.
    const std::size_t items = g_drawQueue->getItemCount();
    // A lower bound for the whole frame, not an exact count. It keeps the heap check from passing
    // on a nearly empty frame.
    ASSERT_GE(frames(g_drawQueue).size(), 3u * 11u) << "three mounted creatures with all their masks";
    g_drawQueue->clear();

    for(int frame = 0; frame < 3; ++frame) {
        // Made anew each turn, which sets the count back to zero; only allocations on this thread
        // are counted.
        AllocationCounter counter;
        recordFrame();
        EXPECT_EQ(counter.count(), 0u) << frame;
        EXPECT_EQ(g_drawQueue->getItemCount(), items) << frame;
        g_drawQueue->clear();
    }
}

TEST_F(CreatureDrawTest, AurasUnderAndOverTheOutfitAndDynamicOnesFollowTheFacing)
{
    // Aura 1 carries an offset of 5,-3 for direction 1, the facing East used below. Aura 3 is the
    // dynamic one.
    write("auras.xml", R"(<auras>
        <aura id="1" looktype="3" frame_speed="400"><o looktype="1"><d direction="1" offset_x="5" offset_y="-3"/></o></aura>
        <aura id="2" looktype="3" frame_speed="2"/>
        <aura id="3" looktype="3" frame_speed="400" dynamic="1"/>
    </auras>)");
    g_auras.load_file("auras.xml", false);
    // 250 ms into a 400 ms cycle of four phases.
    advance(250);

    CreaturePtr creature(new Creature);
    creature->setOutfit(look(Dressed));
    creature->setDirection(Krc::East);
    // Colours the outfit alone; the auras are expected to stay white.
    creature->setOutfitColor(Color::teal, 0);
    creature->set_bottom_aura_id(1);
    // A frame speed below the phase count: the aura stays on its first phase.
    creature->set_top_aura_id(2);
    std::vector<Frame> drawn = frames(record([&] { creature->draw(Point(100, 100), 1.0f, false, nullptr); }));
    ThingType* glow = creatureLook(Glow);
    ASSERT_EQ(drawn.size(), 7u) << "bottom aura, outfit and four masks, top aura";
    // The offset moves the aura from 100,100 to 105,97. Four phases in 400 ms last 100 ms each, so
    // 250 ms falls in phase 2.
    expectFrame(drawn.front(), frameOf(glow, Point(105, 97), 1.0f, 0, Krc::East, 0, 0, 2));
    expectFrame(drawn.back(), frameOf(glow, Point(100, 100), 1.0f, 0, Krc::East, 0, 0, 0));
    EXPECT_EQ(drawn.front().color, Color::white);
    EXPECT_EQ(drawn.back().color, Color::white);

    // With the plain top aura gone and the bottom one replaced, the dynamic aura is the only one
    // left to draw.
    creature->set_top_aura_id(0);
    creature->set_bottom_aura_id(3);
    creature->setDirection(Krc::North);
    drawn = frames(record([&] { creature->draw(Point(100, 100), 1.0f, false, nullptr); }));
    // The slots are read after the draw. Facing North, the dynamic aura set at the bottom is now
    // the top one and is drawn last, over the outfit.
    EXPECT_FALSE(creature->getBottomAura());
    ASSERT_TRUE(creature->getTopAura());
    EXPECT_EQ(creature->getTopAura()->get_id(), 3);
    ASSERT_EQ(drawn.size(), 6u);
    expectFrame(drawn.back(), frameOf(glow, Point(100, 100), 1.0f, 0, Krc::North, 0, 0, 2));

    creature->setDirection(Krc::East);
    drawn = frames(record([&] { creature->draw(Point(100, 100), 1.0f, false, nullptr); }));
    // Facing East it is back in the bottom slot and is drawn first, under the outfit. The clock
    // has not moved, so the phase is still 2.
    EXPECT_FALSE(creature->getTopAura());
    ASSERT_TRUE(creature->getBottomAura());
    ASSERT_EQ(drawn.size(), 6u);
    expectFrame(drawn.front(), frameOf(glow, Point(100, 100), 1.0f, 0, Krc::East, 0, 0, 2));
}

TEST_F(CreatureDrawTest, ItemsAndEffectsShownAsOutfitsAndTheInvisibleLook)
{
    struct Case {
        const char* name;
        CreaturePtr creature;
        ThingCategory category;
        int id;
        int expectedPhase; // -1: nothing drawn
        Point expectedDest;
    };
    // The same invisible look is skipped for a monster but drawn for a player, there 8 pixels up
    // and left of the asked point. The item is drawn at the point itself.
    const Case cases[] = {
        {"invisible monster", MonsterPtr(new Monster), ThingCategoryEffect, InvisibleLook, -1, {}},
        {"invisible player", PlayerPtr(new Player), ThingCategoryEffect, InvisibleLook, 1, {92, 92}},
        {"item, not animated", MonsterPtr(new Monster), ThingCategoryItem, OutfitItem, 2, {100, 100}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outfit outfit;
        outfit.setCategory(c.category);
        outfit.setAuxId(c.id);
        c.creature->setOutfit(outfit);
        const std::vector<Frame> drawn =
            frames(record([&] { c.creature->draw(Point(100, 100), 1.0f, false, nullptr); }));
        if(c.expectedPhase < 0) {
            EXPECT_TRUE(drawn.empty());
            // There is no frame to compare when nothing is drawn.
            continue;
        }
        ThingType* type = g_things.rawGetThingType(static_cast<std::uint16_t>(c.id), c.category);
        ASSERT_EQ(drawn.size(), 1u);
        expectFrame(drawn[0], frameOf(type, c.expectedDest, 1.0f, 0, 0, 0, 0, c.expectedPhase));
    }
}

TEST_F(CreatureDrawTest, SquaresAreFourStripsThatScale)
{
    CreaturePtr creature(new Creature);
    creature->setOutfit(look(Filled));
    creature->showStaticSquare(Color::green);
    // Palette index 180 is pure red.
    creature->addTimedSquare(180);
    struct Case {
        float scale;
        std::vector<Rect> timed;
        std::vector<Rect> fixed;
    };
    // Both corners belong to the box, so 102 to 127 is 26 pixels wide.
    const auto box = [](int x1, int y1, int x2, int y2) { return Rect(Point(x1, y1), Point(x2, y2)); };
    // Strips are 2 pixels thick times the scale, and each leaves one corner to the next, so no
    // pixel is covered twice. At scale 1 the timed square spans 102 to 129, lying just inside the
    // fixed one from 100 to 131.
    const Case cases[] = {
        {1.0f,
         {box(102, 102, 127, 103), box(128, 102, 129, 127), box(104, 128, 129, 129), box(102, 104, 103, 129)},
         {box(100, 100, 129, 101), box(130, 100, 131, 129), box(102, 130, 131, 131), box(100, 102, 101, 131)}},
        {2.0f,
         {box(104, 104, 155, 107), box(156, 104, 159, 155), box(108, 156, 159, 159), box(104, 108, 107, 159)},
         {box(100, 100, 159, 103), box(160, 100, 163, 159), box(104, 160, 163, 163), box(100, 104, 103, 163)}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto drawn = fills(record([&] { creature->draw(Point(100, 100), c.scale, true, nullptr); }));
        ASSERT_EQ(drawn.size(), 8u);
        // The timed square's four strips come first, the fixed square's four after them.
        for(std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(drawn[i].first, c.timed[i]);
            EXPECT_EQ(drawn[i].second, Color(255, 0, 0));
            EXPECT_EQ(drawn[4 + i].first, c.fixed[i]);
            EXPECT_EQ(drawn[4 + i].second, Color::green);
        }
    }
    EXPECT_TRUE(fills(record([&] { creature->draw(Point(100, 100), 1.0f, false, nullptr); })).empty())
        << "squares belong to the animated map draw";
}

TEST_F(CreatureDrawTest, TheLightOfTheCreatureAndTheLocalPlayersOwnLight)
{
    struct Case {
        const char* name;
        bool local;
        Light light;
        std::uint8_t worldLight;
        int z;
        bool added;
        Light expected;
    };
    // The player's own light is raised to at least 3, and colours 0 and 250 both come out as 215.
    // A world light of 100 suppresses it on floor 7 but not on floor 8, which counts as
    // underground. Another creature gives off just its own light, or none at intensity 0.
    const Case cases[] = {
        {"creature", false, {5, 100}, 0, 7, true, {5, 100}},
        {"creature without light", false, {0, 100}, 0, 7, false, {}},
        {"own player in the dark", true, {0, 0}, 0, 7, true, {3, 215}},
        {"own player, colour out of the palette", true, {7, 250}, 0, 7, true, {7, 215}},
        {"own player in daylight", true, {0, 0}, 100, 7, false, {}},
        {"own player underground", true, {0, 0}, 100, 8, true, {3, 215}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreaturePtr creature = c.local ? CreaturePtr(new LocalPlayer) : CreaturePtr(new Creature);
        creature->setOutfit(look(Filled));
        creature->setPosition(Position(100, 100, static_cast<std::uint8_t>(c.z)));
        creature->setLight(c.light);
        g_map.setLight(Light{c.worldLight, 215});
        RecordingLightSink lights;
        record([&] { creature->draw(Point(100, 100), 2.0f, true, &lights); });
        // Stops the test before front() could be called on an empty list.
        ASSERT_EQ(lights.sources.size(), c.added ? 1u : 0u);
        if(!c.added)
            continue;
        const RecordingLightSink::Source& source = lights.sources.front();
        // The middle of a 32-pixel tile at double scale: 100 + 16 * 2 = 132.
        EXPECT_EQ(source.center, Point(132, 132));
        EXPECT_EQ(source.scale, 2.0f);
        EXPECT_EQ(source.light.intensity, c.expected.intensity);
        EXPECT_EQ(source.light.color, c.expected.color);
    }
}

TEST_F(CreatureDrawTest, DrawOutfitFitsTheOutfitAndPutsTheWalkBack)
{
    struct Case {
        const char* name;
        Rect rect;
        bool resize;
        float sizeFactor;
        Rect expected;
    };
    // The filled look measures 32 pixels; the outfit's bottom-right tile is anchored at the rect's last pixel.
    const Case cases[] = {
        {"resized to the rect", Rect(0, 0, 64, 64), true, 1.0f, Rect(Point(-1, -1), Point(62, 62))},
        {"at least 64 times the factor", Rect(0, 0, 64, 64), false, 1.0f, Rect(Point(31, 31), Point(62, 62))},
        {"factor 2", Rect(0, 0, 128, 128), false, 2.0f, Rect(Point(95, 95), Point(126, 126))},
    };
    CreaturePtr creature(new Creature);
    creature->setOutfit(look(Filled));
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto drawn = frames(record([&] {
            creature->drawOutfit(c.rect, c.resize, Krc::South, false, 0, false, c.sizeFactor, 0, false, false, -1);
        }));
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].dest, c.expected);
    }

    // A preview of a walk shows the asked phase, and leaves the creature standing.
    creature->setOutfit(look(Dressed));
    // -1 means no override, so the walk phase 2 passed to the call shows; 1 takes its place.
    for(const int phaseOverride : {-1, 1}) {
        SCOPED_TRACE(phaseOverride);
        const auto drawn = frames(record([&] {
            creature->drawOutfit(Rect(0, 0, 64, 64), true, Krc::South, true, 2, false, 1, 0, false, false,
                                 phaseOverride);
        }));
        ASSERT_FALSE(drawn.empty());
        const int phase = phaseOverride < 0 ? 2 : phaseOverride;
        // The texture belongs to a phase, so comparing it tells which phase was drawn.
        EXPECT_EQ(drawn[0].texture, creatureLook(Dressed)->getTexture(phase));
        // The creature was never set walking; the preview must not leave its walk state behind.
        EXPECT_FALSE(creature->isWalking());
        EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
    }

    creature->setOutfit(look(0));
    EXPECT_EQ(record([&] {
                  creature->drawOutfit(Rect(0, 0, 64, 64), true, Krc::South, false, 0, false, 1, 0, false, false, -1);
              })->getItemCount(),
              0u)
        << "an empty appearance has nothing to fit";
}

TEST_F(CreatureDrawTest, IdleAndWalkingFrameGroupsChooseTheirOwnFrames)
{
    // An idle group of two timed phases and a walking group of three.
    const auto group = [](std::uint8_t kind, int phases, bool timed) {
        fixtures::Group g{kind, {}, timed, {}};
        g.body.patternX = 4;
        g.body.phases = phases;
        // Must follow the pattern and phase settings, since the number of sprites depends on them.
        g.body.spriteIds.assign(static_cast<std::size_t>(g.body.spriteCount()), 1);
        // Both numbers of a duration are 100, so a phase lasts exactly 100 ms.
        g.timing.durations.assign(static_cast<std::size_t>(phases), {100, 100});
        return g;
    };
    fixtures::DatFile file;
    file.native = true;
    file.highestCreature = 1;
    // The first group has two phases and becomes the idle look; the second has three and is
    // reached through getWalkingGroup().
    file.entries = {fixtures::nativeEntry({group(1, 2, true), group(2, 3, true)})};
    write("groups.dat", fixtures::datFile(file));
    ASSERT_TRUE(g_things.loadDat("groups.dat"));
    ThingType* idle = creatureLook(1);
    ASSERT_EQ(idle->getFrameGroupKind(), FrameGroupIdle);
    ThingType* walking = idle->getWalkingGroup().get();
    ASSERT_NE(walking, nullptr);

    CreaturePtr creature(new Creature);
    creature->setOutfit(look(1));
    // Draws a preview and gives the texture of its first frame, or a null one if nothing was
    // drawn, so that the comparison fails without reading past the list.
    const auto textureOf = [&](bool previewWalking, int walkPhase, bool animateIdle, int phaseOverride) {
        const auto drawn = frames(record([&] {
            creature->drawOutfit(Rect(0, 0, 64, 64), true, Krc::South, previewWalking, walkPhase, false, 1, 0, false,
                                 animateIdle, phaseOverride);
        }));
        return drawn.empty() ? TexturePtr() : drawn[0].texture;
    };
    // The clock stands at a whole number of idle cycles: 150 ms later the second idle phase shows.
    EXPECT_EQ(textureOf(false, 0, true, -1), idle->getTexture(0));
    // 150 ms is past the first 100 ms phase and inside the second.
    advance(150);
    EXPECT_EQ(textureOf(false, 0, true, -1), idle->getTexture(1));
    EXPECT_EQ(textureOf(false, 0, false, -1), idle->getTexture(0)) << "no idle animation";
    // 3 is beyond the two idle phases and ends on the last, 1. In the same way walk phase 5 ends
    // on 2, the last of three.
    EXPECT_EQ(textureOf(false, 0, false, 3), idle->getTexture(1)) << "the asked phase, within the idle phases";
    EXPECT_EQ(textureOf(true, 5, true, -1), walking->getTexture(2)) << "the walk phase, within the walking phases";
    // The asked phase wins over the walk phase while walking too.
    EXPECT_EQ(textureOf(true, 5, true, 1), walking->getTexture(1));
}

TEST_F(CreatureDrawTest, PatternsBeyondTheAddonBitsAreNeverShown)
{
    fixtures::Entry wide;
    wide.patternX = 4;
    // More y patterns than the base and 32 addon bits can reach: patterns 33 to 39 must stay
    // hidden.
    wide.patternY = 40;
    wide.spriteIds.assign(static_cast<std::size_t>(wide.spriteCount()), 1);
    fixtures::DatFile file;
    file.highestCreature = 1;
    file.entries = {fixtures::classicEntry(wide)};
    write("wide.dat", fixtures::datFile(file));
    ASSERT_TRUE(g_things.loadDat("wide.dat"));
    CreaturePtr creature(new Creature);
    // -1 sets all 32 bits of the addon word, so 1 + 32 = 33 patterns are drawn.
    creature->setOutfit(look(1, -1));
    EXPECT_EQ(frames(record([&] { creature->draw(Point(100, 100), 1.0f, false, nullptr); })).size(), 33u)
        << "the base and one pattern per bit of the addon word";
}

}
