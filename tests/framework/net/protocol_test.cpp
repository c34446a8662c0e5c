/*
 * Drives Protocol over real loopback sockets against small scripted servers and proxies. The
 * fixture holds a protocol whose Lua callbacks append what they receive to one list, and the tests
 * poll the network and dispatcher until that list is long enough, then compare it as a single
 * string, so order and extra entries count too. Frames are checked both against the test encoder
 * and against fixed bytes. Further tests cover errors, progressive reads, reconnecting, and
 * tunnels through a scripted proxy and a real tinyproxy process.
 */
#include "loopbackpeer.h"
#include "testframes.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logcapture.h>
#include <framework/lua/luainterface.h>
#include <framework/net/connection.h>
#include <framework/net/inputmessage.h>
#include <framework/net/outputmessage.h>
#include <framework/net/protocol.h>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawn so that the proxy process inherits this process's environment.
extern char** environ;

// A protocol whose compression a test can switch on, and whose handler can misread a frame. Named at
// namespace level so that its Lua class name is plain.
class TestProtocol : public Protocol {
public:
    // m_compression is inherited from Protocol.
    void setCompression(bool compression) { m_compression = compression; }
    void setOverreadInHandler(bool overread) { m_overread = overread; }

protected:
    void onRecv(const InputMessagePtr& message) override
    {
        // Reads four bytes before the normal handling. On a shorter body this throws, so
        // Protocol::onRecv and with it the Lua callback are not reached.
        if(m_overread)
            message->getU32();
        Protocol::onRecv(message);
    }

private:
    bool m_overread = false;
};

namespace {

using namespace std::chrono_literals;
using TestProtocolPtr = stdext::shared_object_ptr<TestProtocol>;

// A real Lua state whose callbacks note what reaches them in one list, and a protocol held by Lua as
// "protocol". A frame's handler notes its body and asks for the next frame, as a game module would.
class ProtocolTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_lua.init();
        // The classes have to be known to Lua before the protocol is pushed, with the base
        // registered ahead of the class derived from it.
        g_lua.registerClass<Protocol>();
        g_lua.registerClass<TestProtocol, Protocol>();
        g_lua.registerClass<InputMessage>();
        g_lua.bindClassMemberFunction<Protocol>("recv", &Protocol::recv);
        g_lua.bindClassMemberFunction<Protocol>("isConnected", &Protocol::isConnected);
        g_lua.bindClassMemberFunction<InputMessage>("getUnreadSize", &InputMessage::getUnreadSize);
        g_lua.bindClassMemberFunction<InputMessage>("getString_v2", &InputMessage::getString_v2);
        push_luavalue(m_protocol);
        g_lua.setGlobal("protocol");
        // Reading does not continue by itself: onConnect asks for the first frame and onRecv for
        // each one after it. The events table is global because events() and waitForEvents() read
        // it from other chunks, while note is needed only here.
        run(R"(
            events = {}
            local function note(text) events[#events + 1] = text end
            function protocol.onConnect(self) note('connect'); self:recv() end
            function protocol.onRecv(self, message)
                note('recv:' .. message:getString_v2(message:getUnreadSize()))
                self:recv()
            end
            function protocol.onError(self, message, code) note('error:' .. code .. ':' .. message) end
            function protocol.onProxyError(self, code, message)
                note('proxy error:' .. code .. ':' .. message .. ':' .. tostring(self:isConnected()))
            end
            function protocol.onPieceProgress(self, received, total) note('progress:' .. received .. '/' .. total) end)");
    }

    // The protocol is disconnected and the pending work polled while the Lua state still exists,
    // since callbacks may run in it. The fixture's reference is dropped before the state ends as
    // well.
    void TearDown() override
    {
        m_protocol->disconnect();
        // The predicate is true at its first call, so no particular event is waited for.
        pollNetworkUntil([] {
            g_dispatcher.poll();
            return true;
        });
        Connection::poll();
        g_dispatcher.poll();
        m_protocol = nullptr;
        g_lua.terminate();
        // Undoes the shortened timing of the error tests, which would otherwise stay in force for
        // later tests.
        Connection::resetTiming();
    }

    void run(const std::string& code)
    {
        // A failing chunk leaves its error text on the Lua stack, and popString takes it off only
        // in that case. ASSERT returns from run alone; the calling test goes on.
        ASSERT_EQ(luaL_dostring(g_lua.getLuaState(), code.c_str()), 0) << g_lua.popString();
    }

