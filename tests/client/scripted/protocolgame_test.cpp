/*
 * Feeds hand-made frames into a game protocol and watches the map, the Lua calls, the log and the
 * recorded outgoing bodies. parseMessage handles a body at once, while onRecv spends the first
 * frame on a size check and queues later ones until the parse queue is drained. Time comes from a
 * clock the tests set in microseconds, so ping and throttle figures are exact. The last tests push
 * plain tasks into the queues to see how many a drain runs, and in which order.
 */
#include "client/harness/gamesessiontest.h"

#include <client/protocol/protocolgame.h>
#include <client/session/protocoldrain.h>
#include <client/world/creature.h>

#include <framework/net/inputmessage.h>
#include <framework/net/outputmessage.h>

#include <stdexcept>

namespace {

// A protocol that records the bodies it is asked to send, and lets the tests feed frames in.
class RecordingProtocol : public ProtocolGame {
public:
    using ProtocolGame::onRecv;

    // The body is recorded before the injected throw, so failed sends are in the list too. A call
    // qualified as ProtocolGame::send goes past this override and records nothing.
    void send(const OutputMessagePtr& message) override
    {
        sent.push_back(message->getBuffer());
        if(throwOnSend)
            throw std::runtime_error("injected failure");
        ProtocolGame::send(message);
    }

    std::vector<std::string> sent;
    bool throwOnSend = false;
};
using RecordingProtocolPtr = stdext::shared_object_ptr<RecordingProtocol>;

InputMessagePtr body(const std::string& bytes)
{
    InputMessagePtr message(new InputMessage);
    message->setBuffer(bytes);
    return message;
}

std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for(const int value : values)
        text += static_cast<char>(value);
    return text;
}

bool lightIsSet(int intensity, int color)
{
    return g_map.getLight().intensity == intensity && g_map.getLight().color == color;
}

class ProtocolGameTest : public GameSessionTest {
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        m_protocol = RecordingProtocolPtr(new RecordingProtocol);
        m_protocol->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
        g_clock.set(1000000);
    }
    void TearDown() override
    {
        m_protocol->disconnect();
        m_protocol = nullptr;
        // The map is global and outlives the test. The removal also runs after tests that added no
        // creature.
        g_map.removeCreatureById(CreatureId);
        GameSessionTest::TearDown();
    }

    // In frames this id stands low byte first: 0x01, 0x00, 0x00, 0x40.
    static constexpr uint32_t CreatureId = 0x40000001;

    CreaturePtr addCreature()
    {
        CreaturePtr creature(new Creature);
        creature->setId(CreatureId);
        g_map.addCreature(creature);
        return creature;
    }

    RecordingProtocolPtr m_protocol;
};

// --- dispatcher ---

TEST_F(ProtocolGameTest, RunsEveryMessageOfAFrameInOrder)
{
    // Speed takes two bytes, low one first: 0x2c, 0x01 is 0x012c = 300. Each handler has to read
    // exactly its own fields, since the byte after them is taken as the next opcode.
    const CreaturePtr creature = addCreature();
    // Health 40, then speed 300, of one creature; then health of an unknown one, which is read and ignored.
    m_protocol->parseMessage(body(bytes({0x8c, 0x01, 0x00, 0x00, 0x40, 40, 0x8f, 0x01, 0x00, 0x00, 0x40, 0x2c, 0x01,
                                         0x8c, 0x09, 0x00, 0x00, 0x00, 7})));
    EXPECT_EQ(creature->getHealthPercent(), 40);
    EXPECT_EQ(creature->getSpeed(), 300);
    EXPECT_FALSE(logged("parse message exception")) << logText();
}

TEST_F(ProtocolGameTest, UnknownOpcodeEndsTheFrameAfterTheMessagesBeforeIt)
{
    // 0x13 is 19, and the message before it is 0x8c, 140. The 6 unread bytes are the health
    // message behind it, so health stays at 55 and does not become 1.
    const CreaturePtr creature = addCreature();
    m_protocol->parseMessage(body(bytes({0x8c, 0x01, 0x00, 0x00, 0x40, 55, 0x13, 0x8c, 0x01, 0x00, 0x00, 0x40, 1})));
    EXPECT_EQ(creature->getHealthPercent(), 55);
    EXPECT_TRUE(logged("ProtocolGame parse message exception (6 bytes unread, last opcode is 19, prev opcode is "
                       "140): unhandled opcode 19"))
        << logText();
}

