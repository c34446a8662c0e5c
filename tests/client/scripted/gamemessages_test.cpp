/*
 * Feeds game server messages to the client's protocol parser and checks the Lua callbacks, log
 * lines and model state that result. Two tests log in to a scripted server, where the world
 * light's intensity works as a step counter: once it shows the awaited number, everything sent
 * before it has been handled. The others hand bytes straight to parseMessage, with no server
 * behind the protocol. The tests share global state in g_game, g_map, the Lua table `calls`, the
 * log and the chat mode table in Proto, so they clear calls and log before each new check and the
 * fixture restores the mode table.
 */
#include "../world/worldtest.h"
#include "client/harness/gamesessiontest.h"
#include "client/harness/luarecorder.h"

#include <client/protocol/proto.h>
#include <client/protocol/protocolgame.h>
#include <client/world/animatedtext.h>
#include <client/world/container.h>
#include <client/world/item.h>

#include <framework/net/inputmessage.h>

#include <filesystem>
#include <map>

namespace {

// Id of the one creature that the tests place on a map and that messages address. Some Lua
// expressions further down spell the same number out, so a change here has to be made there too.
constexpr std::uint32_t Critter = 0x40000001;

// Every g_game callback of these messages appends "name|arg|..." to `calls`; tables are written {...} with the
// keys sorted when they are not a list, game objects as obj<id>.
constexpr const char* Recorded = "onTalk onStreamCreatureSay onChannelList onOpenChannel onOpenPrivateChannel "
                                 "onOpenOwnPrivateChannel onCloseChannel onRuleViolationChannel "
                                 "onRuleViolationRemove onRuleViolationCancel onRuleViolationLock "
                                 "onStreamOpenChannel onStreamCloseChannel onTextMessage onAddVip onVipStateChange "
                                 "onEditText onEditList onSpellCooldown onSpellGroupCooldown onMultiUseCooldown "
                                 "onDeath onStreamSessionCasterDeath onTutorialHint onAddAutomapFlag "
                                 "onRemoveAutomapFlag onReceiveSound onOpenNpcTrade onPlayerGoods onCloseNpcTrade "
                                 "onOwnTrade onCounterTrade onCloseTrade onOwnExperiencePercentChange "
                                 "onOwnExperienceChange onOwnHealthChange onOwnCritterChange "
                                 "onBattlemodeCreatureDisappear onAddCritter onAddCritters onCritterSpell "
                                 "onReceiveCritdexCh onOpenDuelWindow onReceivePlayerCritterList "
                                 "onReceiveCritMarket onReceiveItemsMarketSell onReceiveItemsMarketBuy "
                                 "onReceiveItemsMarketPlayerGoods onReceiveItemsMarketList";

// A stackable item carries its count, so five of item 104 read "104x5", while a single
// non-stackable one reads "104". An empty slot reads "none", which lets a step expect the absence
// of an item.
std::string itemText(const ItemPtr& item)
{
    if(!item)
        return "none";
    std::string text = std::to_string(item->getId());
    if(item->isStackable())
        text += "x" + std::to_string(item->getCount());
    return text;
}

// Prints without decimals or exponent, so values of differing numeric types compare as plain text.
// A double holds every 32-bit value exactly, so large unsigned ones keep their last digit.
std::string number(double value)
{
    return stdext::format("%.0f", value);
}

// What the client's model shows under each key of the scenario's "model" lines.
std::string probe(const std::string& key, const ProtocolGamePtr& protocol)
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    if(key == "texts") {
        std::string text;
        for(const AnimatedTextPtr& animated : g_map.getAnimatedTexts())
            text += (text.empty() ? "" : ",") + animated->getText();
        return text;
    }
    // The digits behind the prefix are the id, so "vip9" looks up friend 9. A key without digits
    // makes std::stoi throw.
    if(key.rfind("vip", 0) == 0) {
        const auto vips = g_game.getVips();
        const auto it = vips.find(std::stoi(key.substr(3)));
        return it == vips.end() ? "none" : it->second.first + "/" + std::to_string(it->second.second);
    }
    // As with the friends, the number follows the prefix: "container5" asks for container 5. A
    // container that is not open reads "none", so closing one can be checked as well.
    if(key.rfind("container", 0) == 0) {
        const ContainerPtr container = g_game.getContainer(std::stoi(key.substr(9)));
        if(!container)
            return "none";
        std::string items;
        for(const ItemPtr& item : container->getItems())
            items += (items.empty() ? "" : ",") + itemText(item);
        return stdext::format("%s cap=%d parent=%d pages=%d/%d/%d/%d items=%s", container->getName(),
                              container->getCapacity(), container->hasParent() ? 1 : 0, container->hasPages() ? 1 : 0,
                              container->getTotalSize(), container->getFirstIndex(), container->getPageSize(), items);
    }
    if(key == "premium")
        return player->isPremium() ? "1" : "0";
    if(key == "vocation")
        return std::to_string(player->getVocation());
    if(key == "spells") {
        std::string text;
        for(const int spell : player->getSpells())
            text += (text.empty() ? "" : ",") + std::to_string(spell);
        return text;
    }
    if(key == "stats")
        return stdext::format("hp=%s/%s cap=%s/%s exp=%s level=%s/%s mana=%s/%s magic=%s/%s base=%s soul=%s "
                              "stamina=%s speed=%s regen=%s training=%s",
                              number(player->getHealth()), number(player->getMaxHealth()),
                              number(player->getFreeCapacity()), number(player->getTotalCapacity()),
                              number(player->getExperience()), number(player->getLevel()),
                              number(player->getLevelPercent()), number(player->getMana()),
                              number(player->getMaxMana()), number(player->getMagicLevel()),
                              number(player->getMagicLevelPercent()), number(player->getBaseMagicLevel()),
                              number(player->getSoul()), number(player->getStamina()), number(player->getBaseSpeed()),
                              number(player->getRegenerationTime()), number(player->getOfflineTrainingTime()));
    // Each skill gives level/percent/base level and a space parts the skills. The casts match the
    // %lld in the format.
    if(key == "skills") {
        std::string text;
        for(int i = 0; i < Krc::LastSkill; ++i)
            text += stdext::format("%s%lld/%d/%lld", i ? " " : "",
                                   static_cast<long long>(player->getSkillLevel(Krc::Skill(i))),
                                   player->getSkillLevelPercent(Krc::Skill(i)),
                                   static_cast<long long>(player->getSkillBaseLevel(Krc::Skill(i))));
        return text;
    }
    if(key == "states")
        return std::to_string(player->getStates());
    if(key == "inventory3")
        return itemText(player->getInventoryItem(Krc::InventorySlot(3)));
    // The lookup goes to g_map and not to the map of the protocol passed in. That is what lets
    // gameSnapshot notice when a stream changes the creature of the main game.
    if(key == "critter" || key == "marks") {
        const CreaturePtr creature = g_map.getCreatureById(Critter);
        if(!creature)
            return "missing";
        if(key == "critter")
            return stdext::format("own=%d exp=%d/%u hp=%u/%u", creature->isOwnCritter() ? 1 : 0,
                                  creature->getExperiencePercent(), creature->getExperience(), creature->getHealth(),
                                  creature->getMaxHealth());
        return stdext::format("medals=%d summon=%d colorable=%d morphling=%d sketchling=%d", creature->getMedals(),
                              creature->isSummon() ? 1 : 0, creature->isColorable() ? 1 : 0,
                              creature->isMorphling() ? 1 : 0, creature->isSketchling() ? 1 : 0);
    }
    if(key == "owncritter")
        return g_game.getOwnCritter() ? std::to_string(g_game.getOwnCritter()->getId()) : "none";
    if(key == "flags")
        return stdext::format("transform=%d memory=%d free=%d sketch=%d", g_game.hasTransform() ? 1 : 0,
                              g_game.hasMemorySlot() ? 1 : 0, g_game._hasFreeMemorySlots() ? 1 : 0,
                              g_game._hasFreeSketch() ? 1 : 0);
    if(key == "extended")
        return protocol->isExtendedOpcodesEnabled() ? "1" : "0";
    if(key == "corruption")
        return g_map.isCorruptionRequested() ? "1" : "0";
    if(key == "dead")
        return g_game.isDead() ? "1" : "0";
    // A mistyped key in a scenario yields this text, which then differs from the expected value
    // and fails the step instead of passing unnoticed.
    return "unknown key " + key;
}

