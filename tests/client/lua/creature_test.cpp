/*
 * Checks how creatures walk, jump, change looks and report to Lua, with time moved by hand. SetUp
 * lays an 11 by 11 field of ground, and walker() puts a creature on it whose callbacks write to
 * the `calls` table. A test then acts on the creature directly or through serverMove(), advances
 * the clock with advance() or run_for(), and compares the creature's state and the logged
 * callbacks. Reading the log empties it, so tests often call calls() once just to drop what their
 * preparation raised.
 */
#include "worldluatest.h"

#include <client/world/localplayer.h>
#include <client/world/monster.h>

#include <framework/util/stdext/string.h>

namespace {

// Creatures on g_map driven by the frame clock, their callbacks caught by a real Lua state.
class CreatureTest : public WorldLuaTest {
protected:
    void SetUp() override
    {
        WorldLuaTest::SetUp();
        // Covers x and y from 5 to 15, so each neighbour of the walker's square (10, 11, 7) has
        // ground to take a step duration from.
        for(int y = 5; y <= 15; ++y)
            for(int x = 5; x <= 15; ++x)
                g_map.addThing(item(Ground), {x, y, 7});
    }

    // A walker of look 1 on the ground at (10, 11, 7), known by id 1, seen by the script as `c`, whose
    // callbacks append their name and arguments to `calls`.
    CreaturePtr walker(Creature* made = new Monster)
    {
        // The shared pointer takes over the raw pointer, so callers pass a freshly made creature
        // and must not keep or delete it themselves.
        CreaturePtr creature(made);
        creature->setId(1);
        Outfit outfit;
        outfit.setId(1);
        creature->setOutfit(outfit);
        g_map.addCreature(creature);
        g_map.addThing(creature, {10, 11, 7});
        setGlobal("c", creature);
        // Arguments are flattened to text: a position becomes x,y,z and an outfit look followed by
        // its type, so a change from look 1 to look 2 is logged as 'onOutfitChange look2 look1'.
        // Names outside this list are not logged.
        run(R"(
            calls = {}
            local function text(v)
                if type(v) == 'table' and v.x then return v.x .. ',' .. v.y .. ',' .. v.z end
                if type(v) == 'table' and v.type then return 'look' .. v.type end
                return tostring(v)
            end
            for _, name in ipairs({'onWalk', 'onAppear', 'onDisappear', 'onSpeedChange', 'onOutfitChange',
                                   'onHealthPercentChange', 'onDeath', 'onSkullChange'}) do
                c[name] = function(self, ...)
                    local parts = {name}
                    for _, v in ipairs({...}) do table.insert(parts, text(v)) end
                    table.insert(calls, table.concat(parts, ' '))
                end
            end
        )");
        return creature;
    }

    std::vector<std::string> calls()
    {
        run("joined = table.concat(calls, '|') calls = {}");
        g_lua.getGlobal("joined");
        const std::string joined = g_lua.polymorphicPop<std::string>();
        // An empty log gives an empty vector, so tests can ask calls().empty() without depending
        // on how split treats an empty string.
        return joined.empty() ? std::vector<std::string>() : stdext::split(joined, "|");
    }

    // The server moves the creature: off its tile, then on the new one.
    static void serverMove(const CreaturePtr& creature, const Position& to, bool allowWalk = true)
    {
        g_map.removeThing(creature);
        // The leave to walk must be given before the creature is put on its new tile, because that
        // is when it either starts a step or reappears.
        if(allowWalk)
            creature->allowAppearWalk();
        g_map.addThing(creature, to);
    }

