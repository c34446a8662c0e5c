/*
 * Drives a listening Server and the Connections it accepts over loopback sockets, from Lua and C++
 * together. The fixture binds both classes to Lua, and listen() opens a server on a free port and
 * gives it an onAccept that appends to a Lua table. A test asks for accepts from Lua, connects
 * clients from C++, then polls the network until the table has the wanted length. Results of
 * network calls arrive during that polling, so a test waits before it checks them.
 */
#include "loopbackpeer.h"
#include "netluatest.h"

#include <framework/net/server.h>

#include <cerrno>

namespace {

using namespace std::chrono_literals;

// A port that was free a moment ago.
uint16_t freePort()
{
    // The probe is destroyed on return and gives its port up. A LoopbackPeer that stays alive
    // keeps the port busy, as BusyPortIsRefusedWithTheFailedStep shows.
    LoopbackPeer probe;
    return probe.port();
}

// A listener driven from Lua, whose onAccept records each call in the Lua table "accepts".
class ServerTest : public NetLuaTest {
protected:
    void SetUp() override
    {
        NetLuaTest::SetUp();
        g_lua.registerClass<Server>();
        g_lua.bindClassMemberFunction<Server>("close", &Server::close);
        g_lua.bindClassMemberFunction<Server>("isOpen", &Server::isOpen);
        g_lua.bindClassMemberFunction<Server>("acceptNext", &Server::acceptNext);
        g_lua.registerClass<Connection>();
        g_lua.bindClassMemberFunction<Connection>("getIp", &Connection::getIp);
    }

    void TearDown() override
    {
        // A test may have closed the server itself, and a second close is an error, so only an
        // open one is closed here.
        if(m_server && m_server->isOpen())
            m_server->close();
        m_server = nullptr;
        NetLuaTest::TearDown();
    }

    void listen()
    {
        m_port = freePort();
        m_server = Server::create(m_port);
        // A failed ASSERT here returns from listen() alone; the calling test goes on.
        ASSERT_TRUE(m_server);
        // The script below assigns server.onAccept, so the global must exist before it runs.
        setGlobalObject("server", m_server);
        run(R"(
            accepts = {}
            server.onAccept = function(self, connection, message, code)
                table.insert(accepts, {server = self, connection = connection, message = message, code = code})
            end)");
    }

    bool waitForAccepts(int count)
    {
        // The count must match exactly, and as text, since evalString() returns a string. A table
        // that has already grown past count never satisfies the wait.
        return pollNetworkUntil([&] { return evalString("#accepts") == std::to_string(count); });
    }

    ConnectionPtr acceptedConnection(int index)
    {
        lua_State* L = g_lua.getLuaState();
        // The chunk leaves the connection on top of the Lua stack, where -1 finds it; clearing the
        // stack afterwards keeps calls from piling values up. The index counts from 1, as Lua
        // tables do.
        luaL_dostring(L, ("return accepts[" + std::to_string(index) + "].connection").c_str());
        ConnectionPtr connection = g_lua.castValue<ConnectionPtr>(-1);
        lua_settop(L, 0);
        return connection;
    }

    ConnectionPtr connectClient()
    {
        ConnectionPtr client(new Connection);
        // Needs listen() first, which sets m_port. The callback is empty because tests poll
        // isConnected() instead.
        client->connect("127.0.0.1", m_port, [] {});
        return client;
    }

