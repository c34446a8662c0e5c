/*
 * Checks how an item gets its material class and, from that, its corruption look. The class comes
 * from a registry filled by client or server id, or else from a heuristic guess that the pixels
 * seen at bake time can settle differently. The map's corruption settings and the item's position
 * then pick a shared look through variantFor. The runtime, map, item types and shader manager are
 * globals, so the fixtures reset them around the tests. A derived fixture adds a Lua state and
 * drives the same calls from scripts.
 */
#include "client/world/mapfiletest.h"
#include "framework/lua/luachunk.h"

#include <client/effects/materialcorruption.h>
#include <client/effectsruntime/materialcorruptionruntime.h>
#include <client/effectsruntime/shadermanager.h>

#include <framework/lua/luainterface.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

// The world test catalogue with its item-type database; heuristics on and an empty registry. The walls are the
// blocking items and the water the on-top ones, registered by each test that needs them.
class MaterialCorruptionRuntimeTest : public MapFileTest {
protected:
    void SetUp() override
    {
        // The base goes first. Registry and heuristics flag live in a global object, so both are
        // put back to known values here as well as in TearDown.
        MapFileTest::SetUp();
        g_materialCorruption.clearRegistry();
        g_materialCorruption.setHeuristics(true);
    }
    void TearDown() override
    {
        g_materialCorruption.clearRegistry();
        g_materialCorruption.setHeuristics(true);
        // Assigning a fresh Map drops the corruption session, its settings and any item that a
        // test left on a tile when an ASSERT ended it early.
        g_map = Map();
        g_shaders.terminate();
        MapFileTest::TearDown();
    }

    // Classifies the bare thing type without creating an item, so map settings and position play
    // no part. The flag-flipping test also calls this from a second thread.
    static std::uint8_t classOf(int id)
    {
        return g_materialCorruption.classify(g_things.rawGetThingType(id, ThingCategoryItem));
    }

    // A size × size frame: the first waterPixels pixels bluish water, the rest sand.
    static std::vector<std::uint8_t> frame(int waterPixels, int size)
    {
        // Four bytes per pixel: red, green, blue and an opaque alpha.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size * 4));
        for(int k = 0; k < size * size; ++k) {
            // Water fills the frame row by row from the start: frame(205, 32) has six full water
            // rows and 13 water pixels in the seventh.
            const bool water = k < waterPixels;
            pixels[k * 4] = water ? 20 : 200;
            pixels[k * 4 + 1] = water ? 80 : 180;
            pixels[k * 4 + 2] = water ? 120 : 120;
            pixels[k * 4 + 3] = 255;
        }
        return pixels;
    }
    // Offers one generated frame to the runtime and returns the class it decides on. The fallback
    // is what the caller would use without the bake, and it comes back for an id the runtime does
    // not know.
    static std::uint8_t bake(int id, std::uint8_t fallback, int waterPixels, int size = 32)
    {
        const std::vector<std::uint8_t> pixels = frame(waterPixels, size);
        // The frame is tightly packed, so one row is size * 4 bytes long, and the region covers
        // the whole of it.
        return g_materialCorruption.classAtBake(static_cast<std::uint32_t>(id), fallback, pixels.data(), size * 4, 0, 0,
                                                size, size);
    }
};

