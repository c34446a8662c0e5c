/*
 * Calls the appearance singletons from Lua chunks and checks what comes back as text. SetUp writes
 * a small catalogue of two items and two sprites whose values the tests expect to read again; each
 * test loads the files it needs. A chunk leaves its results in Lua globals, run reports any Lua
 * error, and global fetches a result for comparison on the C++ side. The singletons outlive a
 * single test, so TearDown has to empty them before the next one starts.
 */
#include "client/appearance/appearancefixtures.h"
#include "client/appearance/appearancetest.h"

#include <client/appearance/auramanager.h>
#include <client/appearance/spritecorrectionmanager.h>
#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/client.h>

#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>

using fixtures::Bytes;

namespace {

// The appearance singletons and classes as Lua sees them, on a real Lua state over generated files.
class AppearanceLuaTest : public AppearanceTest {
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        // The Lua state must exist before the functions are registered on it.
        g_lua.init();
        g_client.registerLuaFunctions();
        g_things.init();

        fixtures::DatFile file;
        file.signature = 0xBEEF;
        // Item ids start at 100, so a highest id of 101 matches the two entries below.
        file.highestItem = 101;
        fixtures::Entry first;
        // The 7, "shield" and 30 written here come back as the market category, name and required
        // level in LoadsAndReadsTheCatalogue. The leading 4 is the attribute that
        // findThingTypeByAttr looks for there, and only this entry has it.
        first.attributes = Bytes().u8(4).u8(33).u16(7).u16(100).u16(101).str("shield").u16(2).u16(30).data;
        first.spriteIds = {1};
        fixtures::Entry second;
        // Two patterns across need two sprite ids: pattern 0 draws sprite 2 and pattern 1 draws
        // sprite 1.
        second.patternX = 2;
        second.spriteIds = {2, 1};
        file.entries = {fixtures::classicEntry(first), fixtures::classicEntry(second)};
        write("things.dat", fixtures::datFile(file));
        // Sprite ids count from 1 in this order, so id 1 is the partly filled sprite and id 2 the
        // full one.
        write("things.spr", fixtures::spriteFile({fixtures::rectPixels(3, 5, 20, 31, 255, 0, 0),
                                                  fixtures::rectPixels(0, 0, 31, 31, 0, 0, 255)},
                                                 0x77));
        write("items.krb", fixtures::krbFile({{5, 100, 100, "shield", ""}, {5, 101, 101, "buckler", ""}}));
    }

    void TearDown() override
    {
        g_things.terminate();
        g_sprites.terminate();
        g_auras.clear();
        g_spriteCorrections.clear();
        // Runs what is still queued while the Lua state exists, since a pending loadDatAsync may
        // yet call its Lua functions.
        g_dispatcher.poll();
        g_lua.terminate();
        AppearanceTest::TearDown();
    }