    // Moves the clock on in small steps, running what falls due at each.
    static void run_for(std::int64_t millis, std::int64_t step = 5)
    {
        // The last step is cut short so that the total is exact: 7 ms in steps of 5 runs as 5 and
        // then 2.
        for(std::int64_t t = 0; t < millis; t += step)
            advance(std::min(step, millis - t));
    }
};

TEST_F(CreatureTest, StepDurationFollowsSpeedGroundProtocolAndBeat)
{
    // A duration is 1000 x ground speed / creature speed in whole milliseconds: 150000 / 121 gives
    // 1239, and with a beat of 50 that becomes 24 x 50 = 1200.
    const struct {
        int speed;
        int protocol;
        int beat;
        Position at;
        int expected;
    } cases[] = {
        {150, 0, 50, {10, 11, 7}, 1000},   // ground of speed 150 to the north
        {121, 900, 50, {10, 11, 7}, 1200}, // 1239 rounded down to the beat
        {121, 900, 0, {10, 11, 7}, 1239},  // no beat, no rounding
        {3000, 900, 50, {10, 11, 7}, 50},  // 50 is raised to the beat
        {0, 900, 50, {10, 11, 7}, 0},      // no speed, no step
        {100, 0, 50, {10, 40, 7}, 50},     // no tile: 1000 / 100, raised to the beat
    };
    const CreaturePtr creature = walker();
    for(const auto& c : cases) {
        g_game.setProtocolVersionForTests(c.protocol);
        g_game.setServerBeat(c.beat);
        creature->setSpeed(c.speed);
        // Only the position is set, with no move on the map. (10, 40, 7) lies far outside the laid
        // ground, which gives the row without a tile.
        creature->setPosition(c.at);
        EXPECT_EQ(creature->getStepDuration(false, Krc::North), c.expected) << c.speed << ' ' << c.protocol;
    }
}

TEST_F(CreatureTest, DiagonalStepsTakeLongerAndFreeGroundCountsAs150)
{
    const CreaturePtr creature = walker();
    creature->setSpeed(150);
    const struct {
        int protocol;
        int factor;
    } cases[] = {{810, 2}, {811, 3}, {1098, 3}};
    // Speed 150 on ground of 150 takes 1000 ms straight. The step to (11, 10, 7) is diagonal and
    // multiplies that by 2 at protocol 810 and by 3 from 811; passing true leaves the diagonal
    // factor out.
    for(const auto& c : cases) {
        g_game.setProtocolVersionForTests(c.protocol);
        creature->walk({10, 11, 7}, {11, 10, 7});
        EXPECT_EQ(creature->getStepDuration(), 1000 * c.factor) << c.protocol;
        EXPECT_EQ(creature->getStepDuration(true), 1000) << c.protocol;
        creature->stopWalk();
    }
    // The square is emptied first so that FullGround is its sole ground. A straight step at speed
    // 150 still takes 1000 ms, which means that this ground counts as 150.
    g_map.cleanTile({10, 10, 7});
    g_map.addThing(item(FullGround), {10, 10, 7});
    creature->walk({10, 11, 7}, {10, 10, 7});
    EXPECT_EQ(creature->getStepDuration(), 1000);
}

TEST_F(CreatureTest, TheLogarithmicFormulaTakesOnlyPositiveArguments)
{
    g_game.enableFeature(static_cast<Krc::GameFeature>(36));
    const CreaturePtr creature = walker();
    creature->setSpeed(200);
    // In the first row 100 x ln 100 is about 460.5; adding 0.5 and rounding down gives 461, and
    // 150000 / 461 is 325. Where the logarithm has no value the divisor falls back to 1, giving
    // 150000.
    const struct {
        double a, b, c;
        int expected;
    } cases[] = {
        {100.0, 0.0, 0.0, 325},       // 150000 / floor(100 ln 100 + 0.5)
        {100.0, -150.0, 0.0, 150000}, // ln(100 - 150) has no value: the slowest step
        {100.0, -1000.0, 0.0, 150000},
    };
    for(const auto& c : cases) {
        creature->setSpeedFormula(c.a, c.b, c.c);
        EXPECT_EQ(creature->getStepDuration(true, Krc::North), c.expected) << c.b;
    }
}

TEST_F(CreatureTest, AStepSlidesFromTheOldSquareTurnsAtItsEndAndCallsOnWalkOnce)
{
    const CreaturePtr creature = walker();
    creature->setSpeed(150);
    // Drops the onSpeedChange that setSpeed has just raised.
    calls();
    serverMove(creature, {10, 10, 7});
    EXPECT_EQ(calls(), std::vector<std::string>{"onWalk 10,11,7 10,10,7"});
    ASSERT_TRUE(creature->isWalking());
    EXPECT_EQ(creature->getDirection(), Krc::North);
    // Drawn at the old square when the step begins, from the old square's tile, in its first walking frame.
    EXPECT_EQ(creature->getWalkOffset(), Point(0, 32));
    EXPECT_EQ(creature->getWalkingTile()->getPosition(), Position(10, 11, 7));
    EXPECT_EQ(creature->getWalkAnimationPhase(), 1);

    // A turn during a step is held back: the creature keeps facing north until it arrives, and
    // faces east after that.
    creature->turn(Krc::East);
    run_for(500);
    EXPECT_EQ(creature->getDirection(), Krc::North);
    // Half of 1000 ms has passed, so about 16 of the 32 pixels are left; one pixel either way is
    // allowed because the offset moves in whole-pixel updates.
    const Point half = creature->getWalkOffset();
    EXPECT_EQ(half.x, 0);
    EXPECT_GE(half.y, 15);
    EXPECT_LE(half.y, 17);
    // The creature's head still reaches into the old square: it is drawn from there until it arrives.
    EXPECT_EQ(creature->getWalkingTile()->getPosition(), Position(10, 11, 7));

    // Updates come once a pixel (31 ms here): the step ends at the first one after 1000 ms.
    run_for(540);
    // 1040 ms have passed. The 32nd update falls at 32 x 31 = 992 ms, too early, so the 33rd at
    // 1023 ms ends the step.
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkOffset(), Point());
    EXPECT_EQ(creature->getWalkAnimationPhase(), 0);
    EXPECT_EQ(creature->getDirection(), Krc::East);
    EXPECT_EQ(creature->getWalkingTile(), nullptr);
    // Arriving raises no second onWalk; the one call came when the step began.
    EXPECT_TRUE(calls().empty());
}