// One step of the scenario as the server wrote it.
struct Step {
    // The raw message bytes, decoded from hex. The main session receives them over the network,
    // and the second half of the test parses them again from here.
    std::string body;
    // Calls expected on the main session, in order. `session` holds those expected when a stream
    // parses the same bytes, and is usually where the two kinds of session differ.
    std::vector<std::string> calls;
    std::vector<std::string> session;
    std::vector<std::pair<std::string, std::string>> model;
    std::vector<std::string> logs;
    // Protocol number for Proto::buildMessageModesMap, applied once the step is done and so in
    // force from the next step on. Zero leaves the table as it is.
    int modes = 0;
};

// Reads one line at a time as a kind, a space and the rest. Lines of an unknown kind are skipped,
// and a file that cannot be opened gives an empty step.
Step readStep(const std::string& path)
{
    Step step;
    std::ifstream in(path);
    std::string line;
    while(std::getline(in, line)) {
        const auto space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if(kind == "body") {
            // Two hex digits make one byte, so "aa02" becomes 0xAA 0x02, and an odd last digit is
            // dropped. Bytes are appended, so several body lines join into one message.
            for(std::size_t i = 0; i + 1 < rest.size(); i += 2)
                step.body += static_cast<char>(std::stoi(rest.substr(i, 2), nullptr, 16));
        } else if(kind == "call")
            step.calls.push_back(rest);
        else if(kind == "session")
            step.session.push_back(rest);
        else if(kind == "model") {
            // Only the first space splits key from value, because values such as the one for
            // "stats" contain spaces themselves.
            const auto split = rest.find(' ');
            step.model.emplace_back(rest.substr(0, split), rest.substr(split + 1));
        } else if(kind == "log")
            step.logs.push_back(rest);
        else if(kind == "set")
            step.modes = std::stoi(rest.substr(rest.find(' ') + 1));
    }
    return step;
}

