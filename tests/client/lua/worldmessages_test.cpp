/*
 * Feeds hand-written server messages to the game protocol and checks what they leave in the map,
 * the game session, the log and the script callbacks. A test chains the bytes of one or more
 * messages in a Wire, and parse() hands them to the protocol as a single frame. Many frames close
 * with a light message (0x82): its intensity only arrives as written if each message before it
 * consumed exactly its own bytes, faulty ones included. Features are off unless a test enables
 * them, since they change the layout of the records.
 */
#include "framework/lua/luachunk.h"
#include "worldluatest.h"

#include <client/client.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/animatedtext.h>
#include <client/world/effect.h>
#include <client/world/missile.h>
#include <client/world/npc.h>

#include <framework/app/application.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/format.h>

namespace {

// Little-endian message bytes.
struct Wire {
    std::string data;
    // Returns the same object, so the bytes end up in the order in which the calls are chained.
    // The cast keeps the low eight bits, so 0xFE is stored as that byte whether char is signed or
    // not.
    Wire& u8(int v)
    {
        data += static_cast<char>(v);
        return *this;
    }
    // The low byte goes first: 300 becomes 2C 01.
    Wire& u16(int v) { return u8(v & 0xFF).u8(v >> 8 & 0xFF); }
    // The low half goes first, so 0x40000001 becomes 01 00 00 40.
    Wire& u32(std::uint32_t v) { return u16(static_cast<int>(v & 0xFFFF)).u16(static_cast<int>(v >> 16)); }
    // A two-byte length comes before the text and there is no closing zero: "tm" takes four bytes,
    // and an empty text is just two zero bytes.
    Wire& str(const std::string& text)
    {
        u16(static_cast<int>(text.size()));
        data += text;
        return *this;
    }
    // Five bytes in all, because the floor takes one byte only.
    Wire& pos(int x, int y, int z) { return u16(x).u16(y).u8(z); }
    // A plain item on a tile: id, companion flag, colour order, draw offset.
    Wire& item(int id) { return u16(id).u8(0).u16(0).u8(0).u8(0); }
    // The body of a creature record at protocol 850 (no unpassable byte), outfit look type 1.
    Wire& creatureBody(int health)
    {
        // The tests read back the health percentage in the first byte and the speed of 200. The
        // other fields mainly have to be the right width, since one byte too many or too few would
        // shift everything read after the record.
        u8(health).u8(2).u8(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(200).u8(0).u8(0).u8(0);
        return u8(0).u8(0).u32(0).u8(0).u8(0).u8(0).u8(0).u16(0).u16(0).u16(0);
    }
};

// A logged-in main protocol (or a session one) reading bodies into g_map over the world test's catalogue,
// with a real Lua state for the callbacks the messages raise.
class WorldMessagesTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        useFreshGameSession();
        g_lua.init();
        Application::registerLuaFunctions();
        g_client.registerLuaFunctions();
        // The records below are written without the version's default features; a test turns on what it reads.
        g_game.setProtocolVersionForTests(850);
        m_protocol = ProtocolGamePtr(new ProtocolGame);
        m_protocol->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
        g_map.setCentralPosition(Position(100, 100, 7));
        // Lines logged during the set-up would otherwise count in the logged() checks of the test.
        m_log.clear();
    }

    void TearDown() override
    {
        // The protocol is disconnected and released before the map and the game it works on are
        // replaced.
        m_protocol->disconnect();
        m_protocol = nullptr;
        g_map = Map();
        g_game = Game();
        WorldTest::TearDown();
        // The Lua state is closed last, so that it is still there while the protocol, the map and
        // the game are taken down.
        g_lua.terminate();
    }

    // Hands the bytes over as one frame, in which any number of messages may follow each other.
    // Calling it again with the same Wire repeats the frame, which the tests on repeated faults
    // use.
    void parse(const Wire& wire)
    {
        InputMessagePtr message(new InputMessage);
        message->setBuffer(wire.data);
        m_protocol->parseMessage(message);
    }

    // Puts a creature on the map without any message, for tests that need one the client already
    // knows. It gets its id before addCreature, because messages look creatures up by id.
    CreaturePtr monster(std::uint32_t id, const Position& position)
    {
        CreaturePtr creature(new Creature);
        creature->setId(id);
        g_map.addCreature(creature);
        g_map.addThing(creature, position, -1);
        return creature;
    }

    ProtocolGamePtr m_protocol;
};

// --- thing readers ---