TEST_F(CreatureTest, EveryDirectionSlidesFromItsOwnSide)
{
    const CreaturePtr creature = walker();
    // The starting offset is the old square minus the new one, times 32: for (10, 11) to (11, 10)
    // that is (-32, 32). It draws the creature where it came from.
    const struct {
        Position to;
        Krc::Direction direction;
        Point start;
    } cases[] = {
        {{10, 10, 7}, Krc::North, {0, 32}},       {{11, 11, 7}, Krc::East, {-32, 0}},
        {{10, 12, 7}, Krc::South, {0, -32}},      {{9, 11, 7}, Krc::West, {32, 0}},
        {{11, 10, 7}, Krc::NorthEast, {-32, 32}}, {{11, 12, 7}, Krc::SouthEast, {-32, -32}},
        {{9, 12, 7}, Krc::SouthWest, {32, -32}},  {{9, 10, 7}, Krc::NorthWest, {32, 32}},
    };
    for(const auto& c : cases) {
        creature->walk({10, 11, 7}, c.to);
        EXPECT_EQ(creature->getDirection(), c.direction) << c.to;
        EXPECT_EQ(creature->getWalkOffset(), c.start) << c.to;
        creature->stopWalk();
        EXPECT_EQ(creature->getWalkOffset(), Point());
    }
}

TEST_F(CreatureTest, AMoveFartherThanOneSquareReappearsInstead)
{
    const CreaturePtr creature = walker();
    calls();
    // Without the server's leave to walk a neighbour square is a reappearance.
    serverMove(creature, {10, 12, 7}, false);
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(calls(), (std::vector<std::string>{"onDisappear", "onAppear"}));
    // Here the leave to walk is given, but the target is two squares away, so it is still a
    // reappearance.
    serverMove(creature, {10, 14, 7});
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(calls(), (std::vector<std::string>{"onDisappear", "onAppear"}));

    // Taken off the map and not put back, it disappears when the queue runs.
    g_map.removeThing(creature);
    g_dispatcher.poll();
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_EQ(creature->getPosition(), Position());
    EXPECT_EQ(calls(), std::vector<std::string>{"onDisappear"});
}

