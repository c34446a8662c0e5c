/*
 * Drives a client Connection through connecting, reading, writing, timing out and closing against
 * a real TCP peer in the same process. The peer's calls block, so its scripts run on a second
 * thread while the test thread polls the shared network context, and completed reads and connects
 * call back from inside that polling. This lets a test line up writes, reads and a close in a
 * known order before polling. With no script running, a test may also use the peer directly. Time
 * limits are shared by all connections, so a changed one stays in force until TearDown resets it.
 */
#include "loopbackpeer.h"

#include <framework/core/logger.h>
#include <framework/net/connection.h>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Takes the length from the caller instead of looking for a terminator, so zero bytes in the
// stream survive.
std::string text(const uint8_t* data, uint32_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A client connection on 127.0.0.1 against a LoopbackPeer, with its error reports collected.
class ConnectionTest : public testing::Test {
protected:
    void TearDown() override
    {
        // Null in tests that never call startConnect() and in the one that gives its reference
        // away.
        if(m_connection)
            m_connection->close();
        Connection::resetTiming();
        // A log subscriber may capture locals of the test body, which are gone by now, so it is
        // removed before anything polls again.
        g_logger.setOnLog(nullptr);
        // Lets the cancelled operations of this test finish before the next one starts.
        Connection::poll();
    }

    // Only starts the connect. Nothing is polled here, so a test can still look at the connecting
    // state, write or close before the outcome is known.
    void startConnect(const std::string& host = "127.0.0.1")
    {
        m_connection = ConnectionPtr(new Connection);
        m_connection->setErrorCallback([this](const boost::system::error_code& error) { m_errors.push_back(error); });
        m_connection->connect(host, m_peer.port(), [this] { ++m_connects; });
    }

    // Connects and waits until both ends are up.
    void connectToPeer(const std::string& host = "127.0.0.1")
    {
        m_peer.run([](LoopbackPeer& peer) { peer.accept(); });
        startConnect(host);
        // done() also turns true when accept() threw; the join() below then rethrows that failure
        // here.
        ASSERT_TRUE(pollNetworkUntil([this] { return m_peer.done() && m_connection->isConnected(); }));
        m_peer.join();
    }

    // Callers pass temporaries, so write() has to have taken its own copy of the bytes by the time
    // it returns.
    void send(const std::string& data)
    {
        m_connection->write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }

    LoopbackPeer m_peer;
    ConnectionPtr m_connection;
    // Filled by the error callback in order of arrival; its size shows whether one failure was
    // reported more than once.
    std::vector<boost::system::error_code> m_errors;
    int m_connects = 0;
};

TEST_F(ConnectionTest, ExchangesBytesBothWaysOnceConnected)
{
    connectToPeer();
    EXPECT_EQ(m_connects, 1);
    EXPECT_FALSE(m_connection->isConnecting());
    // The address bytes 7f 00 00 01 read as a little-endian number: the first octet, 127, ends up
    // lowest.
    EXPECT_EQ(m_connection->getIp(), 0x0100007Fu);

    std::string received;
    m_peer.run([](LoopbackPeer& peer) {
        EXPECT_EQ(peer.readExactly(5), "hello");
        peer.write("world!");
    });
    send("hello");
    m_connection->read(6, [&](const uint8_t* data, uint32_t size) { received = text(data, size); });
    ASSERT_TRUE(pollNetworkUntil([&] { return !received.empty(); }));
    m_peer.join();
    EXPECT_EQ(received, "world!");
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, ResolvesHostNamesBeforeConnecting)
{
    connectToPeer("localhost");
    EXPECT_EQ(m_connects, 1);
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, CoalescesWritesIntoOneSend)
{
    connectToPeer();
    // No poll happens between the two calls, so both are waiting when the network context next
    // runs.
    send(std::string(10, 'a'));
    send(std::string(20, 'b'));
    std::string first;
    // readSome() returns after a single receive, so bytes sent separately could show up as the ten
    // a's alone.
    m_peer.run([&](LoopbackPeer& peer) { first = peer.readSome(); });
    ASSERT_TRUE(pollNetworkUntil([&] { return m_peer.done(); }));
    m_peer.join();
    EXPECT_EQ(first, std::string(10, 'a') + std::string(20, 'b'));
}

TEST_F(ConnectionTest, WritesFromAnotherThreadKeepTheirOrder)
{
    connectToPeer();
    // Completed before run(), because the peer's thread reads its size. It comes to 690 bytes: 10
    // entries of 2, 90 of 3 and 100 of 4.
    std::string expected;
    for(int i = 0; i < 200; ++i)
        expected += std::to_string(i) + ",";
    std::string received;
    m_peer.run([&](LoopbackPeer& peer) { received = peer.readExactly(expected.size()); });
    std::thread writer([&] {
        for(int i = 0; i < 200; ++i)
            send(std::to_string(i) + ",");
    });
    ASSERT_TRUE(pollNetworkUntil([&] { return m_peer.done(); }));
    writer.join();
    m_peer.join();
    EXPECT_EQ(received, expected);
}

TEST_F(ConnectionTest, CloseDuringALargeSendDeliversEveryByteBeforeTheSocketGoes)
{
    // Far more than the socket takes at once: most of it is still on its way when close() comes.
    const std::string large(8 * 1024 * 1024, 'x');
    // A long time limit and no coalescing wait, so a few polls are enough to get the send under
    // way.
    Connection::setTimingForTests(30s, 0ms);
    std::string received;
    m_peer.run([&](LoopbackPeer& peer) {
        peer.accept();
        received = peer.readUntilClosed();
    });
    startConnect();
    ASSERT_TRUE(pollNetworkUntil([this] { return m_connection->isConnected(); }));
    send(large);
    // The posted write, then the coalescing wait: the send is under way afterwards.
    for(int i = 0; i < 3; ++i)
        Connection::poll();
    send("tail");
    // Runs the posted write: the tail now waits behind the send under way.
    Connection::poll();
    m_connection->close();
    // close() returns with bytes still queued, so polling must go on for them to leave.
    ASSERT_TRUE(pollNetworkUntil([&] { return m_peer.done(); }));
    m_peer.join();
    EXPECT_EQ(received.size(), large.size() + 4);
    EXPECT_EQ(received.substr(received.size() - 4), "tail");
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, CloseFlushesPendingOutputAndLaterWritesSendNothing)
{
    // A delay that never ends within the test: only close() can hand the bytes to the socket.
    Connection::setTimingForTests(30s, 1h);
    std::string received;
    m_peer.run([&](LoopbackPeer& peer) {
        peer.accept();
        received = peer.readUntilClosed();
    });
    startConnect();
    // Written before the connection is up and therefore dropped: it is missing from what the peer
    // receives.
    send("early");
    ASSERT_TRUE(pollNetworkUntil([this] { return m_connection->isConnected(); }));
    send("kept");
    // Runs the posted write, so the bytes sit in the output buffer behind the one-hour wait when
    // close() comes.
    Connection::poll();
    m_connection->close();
    send("late");
    ASSERT_TRUE(pollNetworkUntil([&] { return m_peer.done(); }));
    m_peer.join();
    EXPECT_EQ(received, "kept");
    EXPECT_FALSE(m_connection->isConnected());
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, ReadsOnlyWhileConnected)
{
    ConnectionPtr idle(new Connection);
    bool called = false;
    idle->read(1, [&](const uint8_t*, uint32_t) { called = true; });
    idle->read_some([&](const uint8_t*, uint32_t) { called = true; });
    idle->close();
    idle->close();
    // Gives anything the calls above may have posted its chance to run before the flag is checked.
    Connection::poll();
    EXPECT_FALSE(called);
    EXPECT_FALSE(idle->isConnected());
    EXPECT_FALSE(idle->isConnecting());
}

// The second read() replaces the callback, but both reads stay in force. Six bytes thus complete
// two reads of 3, and the newest callback gets abc and then def.
TEST_F(ConnectionTest, ReadStartedWhilePendingReplacesCallbackForBoth)
{
    connectToPeer();
    std::vector<std::string> first;
    std::vector<std::string> newest;
    m_connection->read(3, [&](const uint8_t* data, uint32_t size) { first.push_back(text(data, size)); });
    m_connection->read(3, [&](const uint8_t* data, uint32_t size) { newest.push_back(text(data, size)); });
    m_peer.run([](LoopbackPeer& peer) { peer.write("abcdef"); });
    ASSERT_TRUE(pollNetworkUntil([&] { return newest.size() == 2; }));
    m_peer.join();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(newest, (std::vector<std::string>{"abc", "def"}));
}

TEST_F(ConnectionTest, ReadStartedInsideCallbackGetsTheFollowingBytes)
{
    connectToPeer();
    std::vector<std::string> pieces;
    // Held in a named std::function so that the lambda can pass itself to the next read. It
    // captures the variable by reference, which must therefore stay alive until the third piece.
    std::function<void(const uint8_t*, uint32_t)> onPiece = [&](const uint8_t* data, uint32_t size) {
        pieces.push_back(text(data, size));
        if(pieces.size() < 3)
            m_connection->read(2, onPiece);
    };
    m_connection->read(2, onPiece);
    m_peer.run([](LoopbackPeer& peer) { peer.write("aabbcc"); });
    ASSERT_TRUE(pollNetworkUntil([&] { return pieces.size() == 3; }));
    m_peer.join();
    EXPECT_EQ(pieces, (std::vector<std::string>{"aa", "bb", "cc"}));
}

TEST_F(ConnectionTest, PutBackBytesServeTheNextReadsFirst)
{
    connectToPeer();
    const std::string early = "xyz";
    m_connection->putBack(reinterpret_cast<const uint8_t*>(early.data()), early.size());
    std::vector<std::string> pieces;
    m_connection->read(2, [&](const uint8_t* data, uint32_t size) {
        pieces.push_back(text(data, size));
        // The first read took xy, so this one needs z and three bytes from the socket. The peer
        // sends exactly three; a read that lost z would wait for a fourth.
        m_connection->read(4, [&](const uint8_t* data, uint32_t size) { pieces.push_back(text(data, size)); });
    });
    m_peer.run([](LoopbackPeer& peer) { peer.write("123"); });
    ASSERT_TRUE(pollNetworkUntil([&] { return pieces.size() == 2; }));
    m_peer.join();
    EXPECT_EQ(pieces, (std::vector<std::string>{"xy", "z123"}));
}

TEST_F(ConnectionTest, ProgressiveReadReportsEachPieceThenTheWhole)
{
    connectToPeer();
    const std::string head(40, 'h');
    const std::string tail(60, 't');
    std::vector<uint32_t> progress;
    std::string whole;
    // Set by the progress callback on the test thread and awaited on the peer's thread, hence
    // atomic.
    std::atomic<bool> headSeen = false;
    m_connection->read_progressive(
        100,
        [&](uint32_t received) {
            progress.push_back(received);
            headSeen = true;
        },
        [&](const uint8_t* data, uint32_t size) { whole = text(data, size); });
    m_peer.run([&](LoopbackPeer& peer) {
        peer.write(head);
        // The second piece leaves only once the first has been reported, so the pieces stay apart.
        while(!headSeen)
            std::this_thread::sleep_for(1ms);
        peer.write(tail);
    });
    ASSERT_TRUE(pollNetworkUntil([&] { return !whole.empty(); }));
    m_peer.join();
    // Progress is the running total, not the size of the piece: 40, then 40 + 60. The piece that
    // completes the read is reported as well.
    EXPECT_EQ(progress, (std::vector<uint32_t>{40, 100}));
    EXPECT_EQ(whole, head + tail);
}

TEST_F(ConnectionTest, SilentPeerTimesOutAnOutstandingRead)
{
    connectToPeer();
    // Applies to the read started next.
    Connection::setTimingForTests(50ms, 10ms);
    bool called = false;
    m_connection->read(1, [&](const uint8_t*, uint32_t) { called = true; });
    ASSERT_TRUE(pollNetworkUntil([this] { return !m_errors.empty(); }));
    EXPECT_EQ(m_errors.front(), boost::asio::error::timed_out);
    EXPECT_EQ(m_errors.front().value(), ETIMEDOUT);
    // Closing on the time-out ends the pending read, and that must not be reported as a second
    // error.
    EXPECT_EQ(m_errors.size(), 1u);
    EXPECT_FALSE(called);
    EXPECT_FALSE(m_connection->isConnected());
}

TEST_F(ConnectionTest, StaysOpenWithoutOutstandingOperations)
{
    // The connect's own watchdog must end with the connect.
    Connection::setTimingForTests(100ms, 10ms);
    connectToPeer();
    // Several time-outs long, with nothing to wait for.
    pollNetworkUntil([] { return false; }, 500ms);
    // 500 ms of polling is five times the 100 ms limit, so a watchdog left running by the connect
    // would have closed the connection by now.
    EXPECT_TRUE(m_connection->isConnected());
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, RemoteCloseReportsEndOfFileAndCloses)
{
    connectToPeer();
    // The end of the stream is met by a pending read, so one is started before the peer closes.
    m_connection->read_some([](const uint8_t*, uint32_t) {});
    m_peer.closeConnection();
    ASSERT_TRUE(pollNetworkUntil([this] { return !m_errors.empty(); }));
    EXPECT_EQ(m_errors.front(), boost::asio::error::eof);
    EXPECT_FALSE(m_connection->isConnected());
}

TEST_F(ConnectionTest, RefusedConnectReportsErrorAndEndsConnecting)
{
    // port() keeps its number after the listener is gone, so the connect goes to a port where
    // nobody listens.
    m_peer.closeListener();
    startConnect();
    EXPECT_TRUE(m_connection->isConnecting());
    ASSERT_TRUE(pollNetworkUntil([this] { return !m_errors.empty(); }));
    EXPECT_EQ(m_errors.front(), boost::asio::error::connection_refused);
    EXPECT_EQ(m_connects, 0);
    EXPECT_FALSE(m_connection->isConnecting());
    EXPECT_FALSE(m_connection->isConnected());
}

TEST_F(ConnectionTest, CloseWhileResolvingReportsNothing)
{
    startConnect("localhost");
    m_connection->close();
    // The condition is never met, so this simply polls for 100 ms, giving the abandoned lookup
    // time to come back.
    pollNetworkUntil([] { return false; }, 100ms);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(m_connects, 0);
    EXPECT_FALSE(m_connection->isConnecting());
}

TEST_F(ConnectionTest, DataArrivingAfterCloseReachesNoCallback)
{
    connectToPeer();
    bool called = false;
    m_connection->read(1, [&](const uint8_t*, uint32_t) { called = true; });
    m_peer.write("x");
    // The byte is on its way before close, and its completion may already be queued.
    std::this_thread::sleep_for(20ms);
    m_connection->close();
    pollNetworkUntil([] { return false; }, 50ms);
    // Even a completion queued before close() must be dropped, and the close itself is not an
    // error to report.
    EXPECT_FALSE(called);
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConnectionTest, LivesUntilItsLastOperationCompletes)
{
    connectToPeer();
    std::string received;
    m_connection->read(2, [&](const uint8_t* data, uint32_t size) { received = text(data, size); });
    // Drops the test's only reference; the pending read has to keep the object alive until its
    // callback has run.
    m_connection.reset();
    m_peer.write("ok");
    ASSERT_TRUE(pollNetworkUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, "ok");
}

TEST_F(ConnectionTest, ReportsLocalErrorsLikeSocketErrors)
{
    connectToPeer();
    m_connection->reportLocalError(boost::system::error_code(EMSGSIZE, boost::system::system_category()));
    // Checked without a poll: the error callback runs inside reportLocalError(), which also closes
    // the connection.
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors.front().value(), EMSGSIZE);
    EXPECT_FALSE(m_connection->isConnected());
    m_peer.run([](LoopbackPeer& peer) { peer.expectClosed(); });
    ASSERT_TRUE(pollNetworkUntil([this] { return m_peer.done(); }));
    m_peer.join();
}