TEST_F(WorldMessagesTest, ItemRecordsCarryCountsCompanionDataAndDrawOffsets)
{
    Wire wire;
    // The stackable item has a two-byte count between its id and the companion flag, so 300
    // survives. The two bytes of the draw offset are signed: 0xFE and 3 give (-2, 3).
    wire.u8(0x6a).pos(100, 100, 7).u8(255).u16(Stackable).u16(300).u8(0).u16(7).u8(0xFE).u8(3);
    // A companion flag of 1 is followed by the companion's own fields, from the name "Sparky" to
    // the text "all", with 80 as its health. Only then come the colour order, 9, and the draw
    // offset.
    wire.u8(0x6a).pos(101, 100, 7).u8(255).u16(Common).u8(1).str("Sparky").u8(1).u8(12).u16(5).str("tm");
    wire.u16(2).str("addon").u16(80).u16(0x1234).str("all").u16(9).u8(0).u8(0);
    parse(wire);
    // Reading beyond the end of the frame would show up as an exception in the log, so this is
    // checked before the items are used.
    ASSERT_FALSE(logged("exception"));
    const ItemPtr coins(static_cast<Item*>(g_map.getThing(Position(100, 100, 7), 0).get()));
    EXPECT_EQ(coins->getCount(), 300);
    EXPECT_EQ(coins->getColorOrder(), 7);
    EXPECT_EQ(coins->getDrawOffset(), Point(-2, 3));
    const ItemPtr ball(static_cast<Item*>(g_map.getThing(Position(101, 100, 7), 0).get()));
    EXPECT_TRUE(ball->isCritball());
    EXPECT_EQ(ball->getCritterName(), "Sparky");
    EXPECT_EQ(ball->getCritterHP(), 80);
    EXPECT_EQ(ball->getCritterAllAddons(), "all");
    EXPECT_EQ(ball->getColorOrder(), 9);
}

TEST_F(WorldMessagesTest, OutfitRecordsCorrectLookTypesTheCatalogueLacks)
{
    struct Case {
        Wire outfit;
        int lookType;
        int auxId;
        // Null when the record must be accepted without any warning.
        const char* logLine;
    };
    // A look type other than 0 is followed by four single bytes; look type 0 is followed by a
    // two-byte item id, a byte and two more bytes. Type 200 falls back to 0 with a warning. Item
    // id 0 quietly becomes 13, while 5000 becomes 0 and is logged.
    const Case cases[] = {
        {Wire().u8(2).u8(1).u8(2).u8(3).u8(4), 2, 0, nullptr},
        {Wire().u8(200).u8(1).u8(2).u8(3).u8(4), 0, 0, "invalid outfit looktype 200"},
        {Wire().u8(0).u16(Common).u8(9).u16(9), 0, Common, nullptr},
        {Wire().u8(0).u16(0).u8(9).u16(9), 0, 13, nullptr},
        {Wire().u8(0).u16(5000).u8(9).u16(9), 0, 0, "invalid outfit looktypeex 5000"},
    };
    for(const Case& c : cases) {
        m_log.clear();
        InputMessagePtr message(new InputMessage);
        message->setBuffer(c.outfit.data);
        const Outfit outfit = m_protocol->getOutfit(message);
        // A refused look type must still be read to the end of its record, or the next field would
        // start in the wrong place.
        EXPECT_EQ(message->getUnreadSize(), 0);
        EXPECT_EQ(outfit.getId(), c.lookType);
        EXPECT_EQ(outfit.getAuxId(), c.auxId);
        // Where no line is expected, the search is for the words both warnings begin with, so
        // either of them would fail the case.
        EXPECT_EQ(logged(c.logLine ? c.logLine : "invalid outfit"), c.logLine != nullptr) << c.lookType;
    }
}