// Fixture that adds an item catalogue and a recorder for the callbacks in `Recorded` to the game
// session setup.
class GameMessagesTest : public GameSessionTest {
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        useCatalogue(m_dir, TestCatalogue::bytes());
        LuaRecorder::recordCalls(LuaRecorder::ObjectIds, Recorded);
    }

    // The chat mode table is global and the scenario switches it between steps. Without the reset
    // to 850 the next test would decode chat messages with whichever table was left behind.
    void TearDown() override
    {
        GameSessionTest::TearDown();
        Proto::buildMessageModesMap(850);
    }

    // Takes the map as an argument because the main game and a session each need a creature with
    // this id. Only the id is set, so whatever else a test finds on it is either a default or came
    // from a message.
    static CreaturePtr addCritter(Map& map)
    {
        CreaturePtr creature(new Creature);
        creature->setId(Critter);
        map.addCreature(creature);
        return creature;
    }

    // What a session protocol must leave alone: the player's game and its own player.
    static std::string gameSnapshot(const ProtocolGamePtr& protocol)
    {
        // One line per key, joined into a single string, so that one comparison covers them all
        // and a mismatch prints the key next to its value.
        std::string text;
        for(const char* key : {"vip9", "container0", "container5", "premium", "vocation", "spells", "stats", "skills",
                               "states", "inventory3", "critter", "marks", "owncritter", "dead", "texts"})
            text += std::string(key) + "=" + probe(key, protocol) + "\n";
        return text;
    }

    TempDir m_dir;
};