TEST_F(CreatureTest, WithoutSpeedAStepEndsAtOnce)
{
    const CreaturePtr creature = walker();
    creature->setSpeed(0);
    creature->walk({10, 11, 7}, {10, 10, 7});
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkOffset(), Point());
    EXPECT_EQ(creature->getStepProgress(), 0.0f);
    // A step that ended at once must not leave a repeating walk update behind, so the number of
    // queued events may fall but not grow.
    const int pending = g_dispatcher.getEventsCount();
    run_for(100);
    EXPECT_LE(g_dispatcher.getEventsCount(), pending);
}

TEST_F(CreatureTest, ASpeedChangeRetimesTheRunningStep)
{
    const CreaturePtr creature = walker();
    creature->setSpeed(150);
    creature->walk({10, 11, 7}, {10, 10, 7});
    run_for(250);
    calls();
    // The running step is retimed as a whole: at speed 300 it lasts 500 ms, and the 250 ms already
    // walked count towards it. Another 270 ms therefore carries it past its end.
    creature->setSpeed(300);
    EXPECT_EQ(calls(), std::vector<std::string>{"onSpeedChange 300 150"});
    EXPECT_EQ(creature->getStepDuration(), 500);
    run_for(270);
    EXPECT_FALSE(creature->isWalking());
}

TEST_F(CreatureTest, AJumpRisesToItsHeightAtHalfTimeAndLands)
{
    const CreaturePtr creature = walker();
    creature->jump(32, 500);
    // Steps of 1 ms keep the sampled height close to the true peak at 250 ms.
    run_for(250, 1);
    EXPECT_GE(creature->getJumpOffset().y, 31.0f);
    EXPECT_EQ(creature->getJumpOffset().x, creature->getJumpOffset().y);
    // A jump while in the air is ignored: it still lands at 500 ms.
    creature->jump(64, 1000);
    // This completes the first jump's 500 ms. Had the second jump been accepted, the creature
    // would still be in the air.
    run_for(250, 1);
    EXPECT_EQ(creature->getJumpOffset(), TPoint<float>());
    run_for(100, 1);
    EXPECT_EQ(creature->getJumpOffset(), TPoint<float>());
    // A jump of no duration never divides by it, nor one of no height by its arc.
    creature->jump(10, 0);
    EXPECT_EQ(creature->getJumpOffset(), TPoint<float>());
    creature->jump(0, 300);
    EXPECT_EQ(creature->getJumpOffset(), TPoint<float>());
    run_for(100, 1);
    EXPECT_EQ(creature->getJumpOffset(), TPoint<float>());
}

TEST_F(CreatureTest, OutfitsOutsideTheCatalogueAreIgnored)
{
    const CreaturePtr creature = walker();
    calls();
    Outfit outfit;
    outfit.setId(2);
    creature->setOutfit(outfit);
    EXPECT_EQ(calls(), std::vector<std::string>{"onOutfitChange look2 look1"});

    // Tells whether an outfit was refused, by checking that the creature still wears look 2 of the
    // creature category. It relies on look 2 having been set above.
    const auto ignored = [&](ThingCategory category, int id, int auxId) {
        Outfit bad;
        bad.setCategory(category);
        bad.setId(id);
        bad.setAuxId(auxId);
        creature->setOutfit(bad);
        return creature->getOutfit().getId() == 2 && creature->getOutfit().getCategory() == ThingCategoryCreature;
    };
    // One past the last creature look is refused by its id, while the effect is refused by its
    // auxiliary id, although its main id of 1 is valid. Categories 4 and 200 are refused whatever
    // their ids.
    EXPECT_TRUE(ignored(ThingCategoryCreature, TestCreatures + 1, 0));
    EXPECT_TRUE(ignored(ThingCategoryEffect, 1, TestEffects + 1));
    EXPECT_TRUE(ignored(static_cast<ThingCategory>(4), 1, 1));
    EXPECT_TRUE(ignored(static_cast<ThingCategory>(200), 1, 1));
    EXPECT_TRUE(calls().empty());

    // Another category takes only the category and the look it shows.
    EXPECT_FALSE(ignored(ThingCategoryItem, 5, Common));
    // The id 5 passed with the item outfit is not taken over: the creature keeps look 2 and
    // records Common as the auxiliary id.
    EXPECT_EQ(creature->getOutfit().getId(), 2);
    EXPECT_EQ(creature->getOutfit().getAuxId(), static_cast<int>(Common));
}