TEST_F(ProtocolGameTest, GameStartGateFiresOnceBeforeTheFirstLaterMessage)
{
    g_game.disableFeature(Krc::GameFeature(35));
    // World light (above 0x32) starts the game before it is handled; a later enter-game does not again.
    m_protocol->parseMessage(body(bytes({0x82, 3, 4, 0x0f})));
    EXPECT_TRUE(m_protocol->isGameInitialized());
    // onEnterGame comes from the closing 0x0f; a second start would show as another onGameStart.
    EXPECT_EQ(calls(), (std::vector<std::string>{"onGameStart", "onEnterGame"}));
    EXPECT_TRUE(lightIsSet(3, 4));
}

TEST_F(ProtocolGameTest, SessionProtocolKeepsOutOfTheGame)
{
    m_protocol->setStream(true, 4);
    g_game.disableFeature(Krc::GameFeature(35));
    // Login of the session's player, then a message past the gate.
    m_protocol->parseMessage(body(bytes({0x17, 0x07, 0x00, 0x00, 0x00, 0x32, 0x00, 0x01, 0x82, 1, 2})));
    EXPECT_TRUE(m_protocol->isGameInitialized());
    EXPECT_EQ(m_protocol->getLocalPlayer()->getId(), 7u);
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(g_game.isOnline());
}

TEST_F(ProtocolGameTest, OpcodeHookConsumesOrLeavesTheMessage)
{
    // Lua knows the class, not the test's recording subclass.
    const ProtocolGamePtr protocol(new ProtocolGame);
    setLuaGlobal("protocol", LuaObjectPtr(protocol));
    const CreaturePtr creature = addCreature();
    // A hook that reads the creature id and declines (the last of its results counts): the handler reads the
    // same fields again.
    runLuaChunk("protocol.onOpcode = function(p, opcode, msg) msg:getU32(); return true, 1, false end");
    // The hook returns three results. The stack height is compared afterwards, because results
    // left behind would pile up with each message.
    const int top = g_lua.getTop();
    protocol->parseMessage(body(bytes({0x8c, 0x01, 0x00, 0x00, 0x40, 61})));
    EXPECT_EQ(creature->getHealthPercent(), 61);
    EXPECT_EQ(g_lua.getTop(), top);

    // A hook that consumes 0x6e without reading: its first field byte (0x8c) is taken as the next opcode.
    runLuaChunk("protocol.onOpcode = function(p, opcode, msg) return opcode == 0x6e end");
    protocol->parseMessage(body(bytes({0x6e, 0x8c, 0x01, 0x00, 0x00, 0x40, 62})));
    EXPECT_EQ(creature->getHealthPercent(), 62);
    EXPECT_FALSE(logged("parse message exception")) << logText();
    protocol->disconnect();
}

TEST_F(ProtocolGameTest, ExceptionOutsideTheEngineIsAFrameFailure)
{
    // The challenge builds the login packet; a failure in its send is not of the engine's own kind.
    m_protocol->throwOnSend = true;
    const ProtocolGamePtr main = m_protocol;
    g_game.setProxyCredentials("", "");
    // 0x1f is 31, and as the first message of its frame it has no previous opcode, hence the -1 in
    // the log.
    m_protocol->parseMessage(body(bytes({0x1f, 1, 0, 0, 0, 2})));
    EXPECT_TRUE(logged("last opcode is 31, prev opcode is -1): injected failure")) << logText();
}

TEST_F(ProtocolGameTest, ThrottleSetByTheServerReadsOnlyWhatItNeeds)
{
    m_protocol->parseMessage(body(bytes({0x3b, 1, 20, 0, 0, 0, 3, 0, 0, 0})));
    EXPECT_TRUE(m_protocol->isThrottleEnabled());
    EXPECT_EQ(m_protocol->getThrottleRate(), 20);
    EXPECT_EQ(m_protocol->getThrottleBurst(), 3);
    // Off: the next byte is already the next message (world light).
    m_protocol->parseMessage(body(bytes({0x3b, 0, 0x82, 5, 6})));
    EXPECT_FALSE(m_protocol->isThrottleEnabled());
    EXPECT_TRUE(lightIsSet(5, 6));
}

// --- receive path ---

TEST_F(ProtocolGameTest, FirstFrameLengthIsCheckedOnce)
{
    const CreaturePtr creature = addCreature();
    // The first four bytes announce 9 while only 6 follow, so the frame is refused and nothing is
    // queued. The four zeros used in other tests pass, as 0 announced bytes match the 0 that
    // follow.
    m_protocol->onRecv(body(bytes({9, 0, 0, 0, 0x8c, 0x01, 0x00, 0x00, 0x40, 20})));
    g_dispatcher.poll();
    EXPECT_TRUE(logged("invalid message size"));
    EXPECT_EQ(m_protocol->getParseQueue().drain(10), 0);

    // A refusal does not bring the check back: this frame begins with its opcode and is queued as
    // it is.
    m_protocol->onRecv(body(bytes({0x8c, 0x01, 0x00, 0x00, 0x40, 21})));
    EXPECT_EQ(m_protocol->getParseQueue().drain(10), 1);
    EXPECT_EQ(creature->getHealthPercent(), 21);
}

