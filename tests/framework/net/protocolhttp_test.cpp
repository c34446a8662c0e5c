/*
 * Runs ProtocolHttp against real TCP connections on the loopback interface, with Lua code driving
 * the client and recording its callbacks. A LoopbackPeer plays the server: steps passed to its run
 * proceed beside the test, which meanwhile polls the network until the expected state is reached.
 * The callbacks write to the Lua table "events", and the tests read it back as text through
 * evalString. Steps given to a peer are joined before the test uses that peer directly.
 */
#include "loopbackpeer.h"
#include "netluatest.h"

#include <framework/net/protocolhttp.h>

#include <cerrno>

namespace {

using namespace std::chrono_literals;

// A client driven from Lua whose callbacks append to the Lua table "events": "connect", "recv:<data>" or
// "error:<code>:<message>".
class ProtocolHttpTest : public NetLuaTest {
protected:
    void SetUp() override
    {
        // The base class goes first; the methods are then bound before any script calls them on
        // the client.
        NetLuaTest::SetUp();
        g_lua.registerClass<ProtocolHttp>();
        g_lua.bindClassMemberFunction<ProtocolHttp>("connect", &ProtocolHttp::connect);
        g_lua.bindClassMemberFunction<ProtocolHttp>("disconnect", &ProtocolHttp::disconnect);
        g_lua.bindClassMemberFunction<ProtocolHttp>("send", &ProtocolHttp::send);
        g_lua.bindClassMemberFunction<ProtocolHttp>("recv", &ProtocolHttp::recv);
        m_client = ProtocolHttpPtr(new ProtocolHttp);
        setGlobalObject("client", m_client);
        // onError receives the message before the code, but the event text puts the code first.
        // received joins the data of all recv events, since TCP may deliver one write in several
        // pieces.
        run(R"(
            events = {}
            client.onConnect = function(self) table.insert(events, 'connect') end
            client.onRecv = function(self, data) table.insert(events, 'recv:' .. data) end
            client.onError = function(self, message, code)
                table.insert(events, 'error:' .. code .. ':' .. message)
            end
            function eventList() return table.concat(events, '|') end
            function received()
                local parts = {}
                for _, event in ipairs(events) do
                    if event:sub(1, 5) == 'recv:' then table.insert(parts, event:sub(6)) end
                end
                return table.concat(parts)
            end)");
    }

    void TearDown() override
    {
        // A test may have dropped the client already. Otherwise it is disconnected before the base
        // class is torn down, so no connection outlives the Lua setup its callbacks use.
        if(m_client)
            m_client->disconnect();
        m_client = nullptr;
        NetLuaTest::TearDown();
    }

    // Only starts the attempt; the outcome arrives as an event while the network is polled.
    void connectTo(const LoopbackPeer& peer)
    {
        run("client:connect('127.0.0.1', " + std::to_string(peer.port()) + ")");
    }

    // Connects and waits until the peer has accepted and Lua has seen onConnect.
    void connectToPeer(LoopbackPeer& peer)
    {
        // The accept runs beside the polling below, which the client needs to make progress.
        // Joining afterwards leaves the peer free for direct calls or another run.
        peer.run([](LoopbackPeer& p) { p.accept(); });
        connectTo(peer);
        ASSERT_TRUE(pollNetworkUntil([&] { return peer.done() && evalString("events[1]") == "connect"; }));
        peer.join();
    }

    // Compares for equality, so count is the total since the table was last emptied, with the
    // connect event included.
    bool waitForEvents(size_t count)
    {
        return pollNetworkUntil([&] { return evalString("#events") == std::to_string(count); });
    }