// Runs in two passes. The first plays the scenario over a real login and keeps every step it
// reads. The second parses the kept bytes on a stream session and checks that the main game does
// not change.
TEST_F(GameMessagesTest, EveryMessageReachesTheModelAndLuaOnTheMainSessionAndOnlySessionEffectsOnAStream)
{
    // Prefix for the files shared with the scripted server: step n is read from
    // report.txt.step<n>, and report.txt.end tells that the scenario is over.
    const std::string report = m_dir.file("report.txt");
    ScriptedGameServer server("messages", report);
    ASSERT_NE(server.port(), 0);
    g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", server.port(), "Knight", false, "", 0);
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();

    std::vector<Step> steps;
    int number = 1;
    for(;; ++number) {
        // Both intensity and colour must match, so ordinary light values are not taken for the
        // marker. The number is captured by value, which ties each lambda to its own round.
        const auto marked = [number] { return g_map.getLight().intensity == number && g_map.getLight().color == 0xAB; };
        const auto ended = [&] { return std::filesystem::exists(report + ".end") || !g_game.isOnline(); };
        // Waiting stops at the marker, at the end of the scenario or when the connection is lost.
        // Marked is asked again because the end file may already exist while the last step is
        // still to be checked; only a missing marker leaves the loop.
        if(!pumpStill([&] { return marked() || ended(); }) || !marked())
            break;
        Step step = readStep(report + ".step" + std::to_string(number));
        const ProtocolGamePtr protocol = g_game.getProtocolGame();
        // The first step only prepares the ground: its expected calls, model and logs are not
        // checked. The creature has to be on the map, and the Lua handler on this very protocol
        // object, before the messages of step 2 arrive.
        if(number == 1) {
            addCritter(g_map);
            runLuaChunk("g_game.getProtocolGame().onExtendedOpcode = function(protocol, opcode, payload) "
                        "calls[#calls + 1] = 'ext|' .. opcode .. '|' .. payload end");
        } else {
            EXPECT_EQ(calls(), step.calls) << "step " << number << "\n" << logText();
            for(const auto& [key, value] : step.model)
                EXPECT_EQ(probe(key, protocol), value) << "step " << number << " " << key;
            for(const std::string& text : step.logs)
                EXPECT_TRUE(logged(text)) << "step " << number << " logs " << text << "\n" << logText();
        }
        // Switched after the checks and before the ping, so the new table is in place for the
        // messages of the next step. The stream pass repeats the switch at the same point.
        if(step.modes)
            Proto::buildMessageModesMap(step.modes);
        EXPECT_FALSE(logged("exception")) << "step " << number << "\n" << logText();
        // Log and calls are emptied before the ping goes out, so whatever arrives after it counts
        // towards the next step.
        m_log.clear();
        clearCalls();
        steps.push_back(std::move(step));
        protocol->sendPing();
    }
    // The loop stops at the first number it could not handle, so 71 means that 70 steps were
    // played. This keeps a scenario that broke off early from passing on the few steps it reached.
    EXPECT_GT(number, 70);
    g_game.safeLogout();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));

    // The same bytes on a stream session (id 3): only what a session may do.
    Proto::buildMessageModesMap(850);
    // A map apart from g_map, so that a change made by the stream can be told from a change to the
    // main game.
    const auto sessionMap = std::make_shared<Map>();
    const ProtocolGamePtr stream(new ProtocolGame);
    stream->setMap(sessionMap.get(), sessionMap);
    stream->setStream(true, 3);
    const LocalPlayerPtr sessionPlayer(new LocalPlayer);
    stream->setLocalPlayer(sessionPlayer);
    addCritter(*sessionMap);
    // The player's own character stands by, as a watcher's does.
    g_game.setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
    // Taken only after the new local player is set, since swapping the player later would itself
    // change the stats and skills in the snapshot.
    const std::string before = gameSnapshot(stream);
    for(std::size_t i = 0; i < steps.size(); ++i) {
        clearCalls();
        InputMessagePtr message(new InputMessage);
        message->setBuffer(steps[i].body);
        stream->parseMessage(message);
        EXPECT_EQ(calls(), steps[i].session) << "session step " << i + 1;
        // Each step is compared with the state before the first one, so a change is reported from
        // the step that caused it onwards.
        EXPECT_EQ(gameSnapshot(stream), before) << "session step " << i + 1;
        if(steps[i].modes)
            Proto::buildMessageModesMap(steps[i].modes);
    }
    EXPECT_FALSE(logged("exception")) << logText();
    // The session's own map and player took what a session keeps.
    const CreaturePtr critter = sessionMap->getCreatureById(Critter);
    // The creature started with only an id, so these values show that the stream does apply
    // messages to its own map.
    EXPECT_EQ(critter->getHealth(), 80);
    EXPECT_TRUE(critter->isSketchling());
    EXPECT_EQ(sessionMap->getAnimatedTexts().size(), 2u);
    // The session's player must still have the health of a freshly made one, although the
    // scenario's messages were parsed with it as the local player.
    EXPECT_EQ(sessionPlayer->getHealth(), LocalPlayerPtr(new LocalPlayer)->getHealth());
    stream->disconnect();
}