TEST_F(MaterialCorruptionRuntimeTest, RegistersClientIdsAndCountsThemPerClass)
{
    // The result counts the ids whose class changed, not the ids passed in: repeating Blocking
    // under the same class gives 0.
    EXPECT_EQ(g_materialCorruption.registerClientIds(MaterialWall, {Blocking, Common}), 2);
    EXPECT_EQ(g_materialCorruption.registerClientIds(MaterialWall, {Blocking}), 0);
    EXPECT_EQ(g_materialCorruption.registeredCount(MaterialWall), 2u);
    // An id holds one class at a time. Moving Blocking to water takes it out of the wall count,
    // which drops from 2 to 1 and leaves only Common.
    EXPECT_EQ(g_materialCorruption.registerClientIds(MaterialWater, {Blocking}), 1);
    EXPECT_EQ(g_materialCorruption.registeredCount(MaterialWall), 1u);
    EXPECT_EQ(g_materialCorruption.registeredCount(MaterialWater), 1u);
    EXPECT_EQ(classOf(Blocking), MaterialWater);
    // Unusable ids are skipped; class 0 marks items as never corrupted.
    EXPECT_EQ(g_materialCorruption.registerClientIds(MaterialWall, {0, -5, 999999}), 0);
    // MaterialNone is a registration with its own count, and it overrides the heuristic guess that
    // would make Ground a ground item.
    EXPECT_EQ(g_materialCorruption.registerClientIds(MaterialNone, {Ground}), 1);
    EXPECT_EQ(classOf(Ground), MaterialNone);
    EXPECT_EQ(g_materialCorruption.registeredCount(MaterialNone), 1u);
    // Asking for the count of a class outside 0..5 gives 0, while registering under such a class
    // throws.
    EXPECT_EQ(g_materialCorruption.registeredCount(6), 0u);
    EXPECT_EQ(g_materialCorruption.registeredCount(-1), 0u);
    for(int bad : {6, -1})
        EXPECT_THROW(g_materialCorruption.registerClientIds(bad, {Common}), std::runtime_error);

    g_materialCorruption.clearRegistry();
    EXPECT_EQ(g_materialCorruption.registeredCount(MaterialWater), 0u);
    // With its registration gone, Blocking falls back to the heuristic guess, not to none.
    EXPECT_EQ(classOf(Blocking), MaterialDecor);
}

TEST_F(MaterialCorruptionRuntimeTest, RegistersServerIdsThroughTheItemTypes)
{
    // Low 16 bits pick the item type; ids without one are skipped.
    EXPECT_EQ(g_materialCorruption.registerServerIds(
                  MaterialGround, {serverId(Common), serverId(Blocking) + 65536, 0, -3, 65536, 60000}),
              2);
    // Two of the six ids counted. Adding 65536 leaves the low 16 bits of Blocking's server id as
    // they were, while 65536 alone leaves 0, which has no item type.
    EXPECT_EQ(classOf(Common), MaterialGround);
    EXPECT_EQ(classOf(Blocking), MaterialGround);
    EXPECT_THROW(g_materialCorruption.registerServerIds(9, {serverId(Common)}), std::runtime_error);
}

// Follows a class from the first guess through the bake that settles it. The order of the calls
// matters, because a settled class carries over to the later lines until the heuristics are
// switched off and on.
TEST_F(MaterialCorruptionRuntimeTest, HeuristicsGuessAndBakesSettle)
{
    EXPECT_EQ(classOf(Ground), MaterialGround);
    EXPECT_EQ(classOf(Border), MaterialShore);
    EXPECT_EQ(classOf(Common), MaterialDecor);
    EXPECT_EQ(classOf(0), MaterialNone);
    // A watery ground frame settles as shore; a dry border frame becomes decor; both stay so.
    EXPECT_EQ(bake(Ground, MaterialGround, 205), MaterialShore);
    // The frame before had 205 water pixels of 1024, about 200.2 per mille, which was enough for
    // shore. This one has none and still gives shore, so the first bake decides.
    EXPECT_EQ(bake(Ground, MaterialGround, 0), MaterialShore);
    // 10 of 1024 pixels is under 10 per mille, far too dry for a shore.
    EXPECT_EQ(bake(Border, MaterialShore, 10), MaterialDecor);
    EXPECT_EQ(classOf(Border), MaterialDecor);
    // A share just below 200 per mille, or too few water pixels at a high share: the guess stands for ground.
    for(const auto& [water, size] : {std::pair{204, 32}, std::pair{23, 8}}) {
        // Switching off and on drops the settled classes. Without it Ground would still be shore
        // from the bakes above, or settled by the previous pass of this loop.
        g_materialCorruption.setHeuristics(false);
        g_materialCorruption.setHeuristics(true);
        EXPECT_EQ(classOf(Ground), MaterialGround);
        // 204 of 1024 pixels is about 199.2 per mille and misses the share. 23 of 64 is about 359
        // per mille but fails on the number of water pixels alone.
        EXPECT_EQ(bake(Ground, MaterialGround, water, size), MaterialGround) << water;
        // A frame made of water only can no longer turn Ground into shore, because the bake before
        // already settled it as ground.
        EXPECT_EQ(bake(Ground, MaterialGround, 1024), MaterialGround) << "settled";
    }
    // Registered, settled or unknown ids: the bake changes nothing.
    g_materialCorruption.registerClientIds(MaterialWall, {Stackable});
    EXPECT_EQ(classOf(Common), MaterialDecor);
    EXPECT_EQ(bake(Stackable, MaterialDecor, 1024), MaterialWall);
    // The fallback is wall and the frame is all water, yet the decor class found two lines earlier
    // wins over both.
    EXPECT_EQ(bake(Common, MaterialWall, 1024), MaterialDecor);
    EXPECT_EQ(bake(Translucent, MaterialWater, 1024), MaterialWater);
    EXPECT_EQ(bake(60000, MaterialWall, 1024), MaterialWall);

    // Off: every unregistered item is none until heuristics come back; registered ids keep their class.
    g_materialCorruption.setHeuristics(false);
    EXPECT_FALSE(g_materialCorruption.getHeuristics());
    // Switching off hides the guesses but not the registry, so Stackable below stays a wall.
    EXPECT_EQ(classOf(Ground), MaterialNone);
    EXPECT_EQ(classOf(Stackable), MaterialWall);
    g_materialCorruption.setHeuristics(true);
    EXPECT_EQ(classOf(Ground), MaterialGround);
}