TEST_F(ProtocolGameTest, PingBackIsTimedAgainstTheServersFigure)
{
    // The server's figure is taken off the elapsed time and the result held between 0 and 999: 100
    // - 30 = 70, 100 - 300 (0x012c) gives 0, 5000 gives 999. A bare opcode carries no figure, so
    // all 40 ms count.
    const struct {
        int64_t after;
        std::string frame;
        int64_t measured;
    } cases[] = {
        {100, bytes({0x1d, 30, 0, 0, 0}), 70},
        {100, bytes({0x1d, 0x2c, 1, 0, 0}), 0},
        {5000, bytes({0x1d, 0, 0, 0, 0}), 999},
        {40, bytes({0x1d}), 40},
    };
    for(const auto& c : cases) {
        // A fresh protocol for each case, because an earlier measurement would hide the -1
        // expected before the first ping.
        const RecordingProtocolPtr protocol(new RecordingProtocol);
        protocol->onRecv(body(bytes({0, 0, 0, 0})));
        // Before any ping nothing is measured.
        protocol->onRecv(body(c.frame));
        EXPECT_EQ(protocol->getMeasuredPing(), -1);
        g_clock.set(2000000);
        protocol->sendPing();
        g_clock.set(2000000 + c.after * 1000);
        protocol->onRecv(body(c.frame));
        EXPECT_EQ(protocol->getMeasuredPing(), c.measured) << c.after;
        protocol->disconnect();
    }
}

TEST_F(ProtocolGameTest, NothingIsQueuedAfterDisconnect)
{
    // The size check is passed first, so only the disconnect can account for the light message not
    // being queued.
    m_protocol->onRecv(body(bytes({0, 0, 0, 0})));
    m_protocol->disconnect();
    m_protocol->onRecv(body(bytes({0x82, 1, 1})));
    EXPECT_EQ(m_protocol->getParseQueue().drain(10), 0);
}

// --- login packet ---

TEST_F(ProtocolGameTest, AwareRangeFollowsTheInterfaceSettings)
{
    // Without a node both ranges are 0; a node with neither setting gives 8 and 6. View modes 3
    // and -1 give 0 even with a zoom set. In view mode 2 the x range is the zoom less one: 16
    // gives 15, 27 gives 26.
    const struct {
        bool node, hasView;
        int view;
        bool hasZoom;
        int zoom;
        int x, y;
    } cases[] = {
        {false, false, 0, false, 0, 0, 0},  {true, false, 0, false, 0, 8, 6}, {true, true, 2, true, 16, 15, 8},
        {true, false, 0, true, 40, 19, 14}, {true, false, 0, true, 2, 3, 2},  {true, true, 3, true, 11, 0, 0},
        {true, true, 1, false, 0, 8, 6},    {true, true, -1, true, 11, 0, 0}, {true, true, 2, true, 27, 26, 14},
    };
    for(const auto& c : cases) {
        const auto [x, y] = ProtocolGame::awareRangeFor(c.node, c.hasView, c.view, c.hasZoom, c.zoom);
        EXPECT_EQ(x, c.x) << c.view << " " << c.zoom;
        EXPECT_EQ(y, c.y) << c.view << " " << c.zoom;
    }
}

TEST_F(ProtocolGameTest, SettingsThatAreNoWholeNumbersFallBackToTheDefaults)
{
    // Both settings exist but neither reads as a whole number, so the result is the same 8 and 6
    // as when they are absent.
    const KRMLNodePtr node = KRMLNode::create("n_interface");
    node->addChild(KRMLNode::create("view_mode", "wide"));
    node->addChild(KRMLNode::create("prefered_zoom", "1.5"));
    g_configs.setNode("n_interface", node);
    m_protocol->login("tester", "secret", "127.0.0.1", 1, "Knight", false, "", 0, "id");
    // Called directly in place of the server's challenge. login has to come first, as it supplies
    // the credentials the packet is built from.
    m_protocol->sendLoginPacket(0, 0);
    ASSERT_EQ(m_protocol->sent.size(), 1u);
    EXPECT_EQ(m_protocol->getAwareRangeX(), 8);
    EXPECT_EQ(m_protocol->getAwareRangeY(), 6);
    // The map reaches one column further to the right than the protocol's x range: 8 + 1 = 9.
    EXPECT_EQ(g_map.getAwareRange().right, 9);
}