// Extended opcodes leave the client only after the server's opcode 0 allows them; the server's opcode 2
// answers the ping that went out as one, its value read from behind the payload.
TEST_F(GameMessagesTest, ExtendedOpcodesAreSentOnlyOnceTheServerEnablesThem)
{
    const std::string report = m_dir.file("report.txt");
    ScriptedGameServer server("extended_send", report);
    ASSERT_NE(server.port(), 0);
    g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", server.port(), "Knight", false, "", 0);
    ASSERT_TRUE(pumpUntil([] { return g_game.isOnline(); })) << logText();
    // Collects the ping values handed to Lua, so that both their number and their range can be
    // checked later.
    runLuaChunk("pings = {} g_game.onPingBack = function(ping) pings[#pings + 1] = ping end");

    // Sent before the server has enabled extended opcodes, so the client must log the refusal and
    // send nothing.
    runLuaChunk("g_game.getProtocolGame():sendExtendedOpcode(5, 'early')");
    EXPECT_TRUE(logged("Unable to send extended opcode 5")) << logText();
    // The server checks that this ping is the next thing it receives.
    g_game.getProtocolGame()->sendPing();
    ASSERT_TRUE(pumpUntil([] { return g_map.getLight().intensity == 1; })) << logText();
    EXPECT_TRUE(g_game.getProtocolGame()->isExtendedOpcodesEnabled());

    runLuaChunk("g_game.getProtocolGame():sendExtendedOpcode(5, 'late')");
    g_game.enableFeature(Krc::GameFeature(25));
    // A long delay keeps a further ping from going out while the test runs, as the counters below
    // must read exactly 1.
    g_game.setPingDelay(60000);
    g_game.ping();
    ASSERT_TRUE(pumpUntil([] { return g_map.getLight().intensity == 2; })) << logText();
    EXPECT_EQ(g_game.getPingMonitor().getPingsSent(), 1u);
    EXPECT_EQ(g_game.getPingMonitor().getPingsReceived(), 1u);
    runLuaChunk("assert(#pings == 1 and pings[1] >= 0, #pings)");
    EXPECT_FALSE(logged("invalid ping")) << logText();

    // Waits for the last marker the test needs, so that the messages before it have been parsed by
    // the time of the logout.
    ASSERT_TRUE(pumpUntil([] { return g_map.getLight().intensity == 7; })) << logText();
    g_game.safeLogout();
    ASSERT_TRUE(pumpUntil([] { return !g_game.getProtocolGame(); })) << logText();
    EXPECT_TRUE(ScriptedGameServer::clean(server.finish()));
}

