#include "client/harness/gamesessiontest.h"
#include "client/tempdir.h"
#include "client/world/worldtest.h"

#include <client/session/game.h>
#include <client/session/streamsession.h>
#include <client/world/map.h>

#include <cstdlib>
#include <string>

namespace {

// Recordings whose records run across many of the reader's buffers: a long walk (each record a few dozen
// bytes, many read blocks in all) and one record larger than a read block.
class ReplayReadingTest : public InjectedClockTest {
protected:
    void SetUp() override
    {
        InjectedClockTest::SetUp();
        useCatalogue(m_dir, TestCatalogue::bytes());
    }

    std::string generated(const std::string& mode, int amount) const
    {
        const std::string path = m_dir.file(mode.substr(2) + std::to_string(amount) + ".wyr");
        const std::string command = "python3 " + std::string(KORIN_CLIENT_TEST_DIR) + "/session/make_recording.py " +
                                    mode + " " + std::to_string(amount) + " " + path;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    // Seeks the paused replay to a time and runs its slices a millisecond apart until it stands there.
    void seek(const StreamSessionPtr& session, double target)
    {
        session->replaySeekTo(target);
        for(int slice = 0; slice < 10000 && session->isOpen() && !session->replayIsEnded() &&
                           session->replayGetPosition() < std::min<double>(target, session->replayGetDuration());
            ++slice)
            at(++m_now);
    }

    // The light and where the player and the map's centre stand: what the long walk changes at every step.
    static std::string world(const StreamSessionPtr& session)
    {
        const Map& map = *session->getMap();
        const Position centre = map.getCentralPosition();
        return stdext::format("light %d centre %d %d %d creatures %d", map.getLight().intensity, centre.x, centre.y,
                              centre.z, static_cast<int>(map.getKnownCreatures().size()));
    }

    StreamSessionPtr open(const std::string& path)
    {
        const int id = g_game.openReplay(path);
        if(id == 0)
            return nullptr;
        at(++m_now);
        const StreamSessionPtr session = g_game.getStreamSession(id);
        session->replayPause();
        return session;
    }

    TempDir m_dir;
    int64_t m_now = 0;
};

TEST_F(ReplayReadingTest, SeeksThroughALongRecordingReachTheSameWorldEveryWay)
{
    const std::string path = generated("--long", 10);
    const StreamSessionPtr first = open(path);
    ASSERT_TRUE(first) << logText();
    const double duration = first->replayGetDuration();
    ASSERT_GT(duration, 500'000);
    const double middle = 412'300;
    seek(first, middle);
    const std::string atMiddle = world(first);

    // Back to the first record with a read block half used, and again from the end: the reader starts over on
    // a fresh block each time.
    seek(first, 1000);
    seek(first, middle);
    EXPECT_EQ(world(first), atMiddle);
    seek(first, duration);
    EXPECT_EQ(first->replayGetPosition(), duration);
    seek(first, 0);
    seek(first, middle);
    EXPECT_EQ(world(first), atMiddle);
    g_game.closeStream(first->getSessionId());

    // A session of its own that goes straight there.
    const StreamSessionPtr second = open(path);
    ASSERT_TRUE(second);
    seek(second, middle);
    EXPECT_EQ(world(second), atMiddle);
    seek(second, duration);
    EXPECT_EQ(second->replayGetPosition(), duration);
    EXPECT_FALSE(logged("[replay]")) << logText();
}

TEST_F(ReplayReadingTest, ARecordLargerThanAReadBlockIsReadWhole)
{
    // One record of about 400 000 zero bytes between a packet at 0 ms and the end at 4000 ms.
    const StreamSessionPtr session = open(generated("--sized", 400'100));
    ASSERT_TRUE(session) << logText();
    EXPECT_EQ(session->replayGetDuration(), 4000);
    seek(session, 4000);
    EXPECT_EQ(session->replayGetPosition(), 4000);
    EXPECT_EQ(session->getMap()->getLight().intensity, 1);
    EXPECT_FALSE(logged("[replay]")) << logText();
}

}