TEST_F(ProtocolGameTest, LoginTooLongForTheKeyIsRefusedAndNothingSent)
{
    const ProtocolGamePtr keep = m_protocol;
    m_protocol->login("tester", std::string(120, 'p'), "127.0.0.1", 1, "Knight", false, "", 0, "id");
    m_protocol->sendLoginPacket(0, 0);
    EXPECT_TRUE(m_protocol->sent.empty());
    ASSERT_EQ(calls().size(), 1u);
    // rfind at position 0 matches only the beginning, which leaves the wording of the reason open.
    EXPECT_EQ(calls()[0].rfind("onLoginError Login refused", 0), 0u) << calls()[0];
}

TEST_F(ProtocolGameTest, LoginPacketLayoutWithoutEncryption)
{
    // Protocol 760: the two-byte start and a one-byte OS; no key, no RSA; account as a number.
    g_game.setProtocolVersionForTests(760);
    g_game.disableFeature(Krc::GameFeature(2));
    g_game.disableFeature(Krc::GameFeature(3));
    g_game.setCustomOs(2);
    m_protocol->login("12345", "pw", "127.0.0.1", 1, "Ann", false, "", 0, "hw");
    m_protocol->sendLoginPacket(9, 9);
    // Put back before the assertions, since a failed ASSERT returns from the test at once and the
    // version belongs to the global game.
    g_game.setProtocolVersionForTests(850);
    ASSERT_EQ(m_protocol->sent.size(), 1u);
    const std::string& packet = m_protocol->sent[0];
    // The account 12345 is 0x3039, hence 0x39, 0x30, 0, 0. Each text has a two-byte length before
    // it, as 3, 0 for Ann. The two 9s handed to sendLoginPacket do not appear.
    const std::string expected = bytes({0x0a, 0x02, 2, 250, 0, 0, 0x39, 0x30, 0, 0}) + bytes({3, 0}) + "Ann" +
                                 bytes({2, 0}) + "pw" + bytes({2, 0}) + "hw" + bytes({0, 0, 0, 0}) +
                                 bytes({8, 6, 0, 0, 0, 0});
    ASSERT_GE(packet.size(), expected.size());
    EXPECT_EQ(packet.substr(0, expected.size()), expected);
    // The block is filled with zeros up to the key size.
    EXPECT_EQ(packet.size(), 5u + static_cast<std::size_t>(g_crypt.rsaGetSize()));
}

// --- throttle ---

struct ThrottleTest : ProtocolGameTest {
    // Sends one message of the opcode (and a second byte) at the given millisecond.
    void sendAt(int64_t millis, uint8_t opcode, int second = -1)
    {
        g_clock.set(millis * 1000);
        OutputMessagePtr message(new OutputMessage);
        message->addU8(opcode);
        if(second >= 0) {
            message->addU8(static_cast<uint8_t>(second));
            message->addU8(0);
        }
        // Qualified so that the recording override is passed by and the base class's throttle
        // decides alone.
        m_protocol->ProtocolGame::send(message);
    }
    uint64_t drops() const { return m_protocol->getThrottleDrops(); }
};

TEST_F(ThrottleTest, BucketRefillsAtItsRateUpToTheBurst)
{
    m_protocol->enableThrottle();
    // The burst is 5 unless set, so the sixth message in the same millisecond is dropped. By 5100
    // one token has come back, but not two.
    for(int i = 0; i < 6; ++i)
        sendAt(5000, 0x96);
    EXPECT_EQ(drops(), 1u);
    sendAt(5100, 0x96);
    EXPECT_EQ(drops(), 1u);
    sendAt(5100, 0x96);
    EXPECT_EQ(drops(), 2u);

    // A long pause refills only up to the burst.
    for(int i = 0; i < 6; ++i)
        sendAt(15100, 0x96);
    // Ten seconds later five messages pass and the sixth is dropped again, which takes the running
    // total from 2 to 3.
    EXPECT_EQ(drops(), 3u);
    EXPECT_TRUE(logged("send throttle dropped message 0x96 (3 dropped so far)")) << logText();
}

