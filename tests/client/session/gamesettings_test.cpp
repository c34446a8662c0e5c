/*
 * Checks the game object without a server: medal settings are raised to their lower limits, and
 * looking up a container leaves the collection of open ones unchanged.
 */
#include <client/session/game.h>
#include <client/world/container.h>
#include <client/world/worldsettings.h>

#include <gtest/gtest.h>

namespace {

// The session's setters keep the world's drawing switches within what drawing can use.
TEST(GameSettings, MedalSizeAndRowsStayWithinWhatDrawingCanUse)
{
    Game game;
    const struct {
        int perRow;
        int kept;
    } rows[] = {{3, 3}, {1, 1}, {0, 1}, {-4, 1}};
    // Zero and negative counts become 1. The value is read from both the getter and the global
    // settings, which must agree.
    for(const auto& c : rows) {
        game.setMedalsPerRow(c.perRow);
        EXPECT_EQ(game.getMedalsPerRow(), c.kept) << c.perRow;
        EXPECT_EQ(g_worldSettings.medalsPerRow, c.kept) << c.perRow;
    }
    for(const auto& [size, kept] : {std::pair{16, 16}, std::pair{4, 4}, std::pair{3, 4}, std::pair{-1, 4}}) {
        game.setMedalSize(size);
        EXPECT_EQ(game.getMedalSize(), kept) << size;
    }
    // The setters write to a global, so the defaults are put back for later tests.
    g_worldSettings = WorldSettings();
}

TEST(GameContainers, LookingUpAContainerThatIsNotOpenAddsNoEntry)
{
    Game game;
    const ContainerPtr open(new Container(5, 20, "bag", nullptr, false));
    game.addContainer(open);
    EXPECT_EQ(game.getContainer(5), open);
    EXPECT_EQ(game.getContainer(9), nullptr);
    // Counted after the failed lookup of 9, which would have made it 2 by inserting an empty
    // entry.
    EXPECT_EQ(game.getContainers().size(), 1u);
}

}