// Counts are weighed against the bytes that are there before anything is reserved: a market list claiming
// 0x7FFFFFFF records in a 20-byte message is a short message; a negative count is an empty list.
TEST_F(GameMessagesTest, ListCountsBeyondTheMessageAreShortMessages)
{
    // Takes the recorder's place for this callback and notes only the list's length, which is what
    // this test is about.
    runLuaChunk("g_game.onReceiveItemsMarketSell = function(list) calls[#calls + 1] = 'sell ' .. #list end");
    const auto sessionMap = std::make_shared<Map>();
    const ProtocolGamePtr protocol(new ProtocolGame);
    protocol->setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
    protocol->setMap(sessionMap.get(), sessionMap);
    // Clears calls and log, parses one body and then polls the dispatcher, so that events queued
    // while parsing have run before anything is checked.
    const auto play = [&](const std::string& body) {
        clearCalls();
        m_log.clear();
        InputMessagePtr message(new InputMessage);
        message->setBuffer(body);
        protocol->parseMessage(message);
        g_dispatcher.poll();
    };
    // Builds two opcode bytes, the count with its lowest byte first, and 14 zero bytes: 2 + 4 + 14
    // = 20. A count of 0x7FFFFFFF is written as ff ff ff 7f.
    const auto market = [](std::uint32_t count) {
        std::string body = "\xe1\x01";
        for(int i = 0; i < 4; ++i)
            body += static_cast<char>(count >> (8 * i) & 0xFF);
        return body + std::string(14, '\0');
    };
    ASSERT_EQ(market(0x7FFFFFFF).size(), 20u);
    play(market(0x7FFFFFFF));
    EXPECT_TRUE(logged("InputMessage eof reached")) << logText();
    EXPECT_TRUE(calls().empty());
    // Read as signed, 0x80000000 is negative. Cutting the body to 6 bytes leaves nothing behind
    // the count; the zeros would otherwise be parsed as further messages.
    play(market(0x80000000).substr(0, 6));
    EXPECT_EQ(calls(), std::vector<std::string>{"sell 0"}) << logText();

    struct Case {
        const char* what;
        std::string body;
    };
    // The lengths are given because a zero byte would end a plain literal. "abc" is added
    // separately since its letters are hex digits and would be drawn into the escape before them.
    // In the channel list, for example, 0xFF claims 255 entries and no byte follows.
    const Case cases[] = {
        {"extended opcode payload", std::string("\x32\x07\x00\xff\xff\xff\xff", 7) + "abc"},
        {"npc trade list", std::string("\x7a\xff\xff\xff\xff", 5) + std::string(30, '\0')},
        {"player goods", std::string("\x7b", 1) + std::string(8, '\0') + "\xff\xff"},
        {"trade items", std::string("\x7d\x00\x00\xff\xff", 5)},
        {"container items", std::string("\x6e\x00\x68\x00\x00\x00\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00"
                                        "\x00\x00\xff",
                                        19)},
        {"channel list", std::string("\xab\xff", 2)},
        {"spell list", std::string("\x9f\x01\x01\xff\xff", 5)},
        {"companion list", std::string("\xff\xff", 2)},
    };
    for(const Case& c : cases) {
        play(c.body);
        EXPECT_TRUE(logged("InputMessage eof reached")) << c.what << "\n" << logText();
    }
    protocol->disconnect();
}

