#include "worldtest.h"

#include <client/world/missile.h>

#include <cmath>

namespace {

using MissileTest = WorldTest;

MissilePtr missile(int id = 1)
{
    MissilePtr m(new Missile);
    m->setId(static_cast<std::uint32_t>(id));
    return m;
}

TEST_F(MissileTest, PathSetsDirectionDeltaAndFlightTime)
{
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
    EXPECT_EQ(m->getUseCount(), 1);
}

TEST_F(MissileTest, IdsOutsideTheCatalogueBecomeZero)
{
    EXPECT_EQ(missile(TestMissiles)->getId(), static_cast<std::uint32_t>(TestMissiles));
    EXPECT_EQ(missile(TestMissiles + 1)->getId(), 0u);
    EXPECT_EQ(missile(65536 + 2)->getId(), 2u);
}

TEST_F(MissileTest, TheMapDropsTheMissileWhenItsFlightIsOver)
{
    const Position from(100, 100, 7);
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
    map.reset();
    EXPECT_FALSE(held.expired());
    advance(212);
    EXPECT_TRUE(held.expired());
}

}
