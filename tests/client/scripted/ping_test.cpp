#include "../tempdir.h"
#include "client/harness/gamesessiontest.h"

#include <client/session/pingmonitor.h>

#include <framework/net/inputmessage.h>

namespace {

// A protocol the tests feed frames into; it is never connected.
class FedProtocol : public ProtocolGame {
public:
    using ProtocolGame::onRecv;
};

InputMessagePtr frameOf(std::initializer_list<int> values)
{
    std::string bytes;
    for(const int value : values)
        bytes += static_cast<char>(value);
    InputMessagePtr message(new InputMessage);
    message->setBuffer(bytes);
    return message;
}

class PingTest : public InjectedClockTest {
protected:
    void SetUp() override
    {
        InjectedClockTest::SetUp();
        m_protocol = stdext::shared_object_ptr<FedProtocol>(new FedProtocol);
        // The first frame's size check.
        m_protocol->onRecv(frameOf({0, 0, 0, 0}));
    }
    void TearDown() override
    {
        m_monitor.reset();
        m_protocol->disconnect();
        m_protocol = nullptr;
        InjectedClockTest::TearDown();
    }

    // The server's answer to the client's ping (feature 24 off: opcode 0x1d), holding it serverTime ms.
    void answerArrives(uint32_t serverTime)
    {
        m_protocol->onRecv(frameOf({0x1d, int(serverTime & 0xff), int(serverTime >> 8), 0, 0}));
    }