    // Runs a chunk; a Lua error fails the test with its text.
    void run(const std::string& code)
    {
        lua_State* L = g_lua.getLuaState();
        // Nonzero for syntax errors as well as runtime errors. The failure is not fatal, so the
        // test goes on and its later checks report too.
        if(luaL_dostring(L, code.c_str()) != 0) {
            ADD_FAILURE() << "Lua error: " << lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        // luaL_dostring leaves a chunk's return values on the stack; clearing them gives the next
        // call an empty one.
        lua_settop(L, 0);
    }

    // Reads a Lua global as text, "nil" when it is unset, as after a chunk that failed before
    // assigning it. The pop keeps the stack level.
    std::string global(const std::string& name)
    {
        g_lua.getGlobal(name);
        std::string value = g_lua.isNil() ? "nil" : g_lua.toString();
        g_lua.pop();
        return value;
    }
};

TEST_F(AppearanceLuaTest, EveryNameIsAFunction)
{
    // Missing names are gathered into one text, so a failure lists all of them at once. A missing
    // table raises an error on indexing, which run reports.
    run(R"(
        local names = {
            g_things = {'loadDat', 'loadDatAsync', 'loadKrb', 'isDatLoaded', 'isKrbLoaded', 'getDatSignature',
                        'getSupportedDatFormatVersion', 'getThingType', 'getItemType', 'getThingTypes',
                        'findItemTypeByClientId', 'findItemTypeByName', 'findItemTypesByName', 'findItemTypesByString',
                        'findItemTypeByCategory', 'findThingTypeByAttr', 'create_missile_from_item',
                        'create_effect_from_item', 'create_outfit_from_effect', 'loadXml', 'loadKrml',
                        'reload_custom_animations', 'autoLoadDatEdits'},
            g_auras = {'load_file', 'get_aura_looktype_by_id', 'get_aura_coloring_by_id'},
            g_spriteCorrections = {'load_file'},
            Creature = {'set_bottom_aura_id', 'set_top_aura_id'},
            g_sprites = {'loadSpr', 'unload', 'isLoaded', 'getSprSignature', 'getSpritesCount'},
            ItemType = {'getServerId', 'getClientId'},
            ThingType = {'getId', 'getMarketData', 'getClothSlot', 'getCategory', 'getWidth', 'getHeight',
                         'isAnimateAlways', 'get_sprites_indexes', 'getLayers', 'getNumPatternX', 'getNumPatternY',
                         'getNumPatternZ', 'getAnimationPhases', 'getSpriteVisualRect'},
        }
        missing = ''
        for table, list in pairs(names) do
            for _, name in ipairs(list) do
                if type(_G[table][name]) ~= 'function' then missing = missing .. table .. '.' .. name .. ' ' end
            end
        end
    )");
    EXPECT_EQ(global("missing"), "");
}

TEST_F(AppearanceLuaTest, LoadsAndReadsTheCatalogue)
{
    // The asserts turn a refused load into a Lua error, so the chunk stops there with its text
    // instead of reading an empty catalogue.
    run(R"(
        assert(g_sprites.loadSpr('things'))
        assert(g_things.loadDat('things'))
        g_things.loadKrb('items.krb')
        local shield = g_things.getThingType(100, 0)
        local market = shield:getMarketData()
        local rect = g_things.getThingType(101, 0):getSpriteVisualRect(0, 1, 0, 0, 0)
        result = table.concat({
            tostring(g_things.isDatLoaded()), tostring(g_things.isKrbLoaded()), g_things.getDatSignature(),
            g_things.getSupportedDatFormatVersion(), g_sprites.getSprSignature(), g_sprites.getSpritesCount(),
            shield:getId(), shield:getCategory(), market.name, market.category, market.requiredLevel,
            #g_things.getThingTypes(0), #g_things.findThingTypeByAttr(4, 0),
            table.concat(g_things.getThingType(101, 0):get_sprites_indexes(), ','),
            rect.x .. ',' .. rect.y .. ',' .. rect.width .. ',' .. rect.height,
            g_things.getItemType(101):getClientId(), g_things.findItemTypeByName('shield'):getServerId(),
            #g_things.findItemTypesByString('l'), #g_things.findItemTypeByCategory(5)}, ' ')
    )");
    // 48879 is 0xBEEF and 119 is 0x77. getThingTypes(0) has 102 entries because ids 0 to 101 each
    // take a slot. The rectangle is that of sprite 1, with inclusive edges: 20 - 3 + 1 = 18 wide,
    // 31 - 5 + 1 = 27 high. Both "shield" and "buckler" contain an "l", hence the first 2 at the
    // end; both have category 5, hence the second.
    EXPECT_EQ(global("result"), "true true 48879 2 119 2 100 0 shield 7 30 102 1 2,1 3,5,18,27 101 100 2 2");
}

TEST_F(AppearanceLuaTest, AsyncLoadCallsBackThroughHeldFunctions)
{
    // No Lua variable refers to the callbacks once the calls return, so the forced collection
    // would free them if the loader did not hold them itself.
    run(R"(
        progress = {}
        refused = ''
        finished = 'no'
        g_things.loadDatAsync('things', function(percent) table.insert(progress, percent) end,
                              function(ok, err) finished = tostring(ok) .. '/' .. err end)
        g_things.loadDatAsync('things', function() end, function(ok, err) refused = tostring(ok) .. '/' .. err end)
        collectgarbage()
    )");
    // Read before any poll: the second load is refused during the call, while the first is still
    // in progress.
    EXPECT_EQ(global("refused"), "false/load already in progress");
    // Completion arrives through the dispatcher. Ten polls bound the wait, and a load that never
    // finishes leaves "no" for the check below to catch.
    for(int i = 0; i < 10 && global("finished") == "no"; ++i)
        g_dispatcher.poll();
    run("progressText = table.concat(progress, ',')");
    // Nothing follows the slash because a successful load passes an empty error text.
    EXPECT_EQ(global("finished"), "true/");
    EXPECT_EQ(global("progressText"), "95,100");

    // An unreadable file is reported within the call, without a poll. Getting this message and not
    // "load already in progress" also shows that the finished load has made room for another.
    run(R"(g_things.loadDatAsync('missing', function() end, function(ok, err) refused = tostring(ok) .. '/' .. err end))");
    EXPECT_EQ(global("refused"), "false/failed to read dat header from 'missing'");
}

TEST_F(AppearanceLuaTest, DocumentsLoadFromLuaAndRefusalsBecomeErrors)
{
    // Item 101 is "buckler" in items.krb. The XML is loaded after it and renames the item, so
    // finding "round shield" as 101 proves that the later document took effect.
    write("items.xml", "<items><item id=\"101\" name=\"round shield\"/></items>");
    write("auras.xml", "<auras><aura id=\"4\" looktype=\"9\"/></auras>");
    write("corrections.xml", "<sprite_corrections/>");
    // The inner aura element is never closed, so the document is not well-formed XML.
    write("broken.xml", "<auras><aura></auras>");
    // pcall keeps the expected refusal from ending the chunk. The message is searched as plain
    // text, so its dots and quotes are not taken as a pattern and a position prefix does no harm.
    // The aura set on the creature is checked only for raising no error.
    run(R"(
        g_things.loadKrb('items.krb')
        g_things.loadXml('items.xml')
        g_auras.load_file('auras.xml', false)
        g_spriteCorrections.load_file('corrections.xml', false)
        local ok, err = pcall(g_auras.load_file, 'broken.xml', false)
        local creature = Creature.create()
        creature:set_bottom_aura_id(4)
        result = table.concat({g_things.findItemTypeByName('round shield'):getServerId(), g_auras.get_aura_looktype_by_id(4),
                               g_auras.get_aura_coloring_by_id(4), g_auras.get_aura_looktype_by_id(5), tostring(ok),
                               tostring(err:find("cannot open auras file 'broken.xml'", 1, true) ~= nil)}, ' ')
    )");
    // Aura 4 has looktype 9 and no colouring given, which reads as 0; the unknown aura 5 also
    // answers 0 and raises no error.
    EXPECT_EQ(global("result"), "101 9 0 0 false true");
    // A corrections document without entries still counts as loaded.
    EXPECT_TRUE(g_spriteCorrections.is_loaded());
}

}