// Unsigned 32-bit fields reach Lua as the numbers the server sent, also above 2^31: ids, amounts and dates of
// the market records, the goods' amounts, a friend's icon, the own companion's experience and health, skills.
TEST_F(GameMessagesTest, UnsignedFieldsReachLuaAsSent)
{
    g_game.setProtocolVersionForTests(1000);
    // The game and the protocol share this player, so the skills the protocol parses can be read
    // back through g_game in Lua.
    const LocalPlayerPtr player(new LocalPlayer);
    g_game.setLocalPlayer(player);
    const ProtocolGamePtr protocol(new ProtocolGame);
    protocol->setLocalPlayer(player);
    // The protocol is given no map of its own here, and the companion cases look the creature up
    // in g_map.
    addCritter(g_map);
    // These helpers write fields lowest byte first: u16(104) gives 68 00. Text is preceded by its
    // 16-bit length, and u64 fills only the low half, which is enough for the small prices used.
    const auto u8 = [](int v) { return std::string(1, static_cast<char>(v)); };
    const auto u16 = [&](int v) { return u8(v & 0xFF) + u8(v >> 8 & 0xFF); };
    const auto u32 = [&](std::uint32_t v) {
        return u16(static_cast<int>(v & 0xFFFF)) + u16(static_cast<int>(v >> 16));
    };
    const auto u64 = [&](std::uint32_t v) { return u32(v) + u32(0); };
    const auto str = [&](const std::string& text) { return u16(static_cast<int>(text.size())) + text; };
    const std::string one = u32(1);
    // The record start shared by the own companion and the companion offer. The id 0xFFFFFFF0 must
    // show as 4294967280 and the experience 0x80000001 as 2147483649; both would be negative if
    // read as signed.
    const std::string critterHead =
        u32(0xFFFFFFF0) + u16(1) + u16(104) + u8(5) + u32(0x80000001) + u8(0) + u8(0) + u8(0) + str("");
    // Each skill gets a value one lower than the last, so a mix-up between skills shows. Skill 6
    // is 4294967295 - 6 = 4294967289, which the case below expects as its base level.
    std::string skills;
    for(int i = 0; i < Krc::LastSkill; ++i)
        skills += u32(0xFFFFFFFF - static_cast<std::uint32_t>(i)) + u8(1);
    struct Case {
        const char* what;
        std::string body;
        // A Lua expression whose shown value is checked.
        const char* lua;
        const char* expected;
    };
    // Most cases look at the newest recorded call, the last three read the model through Lua
    // getters. In the sell offer 0x80000000 must appear as 2147483648, not as a negative amount.
    const Case cases[] = {
        {"sell offer",
         "\xe1\x01" + one + u32(0xFFFFFFF0) + u16(104) + u32(0xFFFFFFFF) + u32(0x80000000) + u64(5) + u32(0xFFFFFFFE) +
             str("s"),
         "calls[#calls]",
         "onReceiveItemsMarketSell|{{amount_sold=2147483648,amount_total=4294967295,date_limit=4294967294,"
         "id=4294967280,itemid=104,price=5,seller=s}}"},
        {"buy offer",
         "\xe1\x02" + one + u32(0xFFFFFFF1) + u16(104) + u32(0xFFFFFFFF) + u32(0x80000000) + u64(5) + u32(0xFFFFFFFE) +
             str("b"),
         "calls[#calls]",
         "onReceiveItemsMarketBuy|{{amount_bought=2147483648,amount_total=4294967295,buyer=b,date_limit=4294967294,"
         "id=4294967281,itemid=104,price=5}}"},
        {"market good", "\xe1\x03" + one + u16(104) + u32(0xFFFFFFFF), "calls[#calls]",
         "onReceiveItemsMarketPlayerGoods|{{amount=4294967295,itemid=104}}"},
        {"own companion", "\xe0" + one + critterHead + u8(1) + str(""), "calls[#calls]",
         "onReceivePlayerCritterList|{{ability=,critball=104,critter=1,experience=2147483649,id=4294967280,level=5,"
         "location=1,lookTypes=,sex=0,tm1=0,tm2=0}}"},
        {"companion offer", "\xdf" + one + critterHead + u64(7) + u32(0xFFFFFFFF) + str("s") + str(""), "calls[#calls]",
         "onReceiveCritMarket|{{ability=,critball=104,critter=1,dateEnd=4294967295,experience=2147483649,"
         "id=4294967280,level=5,lookTypes=,price=7,seller=s,sex=0,tm1=0,tm2=0}}"},
        {"player goods", "\x7b" + u64(1000) + u16(1) + u16(104) + u16(500) + u32(0xFFFFFFFF), "calls[#calls]",
         "onPlayerGoods|1000|{{obj104,4294967295}}"},
        {"friend icon", "\xd2" + u32(9) + str("pal") + str("") + u32(0xFFFFFFFE) + u8(0) + u8(1), "calls[#calls]",
         "onAddVip|9|pal|1|4294967294|false"},
        {"companion experience", "\xfa" + u32(Critter) + u8(50) + u32(0xFFFFFFFF),
         "g_map.getCreatureById(0x40000001):getExperience()", "4294967295"},
        {"companion health", "\xe8" + u32(Critter) + u32(0xFFFFFFFE) + u32(0xFFFFFFFF),
         "g_map.getCreatureById(0x40000001):getHealth() .. '/' .. g_map.getCreatureById(0x40000001):getMaxHealth()",
         "4294967294/4294967295"},
        {"skills", "\xa1" + skills,
         "g_game.getLocalPlayer():getSkillLevel(0) .. '/' .. g_game.getLocalPlayer():getSkillBaseLevel(6)",
         "4294967295/4294967289"},
    };
    for(const Case& c : cases) {
        clearCalls();
        m_log.clear();
        InputMessagePtr message(new InputMessage);
        message->setBuffer(c.body);
        protocol->parseMessage(message);
        // The whole body must be used up; bytes left over would mean that the parser and the case
        // disagree about the layout.
        EXPECT_TRUE(message->eof()) << c.what << "\n" << logText();
        // The value is turned into text inside Lua, so the check covers its passage from C++ into
        // Lua as well as the parsing.
        runLuaChunk(std::string("shown = show(") + c.lua + ")");
        g_lua.getGlobal("shown");
        EXPECT_EQ(g_lua.popString(), c.expected) << c.what << "\n" << logText();
    }
    protocol->disconnect();
}

