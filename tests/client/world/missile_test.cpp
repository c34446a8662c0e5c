/*
 * Checks a missile's flight from end to end: setPath turns two positions into direction, pixel
 * delta and duration, the map drops the missile when that duration has passed, and draw turns the
 * elapsed share of it into an offset. The flight tests move the clock with advance, which also
 * runs due removals. The drawing tests record into a fresh g_drawQueue and read the resulting
 * rects back, moving the clock alone where an offset is wanted.
 */
#include "drawtest.h"

#include <client/world/missile.h>

#include <cmath>

namespace {

using MissileTest = WorldTest;

// The id goes to setId as a full 32-bit value, so a test can pass one beyond 16 bits and see what
// remains of it.
MissilePtr missile(int id = 1)
{
    MissilePtr m(new Missile);
    m->setId(static_cast<std::uint32_t>(id));
    return m;
}

TEST_F(MissileTest, PathSetsDirectionDeltaAndFlightTime)
{
    // A duration of 0 marks a row whose flight time is not compared. The others follow 150 ms ×
    // √distance, so 5 squares take 150 × 2.236 = 335.41 ms, while a path that stays on its square
    // takes 1 ms. Directions round to the nearest of eight: (3, 1) is 18° off east and stays East,
    // (2, -1) is 27° off and becomes NorthEast.
    const Position from(100, 100, 7);
    const struct {
        int dx, dy, dz;
        Krc::Direction direction;
        float duration;
    } cases[] = {
        {0, 0, 0, Krc::East, 1.0f},        {0, 0, 1, Krc::East, 1.0f},      {0, -1, 0, Krc::North, 150.0f},
        {1, 0, 0, Krc::East, 150.0f},      {0, 1, 0, Krc::South, 150.0f},   {-1, 0, 0, Krc::West, 150.0f},
        {1, -1, 0, Krc::NorthEast, 0.0f},  {1, 1, 0, Krc::SouthEast, 0.0f}, {-1, 1, 0, Krc::SouthWest, 0.0f},
        {-1, -1, 0, Krc::NorthWest, 0.0f}, {3, 1, 0, Krc::East, 0.0f},      {2, -1, 0, Krc::NorthEast, 0.0f},
        {2, 0, 0, Krc::East, 212.132f},    {5, 0, 0, Krc::East, 335.41f},   {10, 0, 0, Krc::East, 474.342f},
    };
    for(const auto& c : cases) {
        const MissilePtr m = missile();
        const Position to(from.x + c.dx, from.y + c.dy, static_cast<std::int16_t>(from.z + c.dz));
        ASSERT_TRUE(m->setPath(from, to));
        EXPECT_EQ(m->getDirection(), c.direction) << c.dx << "," << c.dy;
        // The delta is in pixels, 32 to a square, and ignores the floor: the row with dz 1 expects
        // (0, 0).
        EXPECT_EQ(m->getDelta(), Point(c.dx * 32, c.dy * 32));
        EXPECT_EQ(m->getPosition(), from);
        if(c.duration > 0.0f) {
            EXPECT_NEAR(m->getDuration(), c.duration, 0.01f) << c.dx << "," << c.dy;
        }
    }
}

TEST_F(MissileTest, AnInvalidEndChangesNothingAndSchedulesNothing)
{
    const MissilePtr m = missile();
    EXPECT_FALSE(m->setPath({65535, 100, 7}, {100, 100, 7}));
    EXPECT_FALSE(m->setPath({100, 100, 7}, {100, 100, 16}));
    EXPECT_EQ(m->getPosition(), Position());
    EXPECT_EQ(m->getDuration(), 0.0f);
    // A scheduled removal would hold a second reference, so a count of 1 shows that none is
    // pending.
    EXPECT_EQ(m->getUseCount(), 1);
}

// The id is cut to 16 bits before it is compared with the catalogue: 65538 becomes 2, where the
// opposite order would give 0.
TEST_F(MissileTest, IdsOutsideTheCatalogueBecomeZero)
{
    EXPECT_EQ(missile(TestMissiles)->getId(), static_cast<std::uint32_t>(TestMissiles));
    EXPECT_EQ(missile(TestMissiles + 1)->getId(), 0u);
    EXPECT_EQ(missile(65536 + 2)->getId(), 2u);
}

TEST_F(MissileTest, TheMapDropsTheMissileWhenItsFlightIsOver)
{
    const Position from(100, 100, 7);
    // This id is outside the catalogue and becomes 0, yet the missile must still fly and be
    // removed like a known one.
    const MissilePtr m = missile(TestMissiles + 5);
    ASSERT_TRUE(m->setPath(from, {100, 99, 7}));
    g_map.addThing(m, from);
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    advance(149);
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    EXPECT_EQ(m->getTicksElapsed(), 149);
    advance(1);
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
}

TEST_F(MissileTest, ASessionMapLivesUntilItsMissileIsRemoved)
{
    auto map = std::make_shared<Map>();
    const Position from(10, 10, 7);
    const MissilePtr m = missile();
    map->addThing(m, from);
    ASSERT_TRUE(m->setPath(from, {12, 10, 7}));
    const std::weak_ptr<Map> held = map;
    // From here the test holds no strong reference to the map, so the flight still pending must
    // keep it alive. Two squares take 212.132 ms, cut to 212. The missile itself outlives the
    // removal through m, and must not hold the map any longer.
    map.reset();
    EXPECT_FALSE(held.expired());
    advance(212);
    EXPECT_TRUE(held.expired());
}

// Missiles drawn into a recorded draw queue. Sprite k of the fixture shows its block at ((k − 1) mod 3 × 8,
// (k − 1) div 3 × 8), so at scale 1 the block's corner tells which of the nine pictures was drawn.
class MissileDrawTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        g_drawQueue = std::make_shared<DrawQueue>(4);
    }
    void TearDown() override
    {
        // Both are globals, so values left here would change how missiles are drawn in later
        // tests.
        g_effectOpacity = 1.0f;
        g_opacityExcludedMissiles.clear();
        DrawTest::TearDown();
    }

    static MissilePtr flying(int dx, int dy)
    {
        MissilePtr m = missile(ArrowMissile);
        const Position from(100, 100, 7);
        // EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(m->setPath(from, Position(from.x + dx, from.y + dy, 7)));
        return m;
    }
    // Moves the clock without running the removals.
    static void elapse(std::int64_t millis) { g_clock.set(g_clock.micros() + millis * 1000); }
};

