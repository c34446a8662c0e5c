/*
 * Tests the corruption session of a map and the effects that depend on it: world shader, material
 * corruption, light override and creature recolouring. A session is first requested, becomes ready
 * when the shader programs have loaded, and takes its effects with it when it ends. The tests
 * drive this with pump for the load and the clock for fades, and compare the signals from
 * takeEvents in order. The second half feeds binary payloads to the receivers and checks what each
 * one accepts, clamps or refuses.
 */
#include "corruptiontest.h"

#include <client/world/creature.h>

#include <framework/graphics/paintershaderprogram.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using MapCorruptionTest = CorruptionTest;

// Builds the payload one char at a time, so zero bytes count towards its length: {1, 0, 0} gives
// three bytes. Values from 128 to 255 keep their bit pattern in the cast.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for(int value : values)
        text += static_cast<char>(value);
    return text;
}

// A free function, because the checks in payloadCases run outside the fixture. The clock counts
// microseconds, hence the factor of 1000.
void advanceClock(std::int64_t millis)
{
    g_clock.set(g_clock.micros() + millis * 1000);
}

// A world-shader set payload: head, levels, colour records, name.
std::string worldShaderSet(int version, int fadeMs, std::initializer_list<int> levels,
                           std::initializer_list<std::array<int, 4>> colors, const std::string& name)
{
    // The second byte is the operation, 1 for set. The fade follows in two bytes, low byte first:
    // 1000 is 0x03e8 and gives e8 03, and 65535 is the largest value that fits.
    std::string payload = bytes({version, 1, fadeMs & 0xff, fadeMs >> 8});
    for(int level : levels)
        payload += static_cast<char>(level);
    // The count is written as given, without a check, so that a case can build a payload with five
    // colours. The name length below is handled the same way.
    payload += static_cast<char>(colors.size());
    for(const auto& color : colors)
        for(int byte : color)
            payload += static_cast<char>(byte);
    return payload + static_cast<char>(name.size()) + name;
}

TEST_F(MapCorruptionTest, SessionIsPendingUntilTheProgramsLoad)
{
    g_map.setCorruptionEnabled(true);
    EXPECT_TRUE(g_map.isCorruptionRequested());
    EXPECT_FALSE(g_map.isCorruptionReady());
    // A running session is not restarted.
    g_map.setCorruptionEnabled(true);
    // Two calls have raised one request, which shows that the second found the session running.
    EXPECT_EQ(takeEvents(), "requested");

    pump();
    EXPECT_TRUE(g_map.isCorruptionReady());
    EXPECT_EQ(takeEvents(), "ready true corruption true worldshader");

    // Programs already loaded: the next session is ready within the call.
    g_map.setCorruptionEnabled(false);
    EXPECT_EQ(takeEvents(), "corruption false");
    g_map.setCorruptionEnabled(true);
    EXPECT_TRUE(g_map.isCorruptionReady());
    // No request and no ready signal this time, since there was nothing to load.
    EXPECT_EQ(takeEvents(), "corruption true worldshader");
}

TEST_F(MapCorruptionTest, CompletionOfAnEndedSessionIsIgnored)
{
    g_map.setCorruptionEnabled(true);
    g_map.setCorruptionEnabled(false);
    g_map.setCorruptionEnabled(true);
    // The second session started while the load of the first was still running. One request and
    // one ready signal appear in the events, so both shared that load and only the second session
    // was completed.
    pump();
    EXPECT_TRUE(g_map.isCorruptionReady());
    EXPECT_EQ(takeEvents(), "requested corruption false ready true corruption true worldshader");

    g_map.resetCorruptionSession();
    EXPECT_EQ(takeEvents(), "corruption false");
    // A successful completion that arrives after the reset must not bring the session back.
    g_map.completeCorruptionResources(2, true);
    EXPECT_FALSE(g_map.isCorruptionReady());
}