TEST_F(WorldMessagesTest, CreatureRecordsCreateRecogniseAndReplaceCreatures)
{
    // Kinds by id range, NPCs with their kind byte; the record of a known id makes a new object.
    const CreaturePtr old = monster(0x40000001, Position(100, 100, 7));
    Wire wire;
    // In the place where an item has its id, 97 announces a creature written out in full with its
    // name, and 98 further down one that is named by id alone. The ids decide the kind: 0x40000001
    // gives a monster, 0x10000009 a player and 0x90000000 an NPC, whose record has the kind byte 7
    // after the body.
    wire.u8(0x6a).pos(101, 100, 7).u8(255).u16(97).u32(0).u32(0x40000001).str("Rat").creatureBody(50);
    wire.u8(0x6a).pos(102, 100, 7).u8(255).u16(97).u32(0).u32(0x90000000).str("Trader").creatureBody(60).u8(7);
    wire.u8(0x6a).pos(103, 100, 7).u8(255).u16(97).u32(0).u32(0x10000009).str("Ann").creatureBody(70);
    parse(wire);
    ASSERT_FALSE(logged("exception")) << m_log.lines().back();
    const CreaturePtr rat = g_map.getCreatureById(0x40000001);
    ASSERT_TRUE(rat);
    EXPECT_NE(rat, old);
    EXPECT_TRUE(rat->isMonster());
    // The replaced object must leave its square as well, or a rat that its id no longer finds
    // would stay there.
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getThingCount(), 0);
    EXPECT_EQ(rat->getHealthPercent(), 50);
    EXPECT_EQ(rat->getSpeed(), 200);
    const CreaturePtr trader = g_map.getCreatureById(0x90000000);
    ASSERT_TRUE(trader && trader->isNpc());
    EXPECT_EQ(static_cast<Npc*>(trader.get())->getNpcType(), 7);
    EXPECT_TRUE(g_map.getCreatureById(0x10000009)->isPlayer());

    // A known-creature record of the same rat: the body applies to the one object.
    parse(Wire().u8(0x69).pos(101, 100, 7).u16(98).u32(0x40000001).creatureBody(20).u16(0xFF00));
    // The pointer was taken before this frame, so the new health seen through it shows that the
    // object was kept.
    EXPECT_EQ(rat->getHealthPercent(), 20);
    EXPECT_EQ(g_map.getThing(Position(101, 100, 7), 0), rat);
}

TEST_F(WorldMessagesTest, LocalPlayerIsTakenByIdOrByNameWhileItHasNone)
{
    const LocalPlayerPtr player = m_protocol->getLocalPlayer();
    // The player has a name but no id yet, so the name is what ties the coming record to it.
    player->setName("Knight");
    parse(Wire().u8(0x6a).pos(100, 100, 7).u8(255).u16(97).u32(0).u32(0x10000001).str("Knight").creatureBody(90));
    // The id leads to the object the protocol already held, so no second player was made from the
    // record.
    EXPECT_EQ(g_map.getCreatureById(0x10000001), player);
    EXPECT_TRUE(player->isKnown());
    EXPECT_EQ(player->getHealthPercent(), 90);
}

// Without the creature the record's end is unknown: the frame stops, what came before stays, one refresh is
// asked for however often it happens, and the protocol carries on with the next frame.
TEST_F(WorldMessagesTest, KnownCreatureRecordOfAnUnknownIdStopsOnlyThatFrame)
{
    Wire wire;
    // Light 5 comes before the faulty record and light 9 after it. Finding 5 at the end shows that
    // the earlier message was applied and the rest of the frame was dropped.
    wire.u8(0x82).u8(5).u8(6);
    wire.u8(0x6a).pos(100, 100, 7).u8(255).u16(98).u32(0x40000077).creatureBody(10);
    wire.u8(0x82).u8(9).u8(9);
    parse(wire);
    parse(wire);
    EXPECT_EQ(g_map.getLight().intensity, 5);
    EXPECT_TRUE(logged("server said that a creature is known, but it's not"));
    EXPECT_FALSE(logged("parse message exception"));
    EXPECT_TRUE(g_game.isMapRefreshPending());
    parse(Wire().u8(0x82).u8(7).u8(7));
    EXPECT_EQ(g_map.getLight().intensity, 7);
    // A map description settles the request.
    Wire description = Wire().u8(0x64).pos(100, 100, 7);
    // The description consists only of words that skip empty squares, so it is complete without a
    // single thing in it.
    for(int i = 0; i < 8; ++i)
        description.u16(0xFFFF);
    parse(description);
    EXPECT_FALSE(g_game.isMapRefreshPending());
}

// --- map descriptions ---

TEST_F(WorldMessagesTest, TileDescriptionsCountEntriesAndLogAnOverfullTile)
{
    // With this feature on, a tile begins with an extra two-byte value, written below as 0x1234.
    // Other tests here leave the feature off and start straight with the things.
    g_game.enableFeature(Krc::GameFeature(13));
    Wire wire;
    wire.u8(0x69).pos(100, 100, 7).u16(0x1234);
    // The extra value takes up an entry of its own, so the twelve items are counted from 1 to 12,
    // and the log complains about 11 and 12.
    for(int i = 0; i < 12; ++i)
        wire.item(i == 0 ? Ground : Common);
    wire.u16(0xFF00).u8(0x82).u8(1).u8(1);
    parse(wire);
    // The light arrives, so the surplus items were read from the frame although the tile did not
    // keep them.
    EXPECT_EQ(g_map.getLight().intensity, 1);
    EXPECT_TRUE(logged("too many things, pos=100 100 7, stackpos=11"));
    EXPECT_TRUE(logged("too many things, pos=100 100 7, stackpos=12"));
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getThingCount(), Tile::MaxThings);
}