// Equal arguments must return the same object, so that many items can share one state. The cache
// that makes this possible has a fixed limit and must not keep states alive after it is emptied.
TEST_F(MaterialCorruptionRuntimeTest, StatesAreSharedAndTheCacheIsBounded)
{
    const auto first = g_materialCorruption.state(MaterialWall, 2, 1, 77, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, g_materialCorruption.state(MaterialWall, 2, 1, 77, 0));
    EXPECT_EQ(first->materialClass, MaterialWall);
    EXPECT_EQ(first->level, 2);
    EXPECT_EQ(first->variant, 1);
    EXPECT_EQ(first->seed, 77u);
    // Only the last argument, the tint, differs, and that is enough for a separate state.
    EXPECT_NE(first, g_materialCorruption.state(MaterialWall, 2, 1, 77, 1));
    EXPECT_THROW(g_materialCorruption.state(MaterialWall, 5, 0, 1, 0), std::runtime_error);

    // Only the cache holds the states: the 257th distinct one empties it first.
    g_materialCorruption.clearRegistry();
    // The clear above has to empty the cache too: the two wall states made earlier would otherwise
    // push it over its limit inside the loop and expire this one early. A weak pointer is used
    // because a shared one would keep the state alive by itself.
    const std::weak_ptr<const CreatureRecolorState> oldest = g_materialCorruption.state(MaterialDecor, 1, 0, 0, 0);
    // Seed 0 is already cached, so seeds 1 to MaxStates - 1 fill the cache exactly to its limit.
    for(std::uint32_t seed = 1; seed < MaterialCorruptionRuntime::MaxStates; ++seed)
        g_materialCorruption.state(MaterialDecor, 1, 0, seed, 0);
    EXPECT_FALSE(oldest.expired());
    // A seed not used before makes one state too many. The whole cache goes, not just one entry,
    // and the oldest state with it.
    g_materialCorruption.state(MaterialDecor, 1, 0, 9999, 0);
    EXPECT_TRUE(oldest.expired());
}