TEST_F(MapCorruptionTest, WorldShaderFadeStartsWhenTheSessionIsReady)
{
    g_map.setCorruptionEnabled(true);
    EXPECT_TRUE(g_map.setWorldShader("map_corrupted", 1.0f, 0.0f, "", 2000)) << "the program is still loading";
    EXPECT_FALSE(g_map.hasWorldShader());
    // Longer than the whole fade of 2000 ms. A fade counted from the call would be finished by
    // now, while one counted from the ready session is still at 0.
    advance(5000);
    pump();
    ASSERT_TRUE(g_map.isCorruptionReady());
    Map::WorldShaderFrame frame;
    EXPECT_FALSE(g_map.getWorldShaderFrame(frame)) << "the fade starts now, at 0";
    EXPECT_TRUE(g_map.hasWorldShader());
    advance(500);
    ASSERT_TRUE(g_map.getWorldShaderFrame(frame));
    EXPECT_EQ(frame.program, g_shaders.getShader("map_corrupted"));
    // 500 of 2000 ms have passed, a quarter of the way to intensity 1.
    EXPECT_FLOAT_EQ(frame.intensity, 0.25f);
    advance(1500);
    EXPECT_FLOAT_EQ(g_map.getWorldShaderIntensity(), 1.0f);

    // Clearing with a fade: visible until it has ended, then the first snapshot empties the state.
    g_map.clearWorldShader(500);
    advance(250);
    EXPECT_TRUE(g_map.hasWorldShader());
    // Halfway through the 500 ms fade-out, so 1.0 has dropped to 0.5.
    EXPECT_FLOAT_EQ(g_map.getWorldShaderIntensity(), 0.5f);
    advance(250);
    EXPECT_FALSE(g_map.getWorldShaderFrame(frame));
    EXPECT_EQ(g_map.getWorldShaderName(), "");
    EXPECT_EQ(takeEvents(), "requested worldshader ready true corruption true worldshader worldshader");
    g_map.clearWorldShader(500);
    EXPECT_EQ(takeEvents(), "") << "nothing was set";
}

TEST_F(MapCorruptionTest, UnknownProgramIsResolvedWhenTheSessionIsReady)
{
    // Loads the programs ahead of any map, so that the session below is ready within the call.
    g_shaders.requestCorruptionResources(nullptr);
    pump();
    ASSERT_TRUE(g_shaders.areCorruptionResourcesReady());
    auto map = std::make_shared<Map>();
    map->setCorruptionEnabled(true);
    ASSERT_TRUE(map->isCorruptionReady());
    // The call fails because no load is pending that could still bring the program, yet the name
    // is kept. In the fade test above, the same call succeeds during the load.
    EXPECT_FALSE(map->setWorldShader("glow", 1.0f, 0.0f, "", 0)) << "not registered, nothing loading";
    EXPECT_EQ(map->getWorldShaderName(), "glow");
    EXPECT_FALSE(map->hasWorldShader());

    // A session that waits for its programs looks the name up again when it becomes ready.
    g_shaders.terminate();
    writeShader("glow", ColourEffect);
    // The running session must end first, because enabling it again would not restart it.
    map->setCorruptionEnabled(false);
    map->setCorruptionEnabled(true);
    // The name is set before the program exists. Creating the program before the pump is enough,
    // as the lookup happens when the session becomes ready.
    map->setWorldShader("glow", 1.0f, 0.0f, "", 0);
    ASSERT_NE(g_shaders.createWorldShader("glow", "/shaders/glow"), nullptr);
    pump();
    EXPECT_TRUE(map->hasWorldShader());
    EXPECT_EQ(takeEvents(), "requested ready true requested ready true") << "a session map raises no map signals";
}