    uint16_t m_port = 0;
    ServerPtr m_server;
};

TEST_F(ServerTest, AcceptsWaitingClientsOnePerAcceptNext)
{
    listen();
    // Both clients wait in the backlog: nothing is accepted before Lua asks.
    ConnectionPtr first = connectClient();
    ConnectionPtr second = connectClient();
    // The system completes TCP handshakes for a listening socket by itself, so both clients can be
    // connected while accepts is still empty.
    ASSERT_TRUE(pollNetworkUntil([&] { return first->isConnected() && second->isConnected(); }));
    EXPECT_EQ(evalString("#accepts"), "0");

    run("server:acceptNext()");
    ASSERT_TRUE(waitForAccepts(1));
    run("server:acceptNext()");
    ASSERT_TRUE(waitForAccepts(2));
    EXPECT_EQ(evalString("accepts[1].server == server and accepts[1].code == 0 and accepts[2].code == 0"), "true");
    EXPECT_EQ(evalString("accepts[1].connection:getIp()"), std::to_string(0x0100007F));
    EXPECT_EQ(evalString("accepts[1].connection ~= accepts[2].connection"), "true");
    first->close();
    second->close();
}

TEST_F(ServerTest, AcceptedConnectionCarriesBytesBothWays)
{
    listen();
    run("server:acceptNext()");
    ConnectionPtr client = connectClient();
    ASSERT_TRUE(waitForAccepts(1));
    ConnectionPtr accepted = acceptedConnection(1);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->isConnected());
    EXPECT_FALSE(accepted->isConnecting());
    // The server side can see the connection before the client has noticed it, so the client gets
    // its own wait before it is used.
    ASSERT_TRUE(pollNetworkUntil([&] { return client->isConnected(); }));

    std::string atServer;
    std::string atClient;
    // Both callbacks write to locals by reference; the poll below waits for both strings to fill
    // before they are checked. Each read asks for 4 bytes, the exact length of the message sent to
    // it.
    accepted->read(
        4, [&](const uint8_t* data, uint32_t size) { atServer.assign(reinterpret_cast<const char*>(data), size); });
    client->read(
        4, [&](const uint8_t* data, uint32_t size) { atClient.assign(reinterpret_cast<const char*>(data), size); });
    client->write(reinterpret_cast<const uint8_t*>("ping"), 4);
    accepted->write(reinterpret_cast<const uint8_t*>("pong"), 4);
    ASSERT_TRUE(pollNetworkUntil([&] { return !atServer.empty() && !atClient.empty(); }));
    EXPECT_EQ(atServer, "ping");
    EXPECT_EQ(atClient, "pong");
    client->close();
    accepted->close();
}

TEST_F(ServerTest, RefusesPortsOutsideTheValidRange)
{
    // 0 and 65536 lie just outside the range 1 to 65535. Cut to 16 bits, 70000 would become the
    // usable port 4464, so the check has to see the full int.
    for(int port : {0, -1, 65536, 70000}) {
        EXPECT_FALSE(Server::create(port)) << port;
        EXPECT_EQ(loggedErrors(),
                  std::vector<std::string>{"ERROR: Failed to initialize server: invalid port " + std::to_string(port)});
    }
}

TEST_F(ServerTest, BusyPortIsRefusedWithTheFailedStep)
{
    LoopbackPeer holder;
    EXPECT_FALSE(Server::create(holder.port()));
    std::vector<std::string> errors = loggedErrors();
    ASSERT_EQ(errors.size(), 1u);
    // rfind() from position 0 can match only at the start, so this tests a prefix and leaves the
    // text after "bind" open.
    EXPECT_EQ(errors.front().rfind("ERROR: Failed to initialize server: bind", 0), 0u) << errors.front();
}

TEST_F(ServerTest, CloseCancelsPendingAcceptsAndRefusesMore)
{
    listen();
    // All three calls run in one script with no poll between them, so both accepts are still
    // pending when the server closes.
    run("server:acceptNext() server:acceptNext() server:close()");
    EXPECT_EQ(evalString("server:isOpen()"), "false");
    ASSERT_TRUE(waitForAccepts(2));
    EXPECT_EQ(evalString("accepts[1].code"), std::to_string(ECANCELED));
    EXPECT_EQ(evalString("accepts[2].code"), std::to_string(ECANCELED));
    // A cancelled accept still hands Lua a connection object, one without a peer, whose address is
    // 0.
    EXPECT_EQ(evalString("accepts[1].connection:getIp()"), "0");
    loggedErrors();

    // Closing twice is a Lua error; an accept after close fails at the next poll.
    EXPECT_EQ(evalString("pcall(server.close, server)"), "false");
    run("server:acceptNext()");
    ASSERT_TRUE(waitForAccepts(3));
    EXPECT_EQ(evalString("accepts[3].code"), std::to_string(EBADF));
}

}