    std::string events()
    {
        // The chunk's return value stays on the Lua stack until it is popped below.
        run("return table.concat(events, '|')");
        return g_lua.popString();
    }

    // Polls the network and the dispatcher until the Lua callbacks have noted this much.
    std::string waitForEvents(int count)
    {
        pollNetworkUntil([&] {
            g_dispatcher.poll();
            run("return #events");
            // The count is a minimum, so more events may have arrived by then. Popping in every
            // round keeps the Lua stack from growing.
            return g_lua.popInteger() >= count;
        });
        return events();
    }

    void send(const std::string& body)
    {
        OutputMessagePtr message(new OutputMessage);
        message->addJustString(body);
        m_protocol->send(message);
        // Sending leaves the message empty, so its contents are no longer there for the caller.
        EXPECT_EQ(message->getMessageSize(), 0u);
    }

    void apply(const FrameLayout& layout)
    {
        // False flags leave checksum and encryption as they are, as nothing here switches them
        // off; only big packets are set either way. Each test has a fresh fixture and so starts
        // with its own protocol.
        if(layout.checksum)
            m_protocol->enableChecksum();
        if(layout.xtea) {
            m_protocol->enableXteaEncryption();
            m_protocol->setXteaKey(TestKey[0], TestKey[1], TestKey[2], TestKey[3]);
        }
        m_protocol->setBigPackets(layout.bigPackets);
    }

    // Client sends "ping", the server answers with two frames in one write; both reach Lua in order.
    void converse(LoopbackPeer& server, const FrameLayout& layout, bool compressed)
    {
        std::string received;
        server.run([&](LoopbackPeer& peer) {
            peer.accept();
            // Waiting for the whole ping means the answers start only after the client has sent.
            // The frame length comes from the same encoder that supplies the expected bytes.
            received = peer.readExactly(makeFrame(layout, "ping").size());
            TestDeflater deflater;
            std::string frames;
            // A compressed body goes out with a zero checksum field. Both payloads come from the
            // one deflater, in the order in which they are sent.
            for(const std::string body : {"first frame", "second frame"})
                frames +=
                    compressed ? makeFrame(layout, deflater.next(body), ChecksumField::Zero) : makeFrame(layout, body);
            peer.write(frames);
        });
        ASSERT_EQ(waitForEvents(1), "connect");
        send("ping");
        EXPECT_EQ(waitForEvents(3), "connect|recv:first frame|recv:second frame");
        // received is written by the peer's callback, so the join has to come before the
        // comparison.
        server.join();
        EXPECT_EQ(received, makeFrame(layout, "ping"));
    }

    TestProtocolPtr m_protocol{new TestProtocol};
};

