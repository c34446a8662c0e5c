#include <client/session/game.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Game, FeaturesStartClearAndSwitchOneByOne)
{
    Game game;
    for(int feature = 0; feature <= 100; ++feature)
        EXPECT_FALSE(game.getFeature(Krc::GameFeature(feature)));

    game.enableFeature(Krc::GameFeature(12));
    game.setFeature(Krc::GameFeature(100), true);
    EXPECT_TRUE(game.getFeature(Krc::GameFeature(12)));
    EXPECT_TRUE(game.getFeature(Krc::GameFeature(100)));
    EXPECT_FALSE(game.getFeature(Krc::GameFeature(11)));

    game.disableFeature(Krc::GameFeature(12));
    EXPECT_FALSE(game.getFeature(Krc::GameFeature(12)));
    EXPECT_TRUE(game.getFeature(Krc::GameFeature(100)));
}

TEST(Game, RefusesFeaturesOutOfRange)
{
    Game game;
    EXPECT_THROW(game.getFeature(Krc::GameFeature(101)), std::out_of_range);
    EXPECT_THROW(game.enableFeature(Krc::GameFeature(-1)), std::out_of_range);
    EXPECT_THROW(game.setFeature(Krc::GameFeature(1000), false), std::out_of_range);
}

TEST(Game, MedalLayoutKeepsItsLimits)
{
    Game game;
    EXPECT_EQ(game.getMedalSize(), 16);
    EXPECT_EQ(game.getMedalsPerRow(), 5);
    const struct {
        int size, perRow, expectedSize, expectedPerRow;
    } cases[] = {{2, 0, 4, 1}, {20, -3, 20, 1}, {4, 7, 4, 7}};
    for(const auto& c : cases) {
        game.setMedalSize(c.size);
        game.setMedalsPerRow(c.perRow);
        EXPECT_EQ(game.getMedalSize(), c.expectedSize);
        EXPECT_EQ(game.getMedalsPerRow(), c.expectedPerRow);
    }
}

}