TEST_F(WorldMessagesTest, AwareRangeMessagesSetTheExtentsOrKeepThemForAZero)
{
    // The script notes each range it is told about, so that the end of the test can tell accepted
    // ranges from ignored ones.
    runLuaChunk("ranges = {} g_game.onMapChangeAwareRange = function(x, y) ranges[#ranges + 1] = x .. ',' .. y end");
    struct Case {
        int x, y, left, right, top, bottom;
    };
    // One square of each extent is the centre and an odd one left over goes to the right or the
    // bottom: 17 splits into 8 and 8, 18 into 8 and 9, 13 into 6 and 6, 14 into 6 and 7. The order
    // matters, because the two cases with a zero must still show the range of the second case.
    for(const Case& c :
        {Case{17, 13, 8, 8, 6, 6}, Case{18, 14, 8, 9, 6, 7}, Case{0, 14, 8, 9, 6, 7}, Case{17, 0, 8, 9, 6, 7}}) {
        m_log.clear();
        parse(Wire().u8(0x33).u8(c.x).u8(c.y).u8(0x82).u8(c.x).u8(c.y));
        const AwareRange range = g_map.getAwareRange();
        EXPECT_EQ((std::array{range.left, range.right, range.top, range.bottom}),
                  (std::array{c.left, c.right, c.top, c.bottom}))
            << c.x << " " << c.y;
        EXPECT_EQ(g_map.getLight().intensity, c.x);
        EXPECT_EQ(logged("the range is kept"), c.x == 0 || c.y == 0);
    }
    runLuaChunk("rangeText = table.concat(ranges, ' ')");
    g_lua.getGlobal("rangeText");
    // Four messages were read but only two ranges were taken, and the ones with a zero raise no
    // callback.
    EXPECT_EQ(g_lua.popString(), "17,13 18,14");
}

TEST_F(WorldMessagesTest, FloorChangesPastTheTopOrBottomKeepTheCentre)
{
    g_game.enableFeature(Krc::GameFeature(31));
    struct Case {
        int opcode, z;
    };
    // 0xbe goes up a floor and 0xbf goes down, so from 0 and from 15 there is no floor left to go
    // to.
    for(const Case& c : {Case{0xbe, 0}, Case{0xbf, 15}}) {
        m_log.clear();
        // A centre far from the (100, 100) in the message makes any unwanted move visible.
        g_map.setCentralPosition(Position(50, 50, 3));
        parse(Wire().u8(c.opcode).pos(100, 100, c.z).u8(0x82).u8(c.z).u8(1));
        EXPECT_EQ(g_map.getCentralPosition(), Position(50, 50, 3));
        EXPECT_EQ(g_map.getLight().intensity, c.z);
        EXPECT_TRUE(logged("centre kept"));
    }
    // From 13 down to 14 nothing is read and the centre moves diagonally.
    parse(Wire().u8(0xbf).pos(100, 100, 13));
    EXPECT_EQ(g_map.getCentralPosition(), Position(99, 99, 14));
}

// --- updates ---

TEST_F(WorldMessagesTest, UnresolvedReferencesAskTheMainServerOnceAndSessionsOnlyWarn)
{
    // Remove, transform and item colour of an empty square.
    Wire wire;
    wire.u8(0x6c).pos(90, 90, 7).u8(0);
    wire.u8(0x6b).pos(90, 90, 7).u8(0).item(Common);
    wire.u8(0x37).pos(90, 90, 7).u8(0).u16(4);
    parse(wire);
    EXPECT_TRUE(g_game.isMapRefreshPending());
    EXPECT_FALSE(logged("[stream]"));

    // A new session clears the pending request, and setStream turns the same protocol into a
    // session one, which must not ask for a refresh of its own.
    g_game = Game();
    m_protocol->setStream(true, 3);
    m_log.clear();
    for(int i = 0; i < 3; ++i)
        parse(wire);
    EXPECT_FALSE(g_game.isMapRefreshPending());
    int warnings = 0;
    for(const std::string& line : m_log.lines())
        warnings += line.find("NOT calling requestRefreshMap") != std::string::npos;
    // Three frames with three unresolved references each make nine faults, of which only three are
    // written to the log.
    EXPECT_EQ(warnings, 3);
    // A minute on, the held-back warnings are counted.
    advance(61000);
    // The count of the held-back lines is written when the next fault comes in after the minute is
    // over.
    parse(wire);
    EXPECT_TRUE(logged("parseCreatureMove warnings suppressed in last window"));
}

