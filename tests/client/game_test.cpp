/*
 * Checks a Game on its own, with no login and no script: its feature flags, last walk direction,
 * medal layout and versions. Each test builds a new Game, so nothing carries over from one to the
 * next. The feature tests cover the range 0 to 100 and step past both ends. The version test reads
 * that same range back through the flags to see which defaults a version brought.
 */
#include <client/session/game.h>

#include <gtest/gtest.h>

#include <framework/util/stdext/exception.h>

#include <stdexcept>
#include <string>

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
    // 101 and -1 lie just past the two ends of the range. The last call passes false, so switching
    // a feature off is checked against the range as well.
    EXPECT_THROW(game.getFeature(Krc::GameFeature(101)), std::out_of_range);
    EXPECT_THROW(game.enableFeature(Krc::GameFeature(-1)), std::out_of_range);
    EXPECT_THROW(game.setFeature(Krc::GameFeature(1000), false), std::out_of_range);
}

// No step was taken yet: the last direction reads north.
TEST(Game, LastWalkDirectionStartsNorth)
{
    Game game;
    EXPECT_EQ(game.getLastWalkDir(), Krc::North);
}

TEST(Game, MedalLayoutKeepsItsLimits)
{
    Game game;
    EXPECT_EQ(game.getMedalSize(), 16);
    EXPECT_EQ(game.getMedalsPerRow(), 5);
    // A size of 2 reads back as 4, and 0 or -3 per row as 1. The row {4, 7} passes unchanged, so 4
    // itself is allowed.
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

// Only 0 and 850 are spoken; a change of version replaces every feature by the version's defaults, a
// refusal or a repeat of the same version changes nothing.
TEST(Game, ProtocolVersionsAndTheirDefaultFeatures)
{
    const std::vector<int> mask850 = {1, 2, 3, 6, 16, 19, 22, 24, 32, 33, 42, 43, 44, 45, 46, 47, 48};
    const auto enabled = [](const Game& game) {
        std::vector<int> features;
        for(int feature = 0; feature <= 100; ++feature) {
            if(game.getFeature(Krc::GameFeature(feature)))
                features.push_back(feature);
        }
        return features;
    };
    Game game;
    // Feature 99 is not in mask850, so its absence after the change shows that flags set by hand
    // are cleared.
    game.enableFeature(Krc::GameFeature(99));
    game.setProtocolVersion(850);
    EXPECT_EQ(game.getProtocolVersion(), 850);
    EXPECT_EQ(enabled(game), mask850);

    game.enableFeature(Krc::GameFeature(100));
    game.setProtocolVersion(850);
    EXPECT_TRUE(game.getFeature(Krc::GameFeature(100)));

    for(const int refused : {860, 1098, -1, 1}) {
        try {
            game.setProtocolVersion(refused);
            // ADD_FAILURE does not leave the loop, so the remaining versions are still tried.
            ADD_FAILURE() << refused << " was accepted";
        } catch(const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Protocol version " + std::to_string(refused) + " not supported");
        }
        EXPECT_EQ(game.getProtocolVersion(), 850);
        EXPECT_TRUE(game.getFeature(Krc::GameFeature(100)));
    }

    game.setProtocolVersion(0);
    EXPECT_EQ(enabled(game), std::vector<int>{22});

    game.setClientVersion(850);
    EXPECT_EQ(game.getClientVersion(), 850);
    EXPECT_THROW(game.setClientVersion(760), stdext::exception);
    EXPECT_EQ(game.getClientVersion(), 850);
}

}