TEST_F(MapCorruptionTest, SessionNeedsAnOwnedMap)
{
    // A map on the stack has no shared_ptr owner, so the session is refused with a logged error
    // and no load is requested.
    Map unowned;
    unowned.setCorruptionEnabled(true);
    EXPECT_FALSE(unowned.isCorruptionRequested());
    EXPECT_TRUE(logged("ERROR: Corruption activation requires an owned stream Map"));
    EXPECT_EQ(takeEvents(), "");

    // The completion of a map that is gone does nothing.
    auto map = std::make_shared<Map>();
    map->setCorruptionEnabled(true);
    // The map goes while the load is running. The load still finishes and raises its own ready
    // signal, but no map signal follows.
    map.reset();
    pump();
    EXPECT_EQ(takeEvents(), "requested ready true");
}

TEST_F(MapCorruptionTest, EndingTheSessionDropsEveryEffect)
{
    g_map.setCorruptionEnabled(false);
    EXPECT_EQ(takeEvents(), "corruption false") << "even without a session";

    g_map.setCorruptionEnabled(true);
    pump();
    CreaturePtr creature(new Creature);
    creature->setId(7);
    g_map.addCreature(creature);
    creature->setRecolorState(std::make_shared<CreatureRecolorState>());
    g_map.setWorldShader("map_corrupted", 1.0f, 0.5f, "ff0000", 0);
    g_map.setMaterialCorruption(10, 20, 30, 40);
    g_map.setLightOverride(true, 50);
    // Empties the list of signals, so that the next comparison sees only those raised by ending
    // the session.
    takeEvents();

    g_map.setCorruptionEnabled(false);
    EXPECT_EQ(takeEvents(), "worldshader corruption false");
    EXPECT_EQ(creature->getRecolor(), nullptr);
    EXPECT_EQ(g_map.getWorldShaderName(), "");
    EXPECT_FALSE(g_map.hasMaterialCorruption());
    EXPECT_FALSE(g_map.hasLightOverride());
}

TEST_F(MapCorruptionTest, CleaningDynamicThingsEndsTheSession)
{
    g_map.setCorruptionEnabled(true);
    pump();
    g_map.setWorldShader("map_corrupted", 1.0f, 0.5f, "", 0);
    g_map.setMaterialCorruptionTint(40);
    g_map.setLightOverride(false, 30);
    takeEvents();

    g_map.cleanDynamicThings();
    // Here the session signal comes before the world shader signal, the reverse of the order when
    // the session is switched off.
    EXPECT_EQ(takeEvents(), "corruption false worldshader");
    EXPECT_FALSE(g_map.isCorruptionRequested());
    EXPECT_EQ(g_map.getWorldShaderName(), "");
    EXPECT_FALSE(g_map.hasMaterialCorruption());
    EXPECT_FALSE(g_map.hasLightOverride());
}

TEST_F(MapCorruptionTest, ExtrasAndPulseReachTheFrame)
{
    // Sent without a session, and again below while one is pending. Both pulses are dropped, which
    // leaves the age at -1.
    g_map.worldShaderPulse(3);
    g_map.setCorruptionEnabled(true);
    g_map.worldShaderPulse(3);
    pump();
    g_map.setWorldShader("map_corrupted", 1.0f, 0.0f, "", 0);
    g_map.setWorldShaderExtras(0.5f, 2.0f, 0.25f, 1.5f);
    Map::WorldShaderFrame frame;
    ASSERT_TRUE(g_map.getWorldShaderFrame(frame));
    EXPECT_FLOAT_EQ(frame.pulseAge, -1.0f) << "pulses need a ready session";
    EXPECT_FLOAT_EQ(g_map.getWorldShaderGlitch(), 0.5f);
    // The storm level was given as 2.0 and is limited to 1.0. The flow speed of 1.5 further down
    // passes unchanged.
    EXPECT_FLOAT_EQ(g_map.getWorldShaderStorm(), 1.0f);
    g_map.worldShaderPulse(9);
    advance(1250);
    ASSERT_TRUE(g_map.getWorldShaderFrame(frame));
    // The age is in seconds, so 1250 ms read as 1.25, counted from the pulse and not from the
    // start of the session.
    EXPECT_FLOAT_EQ(frame.pulseAge, 1.25f);
    EXPECT_EQ(frame.pulseValue, 9);
    EXPECT_FLOAT_EQ(frame.extra, 0.25f);
    EXPECT_FLOAT_EQ(frame.flowSpeed, 1.5f);
}