TEST_F(ConnectionTest, GetIpWithoutIPv4PeerLogsAndAnswersZero)
{
    std::vector<std::string> logged;
    g_logger.setOnLog([&](Fw::LogLevel level, const std::string& message, int64_t) {
        if(level == Fw::LogError)
            logged.push_back(message);
    });
    ConnectionPtr closed(new Connection);
    EXPECT_EQ(closed->getIp(), 0u);
    // Log lines reach the subscriber through the dispatcher, so without this poll the list would
    // still be empty.
    g_dispatcher.poll();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front(), "ERROR: Getting remote ip");

    // An IPv6 peer on the loopback, where the system offers one.
    boost::asio::ip::tcp::acceptor acceptor(Connection::getService());
    boost::system::error_code error;
    acceptor.open(boost::asio::ip::tcp::v6(), error);
    if(!error)
        acceptor.bind({boost::asio::ip::address_v6::loopback(), 0}, error);
    // The unconnected case has been checked by now; only the IPv6 half is skipped.
    if(error)
        GTEST_SKIP() << "no IPv6 loopback here: " << error.message();
    acceptor.listen();
    boost::asio::ip::tcp::socket accepted(Connection::getService());
    // The acceptor shares the connection's network context, so the polling below serves both ends
    // and no peer thread is needed.
    acceptor.async_accept(accepted, [](const boost::system::error_code&) {});
    ConnectionPtr client(new Connection);
    client->connect("::1", acceptor.local_endpoint().port(), [] {});
    ASSERT_TRUE(pollNetworkUntil([&] { return client->isConnected(); }));
    // An IPv6 address does not fit the 32-bit result, so the answer is 0 with a second log line
    // although the connection is up.
    EXPECT_EQ(client->getIp(), 0u);
    g_dispatcher.poll();
    EXPECT_EQ(logged.size(), 2u);
    client->close();
}

}