    int m_due = 0;
    PingMonitor m_monitor{[this] { ++m_due; }};
    stdext::shared_object_ptr<FedProtocol> m_protocol;
};

// The round trip as the protocol timed it, less the server's own figure; without the protocol's times, the
// session's clock.
TEST_F(PingTest, AnswerGivesTheRoundTripLessTheServersTime)
{
    const struct {
        bool protocolTimes;
        int64_t roundTripMicros;
        uint32_t serverTime;
        int64_t ping;
    } cases[] = {{true, 120000, 20, 100}, {true, 120000, 150, 0}, {false, 73600, 20, 73}};
    int64_t now = 0;
    for(const auto& c : cases) {
        at(now);
        m_monitor.ping(*m_protocol);
        g_clock.set(g_clock.micros() + c.roundTripMicros);
        if(c.protocolTimes)
            answerArrives(c.serverTime);
        EXPECT_EQ(m_monitor.answer(c.protocolTimes ? m_protocol.get() : nullptr, c.serverTime), c.ping);
        EXPECT_FALSE(m_monitor.isInFlight());
        now += 1000;
    }
}

TEST_F(PingTest, ValueShownToLua)
{
    EXPECT_EQ(m_monitor.value(m_protocol.get()), -1);
    at(0);
    m_monitor.ping(*m_protocol);
    at(80);
    EXPECT_EQ(m_monitor.answer(nullptr, 0), 80);
    at(1000);
    m_monitor.ping(*m_protocol);
    at(1300);
    // The ping in flight for 300 ms shows, unless the fallback is off.
    EXPECT_EQ(m_monitor.value(nullptr), 300);
    m_monitor.setUseInFlightFallback(false);
    EXPECT_EQ(m_monitor.value(nullptr), 80);
    m_monitor.setUseInFlightFallback(true);
    // The protocol's own measurement wins: 300 ms less the server's 100.
    answerArrives(100);
    EXPECT_EQ(m_monitor.value(m_protocol.get()), 200);
    // Waiting is shown up to 999 ms.
    at(6000);
    EXPECT_EQ(m_monitor.value(nullptr), 999);
    m_monitor.reset();
    EXPECT_EQ(m_monitor.value(m_protocol.get()), -1);
}

TEST_F(PingTest, NextPingLeavesTheDelayAfterTheAnswer)
{
    m_monitor.setDelay(250);
    at(0);
    m_monitor.ping(*m_protocol);
    at(40);
    m_monitor.answer(nullptr, 0);
    at(40 + 249);
    EXPECT_EQ(m_due, 0);
    at(40 + 250);
    EXPECT_EQ(m_due, 1);
}

// An unanswered ping is given up after max(10 s, 5 x delay); one answer too many is logged and realigned.
// Either way pinging goes on.
TEST_F(PingTest, LostAndSurplusAnswersDoNotStopTheLoop)
{
    for(const int delay : {1000, 3000}) {
        SCOPED_TRACE(delay);
        m_monitor.reset();
        m_due = 0;
        m_monitor.setDelay(delay);
        const int timeout = std::max(10000, 5 * delay);
        at(0);
        m_monitor.ping(*m_protocol);
        at(timeout - 1);
        m_monitor.ping(*m_protocol);
        EXPECT_EQ(m_monitor.getPingsSent(), 1u);
        EXPECT_EQ(m_due, 0);
        at(timeout);
        EXPECT_EQ(m_due, 1);
        m_monitor.ping(*m_protocol);
        EXPECT_TRUE(logged("ping lost")) << logText();
        EXPECT_FALSE(m_monitor.isInFlight());
        at(timeout + delay);
        EXPECT_EQ(m_due, 2);
        m_monitor.ping(*m_protocol);
        EXPECT_EQ(m_monitor.getPingsSent(), 2u);
        EXPECT_TRUE(m_monitor.isInFlight());
    }

    // The late answer of the lost ping and then that of the current one: the second is one too many.
    m_monitor.answer(nullptr, 0);
    m_monitor.answer(nullptr, 0);
    EXPECT_TRUE(logged("got an invalid ping from server")) << logText();
    EXPECT_EQ(m_monitor.getPingsReceived(), m_monitor.getPingsSent());
    const uint32_t sent = m_monitor.getPingsSent();
    m_monitor.ping(*m_protocol);
    EXPECT_EQ(m_monitor.getPingsSent(), sent + 1);
}

// The whole loop on a session: the server's ping is answered, the client's pings go out a delay after each
// answer, and the one the server leaves unanswered is given up after 10 s.
TEST_F(PingTest, SessionPingsAgainAfterAnUnansweredPing)
{
    runLuaChunk("g_game.onPing = function() calls[#calls + 1] = 'onPing' end\n"
                "g_game.onPingBack = function(ping) calls[#calls + 1] = 'onPingBack ' .. ping end");
    g_game.enableFeature(Krc::GameFeature(24));
    TempDir dir;
    ScriptedGameServer server("ping_skip", dir.file("report.txt"));
    loginTo(server.port());
    ASSERT_TRUE(pump([] { return called("onPing"); })) << logText();
    EXPECT_EQ(g_game.getPing(), -1);
    at(999);
    idle();
    EXPECT_EQ(g_game.getPingMonitor().getPingsSent(), 0u);
    at(1000);
    ASSERT_TRUE(pump([] { return called("onPingBack 0"); })) << logText();
    EXPECT_EQ(g_game.getPing(), 0);
    at(2000);
    idle();
    EXPECT_EQ(g_game.getPingMonitor().getPingsSent(), 2u);
    at(11999);
    idle();
    EXPECT_EQ(g_game.getPingMonitor().getPingsSent(), 2u);
    at(12000);
    EXPECT_TRUE(logged("ping lost")) << logText();
    at(13000);
    ASSERT_TRUE(pump([] { return g_game.getPingMonitor().getPingsReceived() == 3; })) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

// Without features 24 and 25 the client never pings by itself.
TEST_F(PingTest, NoPingsWithoutTheFeatures)
{
    TempDir dir;
    ScriptedGameServer server("login", dir.file("report.txt"));
    loginTo(server.port());
    ASSERT_TRUE(pump([] { return g_game.isOnline(); })) << logText();
    at(60000);
    idle();
    EXPECT_EQ(g_game.getPingMonitor().getPingsSent(), 0u);
    ASSERT_TRUE(pump([] { return g_map.getLight().intensity == 7; })) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pump([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

}
