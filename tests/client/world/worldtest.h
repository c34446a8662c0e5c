#pragma once

#include "client/appearance/appearancefixtures.h"
#include "client/appearance/appearancetest.h"
#include "recordingworldhost.h"

#include <client/appearance/protocolsettings.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/creature.h>
#include <client/world/item.h>
#include <client/world/map.h>
#include <client/world/statictext.h>
#include <client/world/tile.h>
#include <client/world/worldsettings.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/resourcemanager.h>

#include <cstdint>
#include <fstream>
#include <string>

// Item ids of the test catalogue, named after the appearance attributes each one carries.
enum TestItem : int {
    Ground = 100,       // ground, speed 150, minimap colour 12
    Border,             // ground border, minimap colour 0x0134 (low byte 0x34)
    OnBottom,           // on-bottom
    OnTop,              // on-top
    Common,             // no attribute
    FixedItem,          // not moveable
    BottomAndTop,       // on-bottom and on-top
    Blocking,           // not walkable
    ForceUse,           // force use
    Translucent,        // translucent
    IgnoredByLook,      // ignore look
    FullGround,         // ground, speed 0, full ground
    Elevated,           // elevation 8
    Wide,               // 2 × 1 squares
    BlocksUse,          // attribute 11
    LookBlockingBottom, // on-bottom and blocks looking through
    NotPathable,        // not pathable
    HookEast,           // hooks east
    GroundNeverHides,   // ground that never hides the floors above
    Stackable,          // stackable, 4 × 2 patterns
    LastTestItem = Stackable
};

constexpr int TestCreatures = 3; // 1 has three phases
constexpr int TestEffects = 13;  // 13 is the invisible look
constexpr int TestMissiles = 3;

// A real catalogue read from a generated appearance file, a fresh g_map, fresh settings, a recording host in the
// session's place and the frame clock per test.
class WorldTest : public AppearanceTest {
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        g_protocolSettings = ProtocolSettings();
        g_worldSettings = WorldSettings();
        g_things.init();
        write("world.dat", fixtures::datFile(testCatalogue()));
        ASSERT_TRUE(g_things.loadDat("world.dat"));
        g_clock.set(1'000'000'000);
        m_previousHost = g_worldHost;
        g_worldHost = &host;
        g_map = Map();
    }

    // The appearance file of the test catalogue: the items above, then the creatures, effects and missiles.
    static fixtures::DatFile testCatalogue()
    {
        using fixtures::Bytes;
        fixtures::DatFile file;
        file.highestItem = LastTestItem;
        file.highestCreature = TestCreatures;
        file.highestEffect = TestEffects;
        file.highestMissile = TestMissiles;
        const auto attrs = [](std::initializer_list<int> flags) {
            Bytes bytes;
            for(int flag : flags)
                bytes.u8(static_cast<std::uint32_t>(flag));
            return bytes.data;
        };
        const auto item = [&](const std::string& attributes, int width = 1) {
            fixtures::Entry entry;
            entry.attributes = attributes;
            entry.width = width;
            file.entries.push_back(fixtures::classicEntry(entry));
        };
        item(Bytes().u8(0).u16(150).u8(28).u16(12).data);
        item(Bytes().u8(1).u8(28).u16(0x0134).data);
        item(attrs({2}));
        item(attrs({3}));
        item("");
        item(attrs({13}));
        item(attrs({2, 3}));
        item(attrs({12}));
        item(attrs({6}));
        item(attrs({23}));
        item(attrs({31}));
        item(Bytes().u8(0).u16(0).u8(30).data);
        item(Bytes().u8(25).u16(8).data);
        item("", 2);
        item(attrs({11}));
        item(attrs({2, 14}));
        item(attrs({15}));
        item(attrs({19}));
        item(Bytes().u8(0).u16(100).u8(22).data);
        fixtures::Entry coins;
        coins.attributes = attrs({5});
        coins.patternX = 4;
        coins.patternY = 2;
        file.entries.push_back(fixtures::classicEntry(coins));
        // Creature 1 walks in two frames after its standing one; stackables show four by two counts.
        fixtures::Entry walker;
        walker.phases = 3;
        file.entries.push_back(fixtures::classicEntry(walker));
        for(int i = 1; i < TestCreatures + TestEffects + TestMissiles; ++i)
            item("");
        return file;
    }

    void TearDown() override
    {
        // Runs out every pending expiry: a speech text and its timer hold each other until it has run.
        for(std::size_t i = 0; i <= StaticText::MaxMessages; ++i)
            advance(3'600'000);
        g_map = Map();
        host = RecordingWorldHost();
        g_worldHost = m_previousHost;
        g_protocolSettings = ProtocolSettings();
        g_worldSettings = WorldSettings();
        g_dispatcher.poll();
        g_things.terminate();
        AppearanceTest::TearDown();
    }

    static ItemPtr item(int id) { return Item::create(id); }

    RecordingWorldHost host;

    // Moves the frame clock on and runs what became due.
    static void advance(std::int64_t millis)
    {
        g_clock.set(g_clock.micros() + millis * 1000);
        g_dispatcher.poll();
    }

private:
    WorldHost* m_previousHost = nullptr;
};

// The test catalogue's appearance file, for fixtures on other bases than WorldTest.
struct TestCatalogue : WorldTest {
    static std::string bytes() { return fixtures::datFile(testCatalogue()); }
    void TestBody() override {}
};