TEST_F(CreatureTest, HealthBandsChooseTheColourAndZeroIsDeath)
{
    const CreaturePtr player = walker(new Player);
    // The pairs 93 and 92, and 4 and 3, sit on either side of a band's edge, so an edge moved by
    // one percent would show.
    const struct {
        int percent;
        Color color;
    } cases[] = {{93, Color(0, 188, 0)},  {92, Color(80, 161, 80)}, {31, Color(161, 161, 0)},
                 {9, Color(191, 10, 10)}, {4, Color(145, 15, 15)},  {3, Color(133, 12, 12)}};
    for(const auto& c : cases) {
        player->setHealthPercent(static_cast<std::uint8_t>(c.percent));
        EXPECT_EQ(player->getInformationColor(), c.color) << c.percent;
    }
    calls();
    player->setHealthPercent(0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"onHealthPercentChange 0", "onDeath"}));

    // The player's own companion also tells the game table.
    run("g_game = {onOwnHealthPercentChange = function(percent) own = percent end}");
    // The flag is set before the health changes, since the game table is told at the moment of the
    // change.
    player->setOwnCritter(true);
    player->setHealthPercent(40);
    EXPECT_EQ(number("own"), 40);

    // Monsters take the game's table, names included.
    Game::HealthColors table;
    // Each row's red value is its own index, so a returned colour names the row it came from: 50
    // percent takes row 2, and getNameColor(2) takes row 8, the last of the nine.
    for(int row = 0; row < 9; ++row)
        table.push_back({row, 0, 0});
    g_game.setHealthColors(table);
    const CreaturePtr monster(new Monster);
    monster->setHealthPercent(50);
    EXPECT_EQ(monster->getInformationColor(), Color(2, 0, 0));
    EXPECT_EQ(monster->getNameColor(2), Color(8, 0, 0));
}

TEST_F(CreatureTest, MonsterNamesCarryTheirTagApart)
{
    // The tag is the text in the brackets, or 1 without any. It is cut from the shown name only
    // when a space comes before the bracket, so Wolf[12] stays whole. With a closing bracket
    // alone, what precedes it is the tag.
    const struct {
        std::string name, shown, tag;
    } cases[] = {
        {"Wolf [12]", "Wolf", "12"},
        {"Wolf", "Wolf", "1"},
        {"Wolf[12]", "Wolf[12]", "12"},
        {"Bat]", "Bat]", "Bat"},
    };
    for(const auto& c : cases) {
        const CreaturePtr monster(new Monster);
        monster->setName(c.name);
        EXPECT_EQ(monster->getNameText(), c.shown) << c.name;
        EXPECT_EQ(monster->getTagText(), c.tag) << c.name;
    }
    const CreaturePtr player(new Player);
    player->setName("Wolf [12]");
    EXPECT_EQ(player->getNameText(), "Wolf [12]");
}