// Each payload on a map whose session is ready: whether it is accepted and what it leaves.
struct PayloadCase {
    const char* what;
    // A member pointer lets one loop run the cases of all four receivers, and lets a test pick out
    // the session cases by comparing it.
    bool (Map::*receiver)(const std::string&);
    std::string payload;
    bool accepted;
    // Runs after the receiver for refused payloads too, to show that nothing was applied in part.
    std::function<void(Map&)> check;
};

// Lists valid payloads for each version next to ones with a wrong version, operation, length or
// name. A new case relies on the state that the calling test sets before each payload.
std::vector<PayloadCase> payloadCases()
{
    const auto shader = &Map::receiveWorldShader;
    const auto material = &Map::receiveMaterialCorruption;
    const auto light = &Map::receiveLightOverride;
    const auto session = &Map::receiveCorruptionSession;
    // These values must match the ones set in PayloadsOnTheGameMapAndOnASessionMap: the name
    // "before", walls 1 and ambient 5. Change both places together.
    const auto unchanged = [](Map& map) {
        EXPECT_EQ(map.getWorldShaderName(), "before");
        EXPECT_EQ(map.getMaterialCorruptionWalls(), 1);
        EXPECT_EQ(map.getLightOverrideAmbient(), 5);
        EXPECT_TRUE(map.isCorruptionReady());
    };
    return {
        {"session start again", session, bytes({1, 1}), true, unchanged},
        {"session end", session, bytes({1, 0}), true,
         [](Map& map) {
             EXPECT_FALSE(map.isCorruptionRequested());
             EXPECT_FALSE(map.hasMaterialCorruption());
         }},
        {"session version 2", session, bytes({2, 1}), false, unchanged},
        {"session byte 2", session, bytes({1, 2}), false, unchanged},
        {"session 3 bytes", session, bytes({1, 1, 0}), false, unchanged},
        {"session empty", session, "", false, unchanged},

        {"shader v1", shader, worldShaderSet(1, 1000, {255, 51}, {{255, 128, 0, 1}}, "map_corrupted"), true,
         [](Map& map) {
             EXPECT_EQ(map.getWorldShaderName(), "map_corrupted");
             // Levels are sent as bytes and divided by 255: 51 / 255 = 0.2. Version 1 has only two
             // levels, so glitch stays at 0 and flow speed at 1.
             EXPECT_FLOAT_EQ(map.getWorldShaderFog(), 0.2f);
             EXPECT_FLOAT_EQ(map.getWorldShaderGlitch(), 0.0f);
             EXPECT_FLOAT_EQ(map.getWorldShader().getFlowSpeed(), 1.0f);
             // The fourth byte of a colour is a switch and not a level: 1 gives full alpha, not 1
             // / 255.
             EXPECT_EQ(map.getWorldShader().getColors()[0], Color(1.0f, 128 / 255.0f, 0.0f, 1.0f));
             advanceClock(500);
             EXPECT_FLOAT_EQ(map.getWorldShaderIntensity(), 0.5f);
         }},
        {"shader v2", shader,
         worldShaderSet(2, 65535, {255, 0, 51, 102, 255, 255}, {{0, 0, 0, 0}, {0, 255, 0, 1}}, "a-Z_9"), true,
         [](Map& map) {
             EXPECT_EQ(map.getWorldShaderName(), "a-Z_9");
             EXPECT_FLOAT_EQ(map.getWorldShader().getExtra(), 1.0f);
             // The flow byte covers twice the range of the other levels: 255 reads as 2.0 and 0 as
             // no flow.
             EXPECT_FLOAT_EQ(map.getWorldShader().getFlowSpeed(), 2.0f);
             const auto colors = map.getWorldShader().getColors();
             // A record whose fourth byte is 0 leaves its slot transparent, but it still takes the
             // slot, so the green record is colour 1.
             EXPECT_EQ(colors[0], Color::alpha);
             EXPECT_EQ(colors[1], Color(0.0f, 1.0f, 0.0f, 1.0f));
             advanceClock(30000);
             // 30 of 60 seconds give 0.5; with the 65535 ms that were sent it would be about 0.46.
             EXPECT_FLOAT_EQ(map.getWorldShaderIntensity(), 0.5f) << "the fade is shortened to 60 s";
         }},
        {"shader v2 still flow", shader, worldShaderSet(2, 0, {255, 0, 0, 0, 0, 0}, {}, "x"), true,
         [](Map& map) { EXPECT_FLOAT_EQ(map.getWorldShader().getFlowSpeed(), 0.0f); }},
        {"shader clear", shader, bytes({1, 0, 0, 0}), true, [](Map& map) { EXPECT_EQ(map.getWorldShaderName(), ""); }},
        {"shader clear 5 bytes", shader, bytes({1, 0, 0, 0, 0}), false, unchanged},
        {"shader 3 bytes", shader, bytes({1, 0, 0}), false, unchanged},
        {"shader version 3", shader, bytes({3, 0, 0, 0}), false, unchanged},
        {"shader operation 2", shader, bytes({1, 2, 0, 0}), false, unchanged},
        {"shader v1 short", shader, bytes({1, 1, 0, 0, 1, 1, 0}), false, unchanged},
        {"shader v2 short", shader, bytes({2, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}), false, unchanged},
        {"shader 5 colours", shader,
         worldShaderSet(1, 0, {1, 1}, {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}, "x"),
         false, unchanged},
        {"shader colours cut", shader, bytes({1, 1, 0, 0, 1, 1, 2, 0, 0, 0, 1}), false, unchanged},
        {"shader name length 0", shader, worldShaderSet(1, 0, {1, 1}, {}, ""), false, unchanged},
        {"shader name length 65", shader, worldShaderSet(1, 0, {1, 1}, {}, std::string(65, 'a')), false, unchanged},
        {"shader name length 64", shader, worldShaderSet(1, 0, {1, 1}, {}, std::string(64, 'a')), true,
         [](Map& map) { EXPECT_EQ(map.getWorldShaderName(), std::string(64, 'a')); }},
        {"shader name with a dot", shader, worldShaderSet(1, 0, {1, 1}, {}, "a.b"), false, unchanged},
        {"shader trailing byte", shader, worldShaderSet(1, 0, {1, 1}, {}, "ab") + "x", false, unchanged},

        {"material v1", material, bytes({1, 1, 10, 20, 30, 0x78, 0x56, 0x34, 0x12}), true,
         [](Map& map) {
             // The seed is sent low byte first, so 78 56 34 12 reads as 0x12345678.
             EXPECT_EQ(map.getMaterialCorruption()->seed, 0x12345678);
             EXPECT_EQ(map.getMaterialCorruptionGround(), 30);
             EXPECT_EQ(map.getMaterialCorruptionDecor(), 0) << "nothing is taken over";
         }},
        {"material v2", material, bytes({2, 1, 1, 0, 0, 0, 0, 0, 0x80, 7, 8}), true,
         [](Map& map) {
             // The seed is signed: with only the top bit of its four bytes set, it is the lowest
             // 32-bit value.
             EXPECT_EQ(map.getMaterialCorruption()->seed, -0x80000000LL);
             EXPECT_EQ(map.getMaterialCorruptionDensity(), 7);
             EXPECT_EQ(map.getMaterialCorruptionComposite(), 8);
             // Later versions add bytes at the end: a set payload has 9 bytes in version 1, then
             // 11, 12 and 13. Fields that a version lacks read as 0, and a length that does not
             // fit the version is refused.
             EXPECT_EQ(map.getMaterialCorruptionTint(), 0);
         }},
        {"material v3", material, bytes({3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}), true,
         [](Map& map) { EXPECT_EQ(map.getMaterialCorruptionDecor(), 9); }},
        {"material v4", material, bytes({4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11}), true,
         [](Map& map) { EXPECT_EQ(map.getMaterialCorruptionTint(), 11); }},
        {"material without channels", material, bytes({2, 1, 0, 0, 0, 5, 0, 0, 0, 7, 8}), true,
         [](Map& map) { EXPECT_FALSE(map.hasMaterialCorruption()); }},
        {"material clear", material, bytes({1, 0}), true, [](Map& map) { EXPECT_FALSE(map.hasMaterialCorruption()); }},
        {"material clear 3 bytes", material, bytes({1, 0, 0}), false, unchanged},
        {"material v4 12 bytes", material, bytes({4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false, unchanged},
        {"material v1 10 bytes", material, bytes({1, 1, 1, 0, 0, 0, 0, 0, 0, 0}), false, unchanged},
        {"material version 5", material, bytes({5, 0}), false, unchanged},
        {"material version 0", material, bytes({0, 0}), false, unchanged},
        {"material operation 2", material, bytes({1, 2}), false, unchanged},
        {"material 1 byte", material, bytes({1}), false, unchanged},

        {"light v1", light, bytes({1, 1, 1, 250}), true,
         [](Map& map) {
             const LightOverride override = map.getLightOverride();
             EXPECT_EQ(override.active, 1);
             EXPECT_EQ(override.lightsOn, 1);
             // The ambient level sent was 250 and is limited to 100, where a glitch of 200 is kept
             // in the next case.
             EXPECT_EQ(override.ambientLevel, 100);
             EXPECT_EQ(override.glitch, 0);
         }},
        {"light v2", light, bytes({2, 1, 0, 40, 200}), true,
         [](Map& map) {
             EXPECT_EQ(map.getLightOverride().lightsOn, 0);
             EXPECT_EQ(map.getLightOverrideAmbient(), 40);
             EXPECT_EQ(map.getLightOverrideGlitch(), 200);
         }},
        {"light clear", light, bytes({2, 0}), true, [](Map& map) { EXPECT_FALSE(map.hasLightOverride()); }},
        {"light v1 5 bytes", light, bytes({1, 1, 1, 50, 0}), false, unchanged},
        {"light v2 4 bytes", light, bytes({2, 1, 1, 50}), false, unchanged},
        {"light clear 3 bytes", light, bytes({1, 0, 0}), false, unchanged},
        {"light version 3", light, bytes({3, 0}), false, unchanged},
        {"light operation 2", light, bytes({1, 2}), false, unchanged},
        {"light 1 byte", light, bytes({1}), false, unchanged},
    };
}

TEST_F(MapCorruptionTest, PayloadsOnTheGameMapAndOnASessionMap)
{
    auto sessionMap = std::make_shared<Map>();
    for(Map* map : {&g_map, sessionMap.get()}) {
        for(const PayloadCase& c : payloadCases()) {
            SCOPED_TRACE(std::string(map == &g_map ? "g_map: " : "session map: ") + c.what);
            // Switching off first drops what the previous case left. Without it the running
            // session would go on, as a second start changes nothing.
            map->setCorruptionEnabled(false);
            map->setCorruptionEnabled(true);
            pump();
            ASSERT_TRUE(map->isCorruptionReady());
            // No program has this name, but the map keeps the name, and that is all the check for
            // an unchanged state needs.
            map->setWorldShader("before", 0.0f, 0.0f, "", 0);
            map->setMaterialCorruption(1, 0, 0, 0);
            map->setLightOverride(false, 5);
            EXPECT_EQ((map->*c.receiver)(c.payload), c.accepted);
            c.check(*map);
        }
    }
}

TEST_F(MapCorruptionTest, PayloadsWithoutSessionAreAcceptedAndIgnored)
{
    for(const PayloadCase& c : payloadCases()) {
        // A session payload could start a session, and the remaining cases need a map without one.
        if(c.receiver == &Map::receiveCorruptionSession)
            continue;
        SCOPED_TRACE(c.what);
        // The result is true for malformed payloads as well, so without a session it does not tell
        // whether a payload was valid.
        EXPECT_TRUE((g_map.*c.receiver)(c.payload));
        EXPECT_EQ(g_map.getWorldShaderName(), "");
        EXPECT_FALSE(g_map.hasMaterialCorruption());
        EXPECT_FALSE(g_map.hasLightOverride());
    }
    EXPECT_EQ(takeEvents(), "");
}

TEST_F(MapCorruptionTest, MaterialAndLightSettersNeedARequestedSession)
{
    g_map.setMaterialCorruption(1, 2, 3, 4);
    g_map.setMaterialCorruptionTint(40);
    g_map.setLightOverride(true, 50);
    g_map.setLightOverrideGlitch(9);
    EXPECT_FALSE(g_map.hasMaterialCorruption());
    EXPECT_EQ(g_map.getLightOverrideGlitch(), 0);
    EXPECT_FALSE(g_map.setWorldShader("map_corrupted", 1.0f, 0.0f, "", 0));
    // Without a requested session the name is not stored either, unlike an unknown name on a ready
    // session.
    EXPECT_EQ(g_map.getWorldShaderName(), "");

    g_map.setCorruptionEnabled(true);
    g_map.setMaterialCorruptionExtras(5, 6);
    EXPECT_FALSE(g_map.hasMaterialCorruption()) << "extras only go into existing settings";
    // The tint counts as a channel, so it creates the settings that the extras alone could not,
    // with the walls at 0.
    g_map.setMaterialCorruptionTint(40);
    EXPECT_EQ(g_map.getMaterialCorruptionTint(), 40);
    EXPECT_EQ(g_map.getMaterialCorruptionWalls(), 0);
    g_map.setMaterialCorruptionDecor(-3);
    g_map.setMaterialCorruption(300, -5, 0, 7);
    // Channels are limited to 0 to 255: 300 becomes 255 and -5 becomes 0.
    EXPECT_EQ(g_map.getMaterialCorruptionWalls(), 255);
    EXPECT_EQ(g_map.getMaterialCorruptionWater(), 0);
    EXPECT_EQ(g_map.getMaterialCorruptionTint(), 40) << "kept";
    g_map.setMaterialCorruptionExtras(999, 12);
    EXPECT_EQ(g_map.getMaterialCorruptionDensity(), 255);
    EXPECT_EQ(g_map.getMaterialCorruptionComposite(), 12);
    g_map.setMaterialCorruption(0, 0, 0, 7);
    // With the tint at 0 too, the settings are gone, although density 255 and composite 12 were
    // set above. Those two and the seed do not count as channels.
    g_map.setMaterialCorruptionTint(0);
    EXPECT_FALSE(g_map.hasMaterialCorruption()) << "no channel left";

    g_map.setLightOverrideGlitch(300);
    EXPECT_EQ(g_map.getLightOverrideGlitch(), 255);
    EXPECT_FALSE(g_map.hasLightOverride()) << "the glitch does not switch the override on";
    g_map.setLightOverride(true, 150);
    EXPECT_TRUE(g_map.hasLightOverride());
    EXPECT_EQ(g_map.getLightOverrideAmbient(), 100);
    // Switching the override on keeps the glitch set before it, while its own ambient level of 150
    // is limited to 100.
    EXPECT_EQ(g_map.getLightOverrideGlitch(), 255);
    // Lets the load requested above finish within this test.
    pump();
}

}