    LoopbackPeer m_peer;
    // A second reference beside the Lua global "client"; both must go before the test has let go
    // of the client.
    ProtocolHttpPtr m_client;
};

TEST_F(ProtocolHttpTest, SendsBytesUnchangedAndKeepsReadingByItself)
{
    connectToPeer(m_peer);
    const std::string request("GET / HTTP/1.0\r\nX: \0\xff\r\n\r\n", 24);
    // Holds back the second write until Lua has the first, so the rest can only arrive if the
    // client goes on reading by itself. It is atomic because two threads use it.
    std::atomic<bool> firstSeen = false;
    m_peer.run([&](LoopbackPeer& peer) {
        EXPECT_EQ(peer.readExactly(request.size()), request);
        peer.write("HTTP/1.0 200 OK\r\n");
        while(!firstSeen)
            std::this_thread::sleep_for(1ms);
        peer.write(std::string("body\0end", 8));
    });
    // Lua passes the string with its zero byte; recv while reading continues changes nothing.
    g_lua.pushString(request);
    g_lua.setGlobal("request");
    run("client:send(request) client:recv() client:recv()");
    ASSERT_TRUE(pollNetworkUntil([&] { return evalString("received()") == "HTTP/1.0 200 OK\r\n"; }));
    firstSeen = true;
    const std::string all = std::string("HTTP/1.0 200 OK\r\nbody\0end", 25);
    ASSERT_TRUE(pollNetworkUntil([&] { return evalString("received()") == all; }));
    m_peer.join();
    EXPECT_EQ(evalString("events[1]"), "connect");
}

TEST_F(ProtocolHttpTest, RemoteCloseReachesOnErrorAndEndsTheConnection)
{
    connectToPeer(m_peer);
    // The data is written before the close, so it must be reported before the error.
    m_peer.write("bye");
    m_peer.closeConnection();
    ASSERT_TRUE(pollNetworkUntil([&] { return evalString("events[#events]:sub(1, 6)") == "error:"; }));
    const boost::system::error_code eof = boost::asio::error::eof;
    EXPECT_EQ(evalString("eventList()"), "connect|recv:bye|error:" + std::to_string(eof.value()) + ":" + eof.message());

    // Without a connection, send, recv and disconnect do nothing and report nothing.
    run("client:send('ignored') client:recv() client:disconnect()");
    // The condition is never true, so this polls for the full 50 ms and gives an unwanted callback
    // time to arrive. The count then stays at connect, recv and error.
    pollNetworkUntil([] { return false; }, 50ms);
    EXPECT_EQ(evalString("#events"), "3");
}

TEST_F(ProtocolHttpTest, SilentPeerTimesOut)
{
    // Set before the connection is made. The peer accepts but writes nothing, so the second event
    // can only be the error.
    Connection::setTimingForTests(200ms, 10ms);
    connectToPeer(m_peer);
    ASSERT_TRUE(waitForEvents(2));
    const boost::system::error_code timedOut = boost::asio::error::timed_out;
    // The number must be the system's errno value; the text is taken from the library because it
    // varies by platform.
    EXPECT_EQ(evalString("events[2]"), "error:" + std::to_string(ETIMEDOUT) + ":" + timedOut.message());
}

TEST_F(ProtocolHttpTest, RefusedConnectReachesOnError)
{
    // The port number is still known but nobody listens on it, so the error is the first event and
    // no connect precedes it.
    m_peer.closeListener();
    connectTo(m_peer);
    ASSERT_TRUE(waitForEvents(1));
    const boost::system::error_code refused = boost::asio::error::connection_refused;
    EXPECT_EQ(evalString("events[1]"), "error:" + std::to_string(ECONNREFUSED) + ":" + refused.message());
}

TEST_F(ProtocolHttpTest, DisconnectWhileConnectingReportsNothing)
{
    connectTo(m_peer);
    // Nothing is polled between connect and disconnect, so the client has not yet reported an
    // outcome. The polling below would bring out a late one.
    run("client:disconnect()");
    pollNetworkUntil([] { return false; }, 100ms);
    EXPECT_EQ(evalString("#events"), "0");
}

TEST_F(ProtocolHttpTest, ConnectAgainClosesThePreviousConnectionSilently)
{
    connectToPeer(m_peer);
    LoopbackPeer second;
    second.run([](LoopbackPeer& peer) {
        peer.accept();
        peer.write("second");
    });
    // Clears the first connect event, so an error or data from the old connection would stand out
    // in the final list.
    run("events = {}");
    connectTo(second);
    // The first peer sees its connection end; nothing of it reaches the client.
    m_peer.run([](LoopbackPeer& peer) { peer.expectClosed(); });
    ASSERT_TRUE(pollNetworkUntil([&] { return m_peer.done() && evalString("received()") == "second"; }));
    m_peer.join();
    second.join();
    EXPECT_EQ(evalString("eventList()"), "connect|recv:second");
}

TEST_F(ProtocolHttpTest, ClientDroppedEverywhereKeepsWorkingWhileConnected)
{
    connectToPeer(m_peer);
    // The forced collection releases Lua's reference at once, not at some later cycle. After the
    // next line, only what belongs to the open connection can keep the client and its callbacks
    // alive.
    run("client = nil; collectgarbage()");
    m_client = nullptr;
    m_peer.write("still here");
    ASSERT_TRUE(pollNetworkUntil([&] { return evalString("received()") == "still here"; }));
    m_peer.closeConnection();
    // Connect, recv and then the error from the peer's close, which must still reach Lua.
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(evalString("events[3]:sub(1, 6)"), "error:");
}

}