TEST_F(ThrottleTest, SessionAndMovementMessagesNeverWait)
{
    m_protocol->setThrottle(1, 1);
    m_protocol->enableThrottle();
    // This takes the only token, so whatever else passes in the same millisecond passes without
    // one.
    sendAt(100, 0x96);
    for(const int opcode : {0x65, 0x69, 0x6d, 0x1d, 0x1e, 0x3b, 0x0a, 0x0f, 0x14})
        sendAt(100, static_cast<uint8_t>(opcode));
    // An extended message is judged by its second byte too: 2 is free, 3 is not.
    sendAt(100, 0x32, 2);
    EXPECT_EQ(drops(), 0u);
    // Other extended opcodes take tokens like any message.
    sendAt(100, 0x32, 3);
    EXPECT_EQ(drops(), 1u);
}

TEST_F(ThrottleTest, NewRatesKeepTheTokensUntilTheNextRefill)
{
    m_protocol->enableThrottle();
    sendAt(1000, 0x96);
    m_protocol->setThrottle(2, 1);
    // 4 tokens left, refill of 0.2 and capped at 1: this one passes, the next in the same millisecond not.
    sendAt(1100, 0x96);
    sendAt(1100, 0x96);
    EXPECT_EQ(drops(), 1u);
}

TEST_F(ThrottleTest, OffOrEmptyPassesEverything)
{
    for(int i = 0; i < 20; ++i)
        sendAt(100, 0x96);
    m_protocol->setThrottle(1, 1);
    m_protocol->enableThrottle();
    OutputMessagePtr empty(new OutputMessage);
    // Three in a row with a burst of 1: an empty message has no opcode to judge and takes no
    // token.
    for(int i = 0; i < 3; ++i)
        m_protocol->ProtocolGame::send(empty);
    EXPECT_EQ(drops(), 0u);
}

// --- drain ---

std::vector<std::string> g_order;

void queue(const ProtocolGamePtr& protocol, const std::string& name, int count)
{
    for(int i = 0; i < count; ++i)
        protocol->getParseQueue().push([name] { g_order.push_back(name); });
}

TEST_F(ProtocolGameTest, MainProtocolRunsItsLimitPerFrame)
{
    // g_order lives as long as the program, so each of the drain tests empties it first.
    g_order.clear();
    queue(m_protocol, "M", 50);
    drainProtocolQueues(m_protocol, {});
    // 50 tasks with a limit of 30 need two drains: 30, then the other 20.
    EXPECT_EQ(g_order.size(), 30u);
    drainProtocolQueues(m_protocol, {});
    EXPECT_EQ(g_order.size(), 50u);
    drainProtocolQueues(nullptr, {});
}

TEST_F(ProtocolGameTest, SessionsShareTheFrameTurnByTurn)
{
    g_order.clear();
    const ProtocolGamePtr a(new ProtocolGame);
    const ProtocolGamePtr b(new ProtocolGame);
    a->setMaxPacketsPerFrame(10);
    b->setMaxPacketsPerFrame(10);
    queue(a, "A", 3);
    queue(b, "B", 12);
    queue(m_protocol, "M", 2);
    drainProtocolQueues(m_protocol, {a, b});
    // The main protocol runs first. Then the sessions take one task each in turn until A is out
    // after 3; B goes on alone to its limit, 3 + 7 = 10 of 12, and its last 2 wait for the next
    // drain.
    EXPECT_EQ(g_order,
              (std::vector<std::string>{"M", "M", "A", "B", "A", "B", "A", "B", "B", "B", "B", "B", "B", "B", "B"}));
    g_order.clear();
    drainProtocolQueues(m_protocol, {a, b});
    EXPECT_EQ(g_order, (std::vector<std::string>{"B", "B"}));
}

TEST_F(ProtocolGameTest, SessionClosedByItsOwnTaskStopsAtOnce)
{
    g_order.clear();
    const ProtocolGamePtr a(new ProtocolGame);
    const ProtocolGamePtr b(new ProtocolGame);
    // The task holds its own pointer to the session, which keeps it alive while it is closed from
    // within. The two tasks queued behind this one do not run, and B still gets its three.
    a->getParseQueue().push([a] {
        g_order.push_back("A closes");
        a->disconnect();
    });
    queue(a, "A", 2);
    queue(b, "B", 3);
    drainProtocolQueues(nullptr, {a, b});
    EXPECT_EQ(g_order, (std::vector<std::string>{"A closes", "B", "B", "B"}));
}

TEST_F(ProtocolGameTest, PacketLimitIsAtLeastOne)
{
    // A limit of 0 would let no task run and the queue would never empty, so values below 1 are
    // raised to 1.
    m_protocol->setMaxPacketsPerFrame(0);
    EXPECT_EQ(m_protocol->getMaxPacketsPerFrame(), 1);
    m_protocol->setMaxPacketsPerFrame(-5);
    EXPECT_EQ(m_protocol->getMaxPacketsPerFrame(), 1);
}

}