TEST_F(WorldMessagesTest, CreatureMovesAndPropertyMessagesReadEveryField)
{
    const CreaturePtr rat = monster(0x40000001, Position(100, 100, 7));
    Wire wire;
    wire.u8(0x6d).pos(100, 100, 7).u8(0).pos(101, 100, 7);
    // No creature has the id 0x40000099, yet each message about it must still take in all of its
    // fields, or what is left of them would be read as new messages.
    wire.u8(0x8d).u32(0x40000099).u8(1).u8(2);
    // Nine trappers are more than are accepted. The fault is logged, but the nine ids that follow
    // still have to be read.
    wire.u8(0x87).u8(9);
    for(int i = 0; i < 9; ++i)
        wire.u32(0x40000001);
    wire.u8(0xd9).u32(0x40000001).str("").u8(1).u16(1).u16(2).u16(3).u16(4).u16(5).u8(6);
    for(int i = 0; i < 18; ++i)
        wire.u8(i);
    // The scale is sent as a percentage, so 150 becomes 1.5.
    wire.u8(0xda).u32(0x40000001).u16(150);
    wire.u8(0x42).u32(0x40000099).u16(10).u32(100).u8(0x44).u32(0x40000099).u8(1).u16(3);
    wire.u8(0x82).u8(4).u8(4);
    parse(wire);
    EXPECT_EQ(g_map.getLight().intensity, 4);
    EXPECT_EQ(rat->getPosition(), Position(101, 100, 7));
    EXPECT_EQ(g_map.getThing(Position(101, 100, 7), 0), rat);
    EXPECT_FLOAT_EQ(rat->getDrawScale(), 1.5f);
    EXPECT_TRUE(logged("too many trappers"));
    EXPECT_TRUE(logged("could not get creature"));
}

// A server that repeats a faulty message in every frame gets each kind of error line written three times a
// minute; the next minute opens with the count held back.
TEST_F(WorldMessagesTest, RepeatedServerFaultsLogAFewLinesAMinute)
{
    const CreaturePtr offTile(new Creature);
    // The creature is known by its id but was never put on a tile, so it can be found but not
    // removed from anywhere.
    offTile->setId(0x40000005);
    g_map.addCreature(offTile);
    Wire frame;
    // Light of an unknown creature, an overfull tile, and a transform of a creature held on no tile.
    frame.u8(0x8d).u32(0x40000099).u8(1).u8(2);
    frame.u8(0x69).pos(100, 100, 7);
    for(int i = 0; i < 12; ++i)
        frame.item(Common);
    frame.u16(0xFF00);
    // An x of 0xFFFF means that no square follows but the id of a creature.
    frame.u8(0x6b).u16(0xFFFF).u32(0x40000005).item(Common);
    // Counts matching lines where logged() only tells whether there is one.
    const auto count = [&](const char* text) {
        const std::vector<std::string> lines = m_log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    for(int i = 0; i < 200; ++i)
        parse(frame);
    g_dispatcher.poll();
    for(const char* text : {"could not get creature", "too many things", "unable to remove thing"})
        EXPECT_EQ(count(text), 3) << text;
    // The fault must be reported once in its own words, without a second complaint about the stack
    // position.
    EXPECT_EQ(count("invalid stackpos"), 0);
    EXPECT_EQ(count("suppressed"), 0);

    advance(61000);
    parse(frame);
    g_dispatcher.poll();
    // 200 frames brought 200 faults of this kind and 3 were written, which leaves 197.
    EXPECT_TRUE(logged("197 could not get creature suppressed in last window"));
    EXPECT_TRUE(logged("197 unable to remove thing suppressed in last window"));
    // The three lines of the first minute, the line with the suppressed count, which contains the
    // same words, and one new line make five.
    EXPECT_EQ(count("could not get creature"), 5);
}

// --- effects ---

TEST_F(WorldMessagesTest, EffectsAndMissilesCheckTheirIds)
{
    Wire wire;
    // Id 0 and the first id past the end of the catalogue are both refused, so the tile ends up
    // with effect 3 alone.
    wire.u8(0x83).pos(100, 100, 7).u8(0);
    wire.u8(0x83).pos(100, 100, 7).u8(TestEffects + 1);
    wire.u8(0x45).pos(100, 100, 7).u8(3).u8(9);
    wire.u8(0x85).pos(100, 100, 7).pos(102, 100, 7).u16(TestMissiles + 1);
    wire.u8(0x46).pos(100, 100, 7).pos(102, 101, 7).u16(2).u8(5);
    wire.u8(0x41).u16(Common).u16(166);
    wire.u8(0x84).pos(100, 101, 7).u8(180).str("ouch");
    wire.u8(0x82).u8(8).u8(8);
    parse(wire);
    EXPECT_EQ(g_map.getLight().intensity, 8);
    EXPECT_TRUE(logged("invalid effect id 0"));
    EXPECT_TRUE(logged(stdext::format("invalid effect id %d", TestEffects + 1)));
    EXPECT_TRUE(logged(stdext::format("invalid missile id %d", TestMissiles + 1)));
    const auto& effects = g_map.getTile(Position(100, 100, 7))->getEffects();
    // Only one effect and one missile got through, each with the colour order from its own
    // message, 9 and 5.
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects.front()->getId(), 3u);
    EXPECT_EQ(effects.front()->getColorOrder(), 9);
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    EXPECT_EQ(g_map.getFloorMissiles(7).front()->getColorOrder(), 5);
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts().front()->getText(), "ouch");
}