TEST_F(CreatureTest, ATimedSquareHidesOneSecondAfterTheLatestCall)
{
    const CreaturePtr creature = walker();
    creature->addTimedSquare(215);
    EXPECT_EQ(creature->getTimedSquareColor(), Color(255, 255, 255));
    advance(600);
    // The second call at 600 ms moves the end from 1000 to 1600 ms. The square is therefore still
    // shown at 1200, when the first call's time has run out, and gone at 1600.
    creature->addTimedSquare(0);
    EXPECT_EQ(creature->getTimedSquareColor(), Color(0.0f, 0.0f, 0.0f, 1.0f));
    advance(600);
    EXPECT_TRUE(creature->isShowingTimedSquare());
    advance(400);
    EXPECT_FALSE(creature->isShowingTimedSquare());
}

TEST_F(CreatureTest, TheOutfitColourFadesInTenthsOfASecond)
{
    const CreaturePtr creature = walker();
    // The fade starts from white, so after 100 of 400 ms the red part is 1 - 0.25 = 0.75. A
    // duration of 0, used further down, sets the colour at once.
    creature->setOutfitColor(Color(0.0f, 0.0f, 0.0f, 1.0f), 400);
    advance(100);
    EXPECT_NEAR(creature->getOutfitColor().rF(), 0.75f, 1e-4f);
    advance(300);
    advance(100);
    EXPECT_EQ(creature->getOutfitColor(), Color(0.0f, 0.0f, 0.0f, 1.0f));
    creature->setOutfitColor(Color::red, 0);
    EXPECT_EQ(creature->getOutfitColor(), Color::red);
}

TEST_F(CreatureTest, CreaturesOfOtherMapsRaiseNothing)
{
    // A second map that knows the creature while g_map does not. Its skull change stays silent
    // until g_map.addCreature makes it known there too.
    const auto stream = std::make_shared<Map>();
    const CreaturePtr creature(new Monster);
    stream->addCreature(creature);
    stream->addThing(creature, {1, 1, 7});
    setGlobal("c", creature);
    run("called = 0 function c.onSkullChange() called = called + 1 end");
    creature->setSkull(3);
    EXPECT_EQ(number("called"), 0);
    g_map.addCreature(creature);
    creature->setSkull(4);
    EXPECT_EQ(number("called"), 1);
}

}

namespace {

TEST_F(CreatureTest, ShaderAndNameColoursReadFromHexText)
{
    const CreaturePtr creature = walker();
    // Empty pieces are skipped, so the leading comma does not shift red from index 0. The # is
    // optional, spaces around a piece are ignored, and so is what follows six digits. A piece with
    // bad digits leaves its entry at Color::alpha.
    creature->setOutfitShaderColors(",#ff0000, 00ff00x ,zz0000");
    const auto& colors = creature->getOutfitShaderFx().colors;
    EXPECT_EQ(colors[0], Color(255, 0, 0));
    EXPECT_EQ(colors[1], Color(0, 255, 0));
    EXPECT_EQ(colors[2], Color::alpha);
    EXPECT_EQ(colors[3], Color::alpha);
    creature->setOutfitShaderColorRGB(3, 0, 0, 255);
    // Index 4 lies past the entries checked here, and the call must leave entry 3 blue.
    creature->setOutfitShaderColorRGB(4, 255, 0, 0);
    EXPECT_EQ(creature->getOutfitShaderFx().colors[3], Color(0, 0, 255));

    // Name colours are read more loosely than shader colours: bad digits count as zero, so zz0000
    // is black instead of refused. Fewer than six characters switch the override off, and those
    // after the sixth are ignored.
    const struct {
        std::string hex;
        bool on;
        Color color;
    } cases[] = {
        {"12345", false, Color::white}, {"zz0000", true, Color(0, 0, 0)}, {"FF8000ab", true, Color(255, 128, 0)}};
    for(const auto& c : cases) {
        creature->setNameColorHex(c.hex);
        EXPECT_EQ(creature->hasNameColorOverride(), c.on) << c.hex;
        if(c.on) {
            EXPECT_EQ(creature->getNameColorOverride(), c.color) << c.hex;
        }
    }
}

}