// Runs a table of settings and positions through variantFor. The expected variants depend on seed
// and position, so moving a row to another tile or changing its seed can change its result.
TEST_F(MaterialCorruptionRuntimeTest, ItemsFollowTheLevelDensityAndCompositeRules)
{
    // The setters used in the loop have an effect only while a session is running, so it is opened
    // once here and kept for all rows.
    g_map.setCorruptionEnabled(true);
    ASSERT_TRUE(g_map.isCorruptionReady());
    g_materialCorruption.registerClientIds(MaterialWall, {Blocking});
    g_materialCorruption.registerClientIds(MaterialWater, {OnTop});

    // Zero means the setting is off. The rows use designated initializers, which must follow the
    // order of these members.
    struct Settings {
        int walls = 0, water = 0, ground = 0, seed = 0, density = 0, composite = 0, decor = 0, tint = 0;
    };
    // The class is a plain number: 1 wall, 2 water, 3 shore, 4 ground and 5 decor. In the rows
    // that fail a roll or have a zero level byte, a look that still appears has variant 3.
    struct Look {
        int cls, level, variant, tint;
    };
    struct Case {
        const char* name;
        int item;
        Position position;
        Settings settings;
        // Empty when no state may come back. A failed roll leaves decor without a look unless a
        // tint is set, while ground keeps one even then.
        std::optional<Look> look;
    };
    // A nonzero level byte gives level 1 + byte / 64: 63 gives 1, 64 gives 2, 191 gives 3 and 192
    // gives 4. At full composite the tiles of a 2 × 2 block share one picture: in the block at
    // (100, 200) the variant is 8 + x % 2 + 2 * (y % 2), so (101, 201) gets 11. Tile (102, 200)
    // opens the next block and gets 12.
    const Case cases[] = {
        {"level byte 63", Blocking, {100, 200, 7}, {.walls = 63, .seed = 11}, Look{1, 1, 1, 0}},
        {"level byte 64", Blocking, {101, 200, 7}, {.walls = 64, .seed = 11}, Look{1, 2, 1, 0}},
        {"level byte 191", Blocking, {102, 200, 7}, {.walls = 191, .seed = 11}, Look{1, 3, 1, 0}},
        {"level byte 192", Blocking, {103, 200, 7}, {.walls = 192, .seed = 11}, Look{1, 4, 1, 0}},
        {"negative seed", Blocking, {104, 205, 6}, {.walls = 255, .seed = -5}, Look{1, 4, 0, 0}},
        {"water", OnTop, {300, 301, 7}, {.water = 10, .seed = 3}, Look{2, 1, 2, 0}},
        {"shore reads the water level",
         Border,
         {301, 301, 7},
         {.walls = 200, .water = 130, .seed = 3},
         Look{3, 3, 1, 0}},
        {"ground passes the level roll", Ground, {500, 77, 7}, {.ground = 100, .seed = 9}, Look{4, 2, 2, 0}},
        {"ground fails the level roll", Ground, {502, 77, 7}, {.ground = 100, .seed = 9}, Look{4, 2, 3, 0}},
        {"ground fails again", Ground, {506, 77, 7}, {.ground = 100, .seed = 9}, Look{4, 2, 3, 0}},
        {"ground level roll", Ground, {505, 77, 7}, {.ground = 100, .seed = 9}, Look{4, 2, 1, 0}},
        {"full density", Ground, {502, 78, 7}, {.ground = 100, .seed = 9, .density = 255}, Look{4, 2, 1, 0}},
        {"thin density", Ground, {502, 79, 7}, {.ground = 100, .seed = 9, .density = 1}, Look{4, 2, 3, 0}},
        {"composite quarter 0",
         Blocking,
         {100, 200, 7},
         {.walls = 128, .seed = 21, .composite = 255},
         Look{1, 3, 8, 0}},
        {"composite quarter 1",
         Blocking,
         {101, 200, 7},
         {.walls = 128, .seed = 21, .composite = 255},
         Look{1, 3, 9, 0}},
        {"composite quarter 2",
         Blocking,
         {100, 201, 7},
         {.walls = 128, .seed = 21, .composite = 255},
         Look{1, 3, 10, 0}},
        {"composite quarter 3",
         Blocking,
         {101, 201, 7},
         {.walls = 128, .seed = 21, .composite = 255},
         Look{1, 3, 11, 0}},
        {"next composite block",
         Blocking,
         {102, 200, 7},
         {.walls = 128, .seed = 21, .composite = 255},
         Look{1, 3, 12, 0}},
        {"ground composite", Ground, {41, 61, 8}, {.ground = 1, .seed = 21, .composite = 255}, Look{4, 1, 7, 0}},
        {"decor passes its roll", Common, {700, 3, 7}, {.seed = 1, .decor = 1}, Look{5, 1, 1, 0}},
        {"decor fails its roll", Common, {701, 3, 7}, {.seed = 1, .decor = 1}, std::nullopt},
        {"decor fails, tinted", Common, {701, 3, 7}, {.seed = 1, .decor = 1, .tint = 40}, Look{5, 1, 3, 40}},
        {"decor tinted", Common, {703, 3, 7}, {.seed = 1, .decor = 1, .tint = 40}, Look{5, 1, 2, 40}},
        {"decor ignores composite", Common, {700, 3, 7}, {.seed = 1, .composite = 255, .decor = 1}, Look{5, 1, 1, 0}},
        {"level byte 0", Blocking, {1, 1, 7}, {.water = 50, .seed = 1}, std::nullopt},
        {"level byte 0, tinted", Blocking, {1, 1, 7}, {.water = 50, .seed = 1, .tint = 50}, Look{1, 1, 3, 50}},
        {"never corrupted",
         GroundNeverHides,
         {1, 1, 7},
         {.walls = 255, .water = 255, .ground = 255, .seed = 1},
         std::nullopt},
    };
    // Registered as none, this item must stay without a look even at full level bytes.
    g_materialCorruption.registerClientIds(MaterialNone, {GroundNeverHides});
    for(const Case& c : cases) {
        // Clears what the previous row set, so that a row depends only on its own settings.
        g_map.clearMaterialCorruption();
        g_map.setMaterialCorruptionDecor(c.settings.decor);
        g_map.setMaterialCorruptionTint(c.settings.tint);
        g_map.setMaterialCorruption(c.settings.walls, c.settings.water, c.settings.ground, c.settings.seed);
        g_map.setMaterialCorruptionExtras(c.settings.density, c.settings.composite);
        const ItemPtr item = Item::create(c.item);
        g_map.addThing(item, c.position);
        // The look is read while the item lies on its tile, since the position feeds the result.
        // The item is removed before the checks, so a failing ASSERT leaves nothing behind.
        const auto state = g_materialCorruption.variantFor(item.get());
        g_map.removeThing(item);
        ASSERT_EQ(state != nullptr, c.look.has_value()) << c.name;
        if(!state)
            continue;
        EXPECT_EQ(state->materialClass, c.look->cls) << c.name;
        EXPECT_EQ(state->level, c.look->level) << c.name;
        EXPECT_EQ(state->variant, c.look->variant) << c.name;
        EXPECT_EQ(state->tint, c.look->tint) << c.name;
        // The state keeps the seed unsigned, so the row with seed -5 must report 4294967291.
        EXPECT_EQ(state->seed, static_cast<std::uint32_t>(c.settings.seed)) << c.name;
    }
}