TEST_F(MissileDrawTest, ThePictureFacesTheFlight)
{
    const struct {
        int dx, dy;
        int column, row;
    } cases[] = {{0, -1, 1, 0}, {1, 0, 2, 1}, {0, 1, 1, 2},  {-1, 0, 0, 1},
                 {1, -1, 2, 0}, {1, 1, 2, 2}, {-1, 1, 0, 2}, {-1, -1, 0, 0}};
    for(const auto& c : cases) {
        g_drawQueue = std::make_shared<DrawQueue>(4);
        // No time has passed since setPath, so the offset is zero and the corner depends on the
        // picture alone. Flying east expects column 2, row 1, hence (216, 108).
        flying(c.dx, c.dy)->draw(Point(200, 100), 1.0f, true, nullptr);
        const auto rects = texturedRects();
        ASSERT_EQ(rects.size(), 1u) << c.dx << ' ' << c.dy;
        EXPECT_EQ(rects[0]->getDest().topLeft(), Point(200 + c.column * 8, 100 + c.row * 8)) << c.dx << ' ' << c.dy;
    }
}

TEST_F(MissileDrawTest, TheOffsetFollowsTheFlightAndTheScale)
{
    // The offset is cut to whole pixels before it is scaled: 32 × 50 / 150 = 10.67 becomes 10,
    // then 15 at scale 1.5. Scaling first would give 16 and a corner at 84. Progress is not capped
    // at the target: 300 ms gives 64 pixels, 128 on screen, hence 100 - 128 = -28.
    const struct {
        std::int64_t elapsed;
        float scale;
        Point corner; // of the whole picture square at scales other than 1
    } cases[] = {
        {75, 2.0f, {200, 68}},   // half of 150 ms: 16 pixels north, twice that on screen
        {50, 1.5f, {200, 85}},   // a third: 10 pixels (truncated), 15 on screen
        {300, 2.0f, {200, -28}}, // twice the flight time: beyond the target until the removal runs
    };
    for(const auto& c : cases) {
        g_drawQueue = std::make_shared<DrawQueue>(4);
        const MissilePtr m = flying(0, -1);
        elapse(c.elapsed);
        m->draw(Point(200, 100), c.scale, true, nullptr);
        const auto rects = texturedRects();
        ASSERT_EQ(rects.size(), 1u) << c.elapsed;
        EXPECT_EQ(rects[0]->getDest().topLeft(), c.corner) << c.elapsed;
    }
}

TEST_F(MissileDrawTest, FadesWithTheEffectOpacityUnlessExcluded)
{
    g_effectOpacity = 0.5f;
    // The excluded case must come second, since the id stays in the set once inserted.
    for(const bool excluded : {false, true}) {
        g_drawQueue = std::make_shared<DrawQueue>(4);
        if(excluded)
            g_opacityExcludedMissiles.insert(ArrowMissile);
        // The caller's own opacity stays for an excluded missile and is reset after a faded one.
        emitSetOpacity(0.8f);
        flying(1, 0)->draw(Point(), 1.0f, true, nullptr);
        const auto rects = texturedRects();
        ASSERT_EQ(rects.size(), 1u);
        // The effect opacity replaces the caller's instead of multiplying with it: 0.5, not 0.8 ×
        // 0.5 = 0.4.
        EXPECT_FLOAT_EQ(rects[0]->m_color.aF(), excluded ? 0.8f : 0.5f) << excluded;
        EXPECT_FLOAT_EQ(emitGetOpacity(), excluded ? 0.8f : 1.0f) << excluded;
    }
}

TEST_F(MissileDrawTest, NothingIsDrawnWithoutAnIdOrAnimation)
{
    flying(1, 0)->draw(Point(), 1.0f, false, nullptr);
    const MissilePtr unknown = missile(TestMissiles + 50);
    ASSERT_TRUE(unknown->setPath(Position(100, 100, 7), Position(101, 100, 7)));
    unknown->draw(Point(), 1.0f, true, nullptr);
    EXPECT_EQ(g_drawQueue->getItemCount(), 0u);
}

}
