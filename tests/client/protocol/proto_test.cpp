/*
 * Checks the translation of message modes between client numbers and server bytes, which depends
 * on the protocol version. Proto::buildMessageModesMap fills one table shared by the whole
 * program, and both translate functions read it, so each test builds the table it needs first. A
 * missing entry shows as 255 when reading from the server and as -1 when sending.
 */
#include <client/protocol/proto.h>
#include <client/session/game.h>

#include <gtest/gtest.h>

namespace {

Krc::MessageMode mode(int value)
{
    return static_cast<Krc::MessageMode>(value);
}

TEST(MessageModes, EachVersionSelectsItsBand)
{
    // Version, entries in the band, and one translation that only that band has.
    const struct {
        int version;
        std::size_t entries;
        int clientMode;
        int serverByte;
    } cases[] = {
        {0, 0, 1, -1},    {759, 0, 1, -1},  {760, 25, 8, 12}, {849, 25, 46, 6},  {850, 44, 8, 15},
        {860, 44, 46, 9}, {861, 25, 8, 12}, {899, 25, 12, 9}, {900, 42, 41, 41}, {1200, 42, 42, -1},
    };
    // The versions sit on both sides of each change of band: 759 and 760, 849 and 850, 860 and
    // 861, 899 and 900.
    for(const auto& c : cases) {
        Proto::buildMessageModesMap(c.version);
        EXPECT_EQ(Proto::messageModesMap.size(), c.entries) << "version " << c.version;
        EXPECT_EQ(Proto::translateMessageModeToServer(mode(c.clientMode)), c.serverByte) << "version " << c.version;
    }
}

TEST(MessageModes, Band850BothWays)
{
    Proto::buildMessageModesMap(850);
    // Building again for the same version must leave the same 44 entries.
    Proto::buildMessageModesMap(850);
    EXPECT_EQ(Proto::messageModesMap.size(), 44u);
    const struct {
        int serverByte;
        // The two directions are not exact inverses: mode 5 is sent as byte 6, which reads back as
        // mode 4, and byte 50 reads as mode 50, which itself has no byte to send.
        int clientMode;
    } received[] = {{6, 4}, {14, 14}, {16, 255}, {17, 255}, {50, 50}, {73, 73}, {74, 255}, {28, 255}, {15, 8}};
    for(const auto& r : received)
        EXPECT_EQ(Proto::translateMessageModeFromServer(static_cast<std::uint8_t>(r.serverByte)), r.clientMode)
            << "byte " << r.serverByte;
    const struct {
        int clientMode;
        int serverByte;
    } sent[] = {{5, 6}, {15, 14}, {9, -1}, {50, -1}, {48, 11}, {-1, -1}, {255, -1}};
    for(const auto& s : sent)
        EXPECT_EQ(Proto::translateMessageModeToServer(mode(s.clientMode)), s.serverByte) << "mode " << s.clientMode;
}

TEST(MessageModes, SharedBytesComeBackAsTheLowerMode)
{
    for(const int version : {760, 861}) {
        Proto::buildMessageModesMap(version);
        EXPECT_EQ(Proto::translateMessageModeToServer(mode(4)), Proto::translateMessageModeToServer(mode(5)));
        EXPECT_EQ(Proto::translateMessageModeFromServer(
                      static_cast<std::uint8_t>(Proto::translateMessageModeToServer(mode(5)))),
                  4);
        EXPECT_EQ(Proto::translateMessageModeFromServer(
                      static_cast<std::uint8_t>(Proto::translateMessageModeToServer(mode(15)))),
                  14);
    }
}

TEST(MessageModes, AnEmptyTableTranslatesNothing)
{
    Proto::buildMessageModesMap(0);
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for(int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(Proto::translateMessageModeFromServer(static_cast<std::uint8_t>(byte)), 255);
    EXPECT_EQ(Proto::translateMessageModeToServer(mode(0)), -1);
}

TEST(MessageModes, TheSessionRebuildsTheTableWhenTheVersionChanges)
{
    Game game;
    // Empties the table left by earlier tests, so that byte 6 can read as 4 only if
    // setProtocolVersion rebuilt it.
    Proto::buildMessageModesMap(0);
    game.setProtocolVersion(850);
    EXPECT_EQ(Proto::translateMessageModeFromServer(6), 4);
    game.setProtocolVersion(0);
    EXPECT_EQ(Proto::translateMessageModeFromServer(6), 255);
}

}