TEST_F(MaterialCorruptionRuntimeTest, NoLookOffTheMapOrWithoutASession)
{
    // Common is an unregistered item, so its decor class comes from the heuristics and its look
    // from the decor and tint settings.
    const ItemPtr item = Item::create(Common);
    EXPECT_FALSE(g_materialCorruption.variantFor(nullptr));
    g_map.addThing(item, Position(10, 10, 7));
    // Settings need a session, and the session must be ready.
    g_map.setMaterialCorruptionDecor(255);
    EXPECT_FALSE(g_materialCorruption.variantFor(item.get()));
    g_map.setCorruptionEnabled(true);
    // The decor value set before the session opened was not kept, so a running session alone gives
    // no look.
    EXPECT_FALSE(g_materialCorruption.variantFor(item.get()));
    g_map.setMaterialCorruptionDecor(255);
    // With a tint set the item has a look whether or not it passes the decor roll, so the check
    // does not hang on the position.
    g_map.setMaterialCorruptionTint(9);
    EXPECT_TRUE(g_materialCorruption.variantFor(item.get()));
    g_map.resetCorruptionSession();
    EXPECT_FALSE(g_materialCorruption.variantFor(item.get()));
    // An item in a container is not on the map.
    g_map.setCorruptionEnabled(true);
    // Session and settings are brought back so that the missing look below can only come from the
    // item having no tile.
    g_map.setMaterialCorruptionDecor(255);
    g_map.setMaterialCorruptionTint(9);
    const ItemPtr carried = Item::create(Common);
    EXPECT_FALSE(g_materialCorruption.variantFor(carried.get()));
    g_map.removeThing(item);
}

TEST_F(MaterialCorruptionRuntimeTest, HeuristicsFlagIsSafeToFlipWhileItemsAreClassified)
{
    // Lua flips the flag on the logic thread while another thread keeps classifying and asking for it.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        // The reader checks nothing, because the flag may have either value at any moment. The
        // test is about both threads getting through without harm.
        while(!stop) {
            g_materialCorruption.getHeuristics();
            classOf(Ground);
        }
    });
    for(int k = 0; k < 2000; ++k)
        g_materialCorruption.setHeuristics(k % 2 == 0);
    // The flag must be set before the join, or the reader would loop forever.
    stop = true;
    reader.join();
    // The last pass of the loop, k = 1999, leaves the heuristics off, and the check below needs
    // them on.
    g_materialCorruption.setHeuristics(true);
    EXPECT_EQ(classOf(Ground), MaterialGround);
}