// Boss bars, the camera target and speech texts on tiles reach Lua and the map as the server names them.
TEST_F(WorldMessagesTest, InterfaceNotificationsAndSpeechTextsReachLuaAndTheMap)
{
    // Each callback adds its arguments to one list, so the check covers their order as well as the
    // order of the events.
    runLuaChunk("seen = {} "
                "g_game.onBossBar = function(...) seen[#seen + 1] = 'bar ' .. table.concat({...}, ' ') end "
                "g_game.onBossBarHp = function(...) seen[#seen + 1] = 'hp ' .. table.concat({...}, ' ') end "
                "g_game.onBossBarClear = function(id) seen[#seen + 1] = 'clear ' .. id end "
                "g_game.onChangeCameraCenter = function(c) seen[#seen + 1] = 'camera ' .. tostring(c) end");
    Wire wire;
    // After the bar's id, 7, a byte selects the action: 1 opens the bar, 2 updates its health and
    // 9 leads to the clear callback. The script gets the fields in another order than the frame
    // has them: the update carries 4 and then 350, but arrives as '350 4'.
    wire.u8(0x48).u32(7).u8(1).u8(9).u8(1).u8(2).u16(3).u32(400).u32(500).str("Dragon");
    wire.u8(0x48).u32(7).u8(2).u8(4).u32(350);
    wire.u8(0x48).u32(7).u8(9);
    // No creature has this id, so the script is told nil.
    wire.u8(0xe6).u32(0x40000099);
    // In the place of an item id, 96 announces a speech text, followed by its colour, font and
    // words. Colour 215 comes out as white.
    wire.u8(0x6a).pos(100, 100, 7).u8(255).u16(96).u8(215).str("verdana").str("hello");
    parse(wire);
    runLuaChunk("seenText = table.concat(seen, '|')");
    g_lua.getGlobal("seenText");
    EXPECT_EQ(g_lua.popString(), "bar 7 Dragon 400 500 generic 1 2 3 1|hp 7 350 4|clear 7|camera nil");
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    EXPECT_EQ(g_map.getStaticTexts().front()->getColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
}

// The server decides the arc: one without height stays on the ground instead of computing a path of 0 / 0.
TEST_F(WorldMessagesTest, JumpsWithoutHeightOrTimeStayOnTheGround)
{
    const CreaturePtr rat = monster(0x40000001, Position(100, 100, 7));
    // Each pair lacks one of the two values, so that height and time are checked apart from each
    // other.
    for(const auto& [height, duration] : {std::pair{0, 300}, std::pair{40, 0}}) {
        parse(Wire().u8(0x42).u32(0x40000001).u16(height).u32(duration));
        // A path worked out as 0 / 0 would give NaN, which equals nothing, so this comparison
        // would fail on it too.
        EXPECT_EQ(rat->getJumpOffset(), TPoint<float>()) << height << " " << duration;
    }
}

}