struct Conversation {
    FrameLayout layout;
    // Applies to the server's frames only. The client's ping is expected uncompressed in every
    // case.
    bool compressed;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the type.
// Without it, failure output would show the raw bytes of the struct.
void PrintTo(const Conversation& c, std::ostream* out)
{
    *out << layoutName(c.layout) << (c.compressed ? "Compressed" : "");
}

class ProtocolConversationTest : public ProtocolTest, public testing::WithParamInterface<Conversation> {};

TEST_P(ProtocolConversationTest, ExchangesFramesBothWays)
{
    apply(GetParam().layout);
    m_protocol->setCompression(GetParam().compressed);
    LoopbackPeer server;
    // By name: the first address of "localhost" may be one the server does not listen on.
    m_protocol->connect("localhost", server.port());
    converse(server, GetParam().layout, GetParam().compressed);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProtocolConversationTest,
                         testing::Values(Conversation{{false, false, false}, false},
                                         Conversation{{true, false, false}, false},
                                         Conversation{{true, true, false}, false},
                                         Conversation{{true, true, true}, true}),
                         [](const testing::TestParamInfo<Conversation>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique within the suite.
                             return layoutName(info.param.layout) + (info.param.compressed ? "Compressed" : "");
                         });

// Frames worked out from the layout alone by pinned_frames.py (beside this file), which shares no code with
// the client: a fault shared by the client's encoder and decoder cannot pass these.
const xtea::Key PinnedKey = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

std::string pinned(std::initializer_list<uint8_t> values)
{
    // The string is built from a range, so zero bytes inside a frame do not end it.
    return {values.begin(), values.end()};
}

TEST_F(ProtocolTest, SendsFramesOfFixedBytes)
{
    struct Case {
        FrameLayout layout;
        std::string body;
        std::string frame;
    };
    // 70 bytes counting up from 0. The outer size of their frame is 0x54 = 84: 4 bytes of checksum
    // field and 80 of ciphertext, ten blocks of 8.
    std::string counting(70, '\0');
    for(std::size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<char>(i);
    // Flags are only ever switched on, so the cases run in this order on one connection.
    // The bytes of each frame are laid out by hand, sixteen to a row.
    // clang-format off
    const Case cases[] = {
        {{false, false, false}, "hello", pinned({0x05, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F})},
        {{false, false, true}, "hello", pinned({0x05, 0x00, 0x00, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F})},
        {{true, false, false}, "hello", pinned({0x09, 0x00, 0x15, 0x02, 0x2C, 0x06, 0x68, 0x65, 0x6C, 0x6C, 0x6F})},
        // Inner size, body and one zero byte make one block.
        {{true, true, false},
         "hello",
         pinned({0x0C, 0x00, 0x5C, 0x04, 0x5D, 0x11, 0x30, 0x82, 0xBA, 0x35, 0xAF, 0xC7, 0x8D, 0xB7})},
        // Seven zero bytes of padding.
        {{true, true, true},
         "hello",
         pinned({0x14, 0x00, 0x00, 0x00, 0x48, 0x07, 0x5A, 0x31, 0x23, 0x91, 0x11, 0x17,
                 0x21, 0x78, 0x44, 0xC4, 0x6F, 0xFB, 0x5D, 0x5C, 0x33, 0xE8, 0xE3, 0xA9})},
        // Ten blocks without padding: more than the cipher's batch of blocks side by side.
        {{true, true, true},
         counting,
         pinned({0x54, 0x00, 0x00, 0x00, 0xC0, 0x28, 0xD1, 0x26, 0x88, 0x92, 0xF1, 0xFB, 0xFA, 0xC1, 0xAA, 0xCA,
                 0xCA, 0x8F, 0x58, 0xB5, 0xD3, 0xCE, 0x00, 0x7B, 0xF5, 0x24, 0x20, 0x80, 0xD4, 0x99, 0xDF, 0x85,
                 0xB9, 0x39, 0xF9, 0xD1, 0xEA, 0xC9, 0x6B, 0xB4, 0x82, 0xAD, 0x19, 0xDE, 0x38, 0x0E, 0x95, 0x7D,
                 0x05, 0x59, 0x67, 0x20, 0x8F, 0xD4, 0x76, 0x02, 0xC4, 0x07, 0x2C, 0x59, 0x0F, 0x6F, 0xB5, 0x1A,
                 0xC2, 0x92, 0xF9, 0xB4, 0x75, 0x21, 0x6B, 0xBC, 0x6B, 0x78, 0x4E, 0x2B, 0x89, 0x9D, 0x70, 0x5B,
                 0x20, 0x04, 0x69, 0x70, 0x41, 0xB2, 0x8E, 0x8C})},
    };
    // clang-format on
    std::size_t total = 0;
    // The peer reads all frames as one run of 7 + 9 + 11 + 14 + 24 + 88 = 153 bytes, which the
    // loop at the end cuts up again by their expected lengths.
    for(const Case& c : cases)
        total += c.frame.size();
    std::string received;
    std::atomic<bool> done{false};
    LoopbackPeer server;
    server.run([&](LoopbackPeer& peer) {
        peer.accept();
        received = peer.readExactly(total);
        done = true;
    });
    m_protocol->connect("127.0.0.1", server.port());
    ASSERT_EQ(waitForEvents(1), "connect");
    // The key can be set early, since it has no effect on the frames until a case enables
    // encryption.
    m_protocol->setXteaKey(PinnedKey[0], PinnedKey[1], PinnedKey[2], PinnedKey[3]);
    for(const Case& c : cases) {
        if(c.layout.checksum)
            m_protocol->enableChecksum();
        if(c.layout.xtea)
            m_protocol->enableXteaEncryption();
        // Unlike the other two flags this one goes both ways over the cases: off, on, off, off,
        // on, on.
        m_protocol->setBigPackets(c.layout.bigPackets);
        send(c.body);
    }
    // Polling has to go on until the peer has every byte. Joining at once would stop the polling
    // while frames may still be on their way.
    pollNetworkUntil([&] { return done.load(); });
    server.join();
    std::size_t offset = 0;
    for(const Case& c : cases) {
        EXPECT_EQ(received.substr(offset, c.frame.size()), c.frame) << layoutName(c.layout) << " " << c.body.size();
        offset += c.frame.size();
    }
}

TEST_F(ProtocolTest, ReceivesACompressedFrameOfFixedBytes)
{
    // Checksum field 0, then under XTEA the inner size and the raw-deflate payload up to its sync flush,
    // without the flush's 00 00 FF FF.
    // clang-format off
    const std::string frame =
        pinned({0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x17, 0x11, 0x38, 0x31, 0xB8, 0x18, 0xB4, 0x07, 0x6C,
                0x6D, 0xB9, 0xD6, 0x0F, 0x97, 0xBD, 0x23, 0x7C, 0x62, 0x8B, 0x9B, 0xA9, 0xE2, 0x62, 0xA6, 0xA6,
                0xB6, 0x68, 0x57, 0xB8, 0x21, 0xF3});
    // clang-format on
    m_protocol->enableChecksum();
    // The outer size 0x24 is 36: 4 bytes of checksum field and 32 of ciphertext, four blocks of 8.
    m_protocol->enableXteaEncryption();
    m_protocol->setXteaKey(PinnedKey[0], PinnedKey[1], PinnedKey[2], PinnedKey[3]);
    m_protocol->setCompression(true);
    LoopbackPeer server;
    server.run([&](LoopbackPeer& peer) {
        peer.accept();
        peer.write(frame);
    });
    m_protocol->connect("127.0.0.1", server.port());
    EXPECT_EQ(waitForEvents(2), "connect|recv:compressed frame, compressed frame, compressed frame!");
    server.join();
}

struct ErrorCase {
    const char* name;
    // Written as soon as the connection is accepted; empty for a server that says nothing.
    std::string serverSends;
    bool serverCloses;
    bool overreadInHandler;
    boost::system::error_code error;
    // Null when the case does not look for a log line.
    const char* logLine;
};

void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProtocolErrorTest : public ProtocolTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ProtocolErrorTest, ReachesLuaWithItsTextAndDisconnects)
{
    const ErrorCase& c = GetParam();
    // Created before the connection, so that it is in place when the error is logged.
    LogCapture log;
    // Lets the silent server's case reach its timeout quickly. TearDown restores the usual timing.
    Connection::setTimingForTests(300ms, 1ms);
    apply({true, false, false});
    m_protocol->setCompression(true);
    m_protocol->setOverreadInHandler(c.overreadInHandler);
    LoopbackPeer server;
    server.run([&](LoopbackPeer& peer) {
        peer.accept();
        peer.write(c.serverSends);
        // A peer that does not close waits for the client to do so. The connection then stays open
        // on the server's side, so the error must come from the client's own checks and not from
        // an end of stream.
        if(c.serverCloses)
            peer.closeConnection();
        else
            peer.readUntilClosed();
    });
    m_protocol->connect("127.0.0.1", server.port());
    // Exactly two entries are expected, so a broken frame must not also show up as received. In
    // the handler's case the read fails before Lua is called, and no "recv:ab" appears.
    EXPECT_EQ(waitForEvents(2), "connect|error:" + std::to_string(c.error.value()) + ":" + c.error.message());
    EXPECT_FALSE(m_protocol->isConnected());
    server.join();
    if(c.logLine) {
        const auto& lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(c.logLine) != std::string::npos; }));
    }
}