// A replay reads the layouts its recording was made with: without paging the open-container message has no
// paging fields and the slots are 8-bit; an unknown chat mode ends the frame naming the mode.
TEST_F(GameMessagesTest, ReplaysReadTheirRecordingsLayoutsAndUnknownModesEndTheFrame)
{
    g_game.setLocalPlayer(LocalPlayerPtr(new LocalPlayer));
    const auto replayMap = std::make_shared<Map>();
    const ProtocolGamePtr replay(new ProtocolGame);
    replay->setMap(replayMap.get(), replayMap);
    replay->setStream(true, 4);
    replay->setReplay(true);
    // True only when the frame was read to its last byte and no exception was logged, so both a
    // layout that is too short and one that is too long count as failure.
    const auto play = [&](const std::string& body) {
        m_log.clear();
        InputMessagePtr message(new InputMessage);
        message->setBuffer(body);
        replay->parseMessage(message);
        return message->eof() && !logged("exception");
    };
    struct Case {
        std::uint32_t flags;
        std::string body;
        bool readsWhole;
    };
    const std::string bag("\x68\x00\x00\x00\x00", 5);
    // The name stands in its own literal because B and a are hex digits and would extend the
    // escape before them. The length 7 counts two bytes of text length, three letters and the two
    // closing bytes.
    const std::string open = std::string("\x6e\x00", 2) + bag +
                             std::string("\x03\x00"
                                         "Bag"
                                         "\x08\x00",
                                         7);
    // With flags 0 slot 2 is the single byte 02, with flags 1 it is 02 00, and the open message
    // has seven more bytes ahead of its item count. The last two cases hold the same five bytes:
    // flags 2 reads them whole, flags 0 stops after the opcode and fails on the rest.
    const Case cases[] = {
        {0, open + std::string("\x01", 1) + bag, true},
        {0, std::string("\x71\x00\x02", 3) + bag + std::string("\x72\x00\x02\x70\x00", 5) + bag, true},
        {1, open + std::string("\x01\x0c\x00\x00\x00\x08\x00\x01", 8) + bag, true},
        {1, std::string("\x71\x00\x02\x00", 4) + bag + std::string("\x72\x00\x02\x00", 4), true},
        {0, std::string("\xa3", 1), true},
        {2, std::string("\xa3\x01\x00\x00\x00", 5), true},
        {0, std::string("\xa3\x01\x00\x00\x00", 5), false},
    };
    for(const Case& c : cases) {
        replay->setReplayFlags(c.flags);
        // One protocol object plays all the cases, so a failure noted for one must not carry over
        // to the next.
        replay->clearReplayParseFailed();
        EXPECT_EQ(play(c.body), c.readsWhole) << "flags " << c.flags << "\n" << logText();
    }
    // Server byte 16 has no client mode at protocol 850.
    replay->setReplay(false);
    // A chat frame with the speaker "Al", mode byte 0x10 and an empty text. The name is split off
    // because A is a hex digit.
    EXPECT_FALSE(play(std::string("\xaa\x02\x00"
                                  "Al"
                                  "\x10\x00\x00",
                                  8)));
    EXPECT_TRUE(logged("unknown message mode 255")) << logText();
    replay->disconnect();
}

}