// The Lua table, on a real Lua state.
class MaterialCorruptionLuaTest : public MaterialCorruptionRuntimeTest {
protected:
    // The Lua state must exist before the functions are registered in it, and TearDown ends it
    // before the base resets the globals.
    void SetUp() override
    {
        MaterialCorruptionRuntimeTest::SetUp();
        g_lua.init();
        g_materialCorruption.registerLuaFunctions();
    }
    void TearDown() override
    {
        g_lua.terminate();
        MaterialCorruptionRuntimeTest::TearDown();
    }
};

// Works with literal ids: 100 is guessed as ground, and server id 1103 stands for client id 103.
// classifyItem looks only at the low 16 bits, so 65536 + 103 finds item 103 while 65536 finds
// none. After clearRegistry the heuristics are still off, so even 104 has no class.
TEST_F(MaterialCorruptionLuaTest, ScriptsRegisterAndClassify)
{
    runLuaChunk(R"(
        local ground = g_materialCorruption.classifyItem(100)
        assert(ground == 4, 'ground ' .. tostring(ground))
        assert(g_materialCorruption.registerClientIds(1, {107, 104}) == 2)
        assert(g_materialCorruption.registerServerIds(2, {1103}) == 1)
        assert(g_materialCorruption.registeredCount(1) == 2)
        assert(g_materialCorruption.registeredCount(7) == 0)
        assert(g_materialCorruption.classifyItem(104) == 1)
        assert(g_materialCorruption.classifyItem(65536 + 103) == 2)
        for _, id in ipairs({0, -4, 65536, 60000}) do
            assert(g_materialCorruption.classifyItem(id) == 0, 'id ' .. id)
        end
        assert(g_materialCorruption.getHeuristics() == true)
        g_materialCorruption.setHeuristics(false)
        assert(g_materialCorruption.getHeuristics() == false)
        assert(g_materialCorruption.classifyItem(100) == 0)
        g_materialCorruption.clearRegistry()
        assert(g_materialCorruption.classifyItem(104) == 0)
        local ok, message = pcall(g_materialCorruption.registerClientIds, 6, {104})
        assert(not ok and message:find('Material corruption class must be 0..5', 1, true), message)
    )");
}

// An id beyond a 32-bit integer is skipped like any other value that is no integer, not registered as the
// item its low bits name; a class beyond it is a Lua error.
TEST_F(MaterialCorruptionLuaTest, NumbersBeyondAnIntegerNameNoItem)
{
    // The low bits of 2^32 + 104 would name item 104 and those of 2^32 + 1 the wall class, so a
    // silent cut to 32 bits would show up here as a wrong registration.
    runLuaChunk(R"(
        assert(g_materialCorruption.registerClientIds(1, {2^32 + 104, 'x', 107}) == 1)
        assert(g_materialCorruption.classifyItem(107) == 1)
        assert(g_materialCorruption.classifyItem(104) ~= 1)
        assert(g_materialCorruption.registerServerIds(2, {2^32 + 1103}) == 0)
        assert(g_materialCorruption.registeredCount(2) == 0)
        local ok, message = pcall(g_materialCorruption.registerClientIds, 2^32 + 1, {104})
        assert(not ok and message:find("attempt to cast a 'number' lua value to 'int'", 1, true), message)
        assert(not pcall(g_materialCorruption.classifyItem, 2^32 + 104))
    )");
}

TEST_F(MaterialCorruptionLuaTest, ServerIdsNeedTheItemTypes)
{
    // Restarting the thing manager drops the item types that the fixture loaded. Only the client
    // catalogue is loaded again, so client ids exist but server ids cannot be translated.
    g_things.terminate();
    g_things.init();
    write("world.dat", fixtures::datFile(testCatalogue()));
    ASSERT_TRUE(g_things.loadDat("world.dat"));
    runLuaChunk(R"(
        local ok, message = pcall(g_materialCorruption.registerServerIds, 1, {1104})
        assert(not ok and message:find('Load items.krb before registering server ids', 1, true), message)
    )");
}

} // namespace