std::vector<ErrorCase> errorCases()
{
    using boost::system::system_category;
    // Has to match the layout the test applies to the protocol, or the frames would fail for
    // another reason than the one named. The corrupt payload starts with a reserved deflate block
    // type, and "ab" has two bytes where the handler reads four.
    const FrameLayout layout{true, false, false};
    return {
        {"SilentServer", "", false, false, {ETIMEDOUT, system_category()}, nullptr},
        {"ServerCloses", "", true, false, boost::asio::error::make_error_code(boost::asio::error::eof), nullptr},
        {"OuterSizeZero",
         std::string(2, '\0'),
         false,
         false,
         {EMSGSIZE, system_category()},
         "internalRecvHeader: invalid remainingSize 0, reporting error"},
        {"CorruptCompressedFrame",
         makeFrame(layout, "\xFF\xFF\xFF\xFF", ChecksumField::Zero),
         false,
         false,
         {EFAULT, system_category()},
         "internalRecvData exception: failed to decompress message, reporting error"},
        {"HandlerReadsPastTheEnd",
         makeFrame(layout, "ab"),
         false,
         true,
         {EFAULT, system_category()},
         "internalRecvData exception: InputMessage eof reached, reporting error"},
    };
}

INSTANTIATE_TEST_SUITE_P(Errors, ProtocolErrorTest, testing::ValuesIn(errorCases()),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(ProtocolTest, ProgressiveReadReportsEachPiece)
{
    m_protocol->setProgressiveReads(true);
    const std::string body(100, 'p');
    // Holds back the last 60 bytes until Lua has noted the first 40. Without it both pieces could
    // arrive in one read, and the 40/100 step would not be seen.
    std::atomic<bool> secondPiece{false};
    LoopbackPeer server;
    server.run([&](LoopbackPeer& peer) {
        peer.accept();
        peer.write(littleEndian(100, 2) + body.substr(0, 40));
        while(!secondPiece)
            std::this_thread::sleep_for(1ms);
        peer.write(body.substr(40));
    });
    m_protocol->connect("127.0.0.1", server.port());
    EXPECT_EQ(waitForEvents(2), "connect|progress:40/100");
    secondPiece = true;
    // The final progress entry comes before the frame itself, which is still delivered once and
    // whole.
    EXPECT_EQ(waitForEvents(4), "connect|progress:40/100|progress:100/100|recv:" + body);
    server.join();
}

TEST_F(ProtocolTest, ConnectDropsThePreviousConnection)
{
    LoopbackPeer first;
    first.run([](LoopbackPeer& peer) {
        peer.accept();
        // This peer finishes only when the second connect has closed the first connection.
        peer.expectClosed();
    });
    m_protocol->connect("127.0.0.1", first.port());
    ASSERT_EQ(waitForEvents(1), "connect");

    LoopbackPeer second;
    second.run([](LoopbackPeer& peer) {
        peer.accept();
        // An empty layout has every flag off, which matches a protocol nothing was applied to.
        peer.write(makeFrame({}, "from the second server"));
    });
    m_protocol->connect("127.0.0.1", second.port());
    // No error entry stands between the two connects: dropping the old connection on purpose is
    // not reported to Lua.
    EXPECT_EQ(waitForEvents(3), "connect|connect|recv:from the second server");
    first.join();
    second.join();
}

// The proxy's side of the tunnel request, up to its blank line.
std::string readRequest(LoopbackPeer& peer)
{
    std::string request;
    // Searching the whole text each time also finds an end mark split between two reads. Any bytes
    // after it stay in the result, so the caller's comparison would show them.
    while(request.find("\r\n\r\n") == std::string::npos)
        request += peer.readSome();
    return request;
}

TEST_F(ProtocolTest, ProxyTunnelHandsOnTheBytesAfterItsReply)
{
    std::string request;
    LoopbackPeer proxy;
    proxy.run([&](LoopbackPeer& peer) {
        peer.accept();
        request = readRequest(peer);
        // The server speaks first, and its frame arrives with the proxy's reply.
        peer.write("HTTP/1.1 200 Connection established\r\n\r\n" + makeFrame({}, "welcome"));
    });
    // The name "srv" needs no address here: the client connects to the proxy's port and only
    // passes the name on in its request.
    m_protocol->connect("srv", 1234, true, "127.0.0.1", proxy.port());
    // Connect is noted once, for the open tunnel, and the frame behind the reply's blank line is
    // not lost with the reply.
    EXPECT_EQ(waitForEvents(2), "connect|recv:welcome");
    proxy.join();
    // The credentials line goes out also without user and password: the encoding of a lone colon.
    EXPECT_EQ(request, "CONNECT srv:1234 HTTP/1.1\r\nHost: srv:1234\r\nProxy-Authorization: Basic Og==\r\n"
                       "Proxy-Connection: close\r\n\r\n");
}

TEST_F(ProtocolTest, ProxyRefusalReachesLuaAfterTheDisconnect)
{
    LoopbackPeer proxy;
    proxy.run([&](LoopbackPeer& peer) {
        peer.accept();
        readRequest(peer);
        // The reply is split before its blank line, so the client may get it in two parts.
        peer.write("HTTP/1.1 407 Proxy Authentication Required\r\n");
        peer.write("\r\n");
        peer.expectClosed();
    });
    m_protocol->connect("srv", 1234, true, "127.0.0.1", proxy.port(), "user", "secret");
    // The trailing false is isConnected() asked inside the callback, so the connection is already
    // down when Lua hears of the refusal. Neither a connect nor a general error is noted before
    // it.
    EXPECT_EQ(waitForEvents(1), "proxy error:407:Proxy Authentication Required:false");
    proxy.join();
}

// A tinyproxy of its own on a free loopback port, allowed to tunnel to one port only.
class Tinyproxy {
public:
    explicit Tinyproxy(uint16_t targetPort)
    {
        // Process id and target port keep the directories of test runs going on at the same time
        // apart.
        m_dir = std::filesystem::temp_directory_path() /
                ("korin-tinyproxy-" + std::to_string(::getpid()) + "-" + std::to_string(targetPort));
        std::filesystem::create_directories(m_dir);
        m_port = freePort();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the process starts and reads it.
        std::ofstream(m_dir / "tinyproxy.conf") << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\n"
                                                << "Allow 127.0.0.1\nConnectPort " << targetPort << "\nMaxClients 4\n";
        // argv points into this string, so it has to live until the spawn is done.
        const std::string config = (m_dir / "tinyproxy.conf").string();
        const std::string output = (m_dir / "output.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output has to be opened first, because the next action copies it to standard
        // error; the other way round, errors would go to the old output.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // With -d tinyproxy stays in the foreground, so m_pid remains the process that has to be
        // stopped.
        const char* argv[] = {"/usr/bin/tinyproxy", "-d", "-c", config.c_str(), nullptr};
        // posix_spawn returns an error number and may leave the pid unset on failure, hence the
        // explicit -1.
        if(posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        m_ready = m_pid > 0 && waitUntilListening();
    }

    ~Tinyproxy()
    {
        // The check matters, because kill with -1 would signal every process this user may signal.
        // Waiting reaps the child and ensures it has ended before its directory is removed.
        if(m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        // The overload with an error code reports failures without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    bool ready() const { return m_ready; }
    uint16_t port() const { return m_port; }

private:
    static uint16_t freePort()
    {
        LoopbackPeer probe;
        // The port is read while the probe exists. The probe is gone on return, before tinyproxy
        // is told to listen there.
        return probe.port();
    }

    bool waitUntilListening()
    {
        // 100 attempts with a pause of 50 ms each give the proxy about five seconds.
        for(int attempt = 0; attempt < 100; ++attempt) {
            // Each attempt takes a new socket, since the state of one whose connect failed is not
            // specified.
            const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_port);
            const bool up = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            ::close(socket);
            if(up)
                return true;
            // Does not block, and returns the pid only if the child has already exited. That also
            // reaps it, so m_pid is cleared to keep the destructor from signalling a number that
            // may belong to another process by then.
            if(::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        // The child is still running here, and m_pid is kept so that the destructor stops it.
        return false;
    }

    std::filesystem::path m_dir;
    uint16_t m_port = 0;
    // Above zero only while there is a child to stop and reap.
    pid_t m_pid = -1;
    bool m_ready = false;
};

TEST_F(ProtocolTest, ConversesThroughTinyproxy)
{
    if(!std::filesystem::exists("/usr/bin/tinyproxy"))
        GTEST_SKIP() << "tinyproxy is not installed at /usr/bin/tinyproxy";
    // Comes first because the proxy's configuration needs the server's port as the one it may
    // tunnel to.
    LoopbackPeer server;
    Tinyproxy tinyproxy(server.port());
    if(!tinyproxy.ready())
        GTEST_SKIP() << "tinyproxy did not start listening on 127.0.0.1:" << tinyproxy.port();
    const FrameLayout layout{true, true, false};
    apply(layout);
    m_protocol->connect("127.0.0.1", server.port(), true, "127.0.0.1", tinyproxy.port());
    // The same exchange as without a proxy, so the tunnel must pass the frames on unchanged in
    // both directions.
    converse(server, layout, false);
}

}
