/*
 * Drives the global town list g_towns by id, by exact name and by order of adding, then checks a
 * default-constructed Town. The list outlives a test, so the fixture empties it after each one.
 */
#include <client/world/townmanager.h>

#include <gtest/gtest.h>

namespace {

class TownTest : public testing::Test {
protected:
    void TearDown() override { g_towns.clear(); }
    static TownPtr town(std::uint32_t id, const std::string& name)
    {
        const int xy = static_cast<int>(id);
        return TownPtr(new Town(id, name, {xy, xy, 7}));
    }
};

TEST_F(TownTest, TheListKeepsOneTownPerIdInTheOrderOfAdding)
{
    g_towns.addTown(town(3, "Harbour"));
    g_towns.addTown(town(5, "Mill"));
    // Id 3 is already taken: the first town keeps it, and the list ends at three entries, not
    // four.
    g_towns.addTown(town(3, "Second harbour"));
    g_towns.addTown(town(8, "Keep"));
    ASSERT_EQ(g_towns.getTowns().size(), 3u);
    EXPECT_EQ(g_towns.getTown(3)->getName(), "Harbour");
    EXPECT_FALSE(g_towns.getTown(7));

    EXPECT_EQ(g_towns.getTownByName("Mill"), g_towns.getTown(5));
    EXPECT_FALSE(g_towns.getTownByName("mill"));
    EXPECT_FALSE(g_towns.getTownByName("Mil"));

    // Removing an unknown id must leave the list alone; once 5 goes, 3 and 8 keep their order.
    g_towns.removeTown(42);
    g_towns.removeTown(5);
    const std::vector<TownPtr> towns = g_towns.getTowns();
    ASSERT_EQ(towns.size(), 2u);
    EXPECT_EQ(towns[0]->getId(), 3u);
    EXPECT_EQ(towns[1]->getId(), 8u);
}

TEST_F(TownTest, ADefaultTownHasNoIdNameOrPlace)
{
    const Town town;
    EXPECT_EQ(town.getId(), 0u);
    EXPECT_EQ(town.getName(), "");
    EXPECT_EQ(town.getPos(), Position());
}

}
