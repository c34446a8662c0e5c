/*
 * Runs the map corruption settings and the creature recolouring through their Lua bindings, to
 * show that scripts reach the same behaviour as C++ callers. Both fixtures replace the base's name
 * registration with the client's full one. The corruption tests check that oversized numbers are
 * refused and that the expected functions exist. The recolour test passes one creature through
 * analysis, compilation and drawing, and compares the drawn pixels after each change of its
 * recolour state.
 */
#include "client/effectsruntime/creaturerecolortest.h"

#include <client/client.h>

namespace {

// The corruption session and the recolour runtime as the client's scripts reach them, with every name of the
// game layer registered.
class MapCorruptionLuaTest : public CorruptionTest {
protected:
    void registerNames() override { g_client.registerLuaFunctions(); }
};

class CreatureRecolorLuaTest : public CreatureRecolorRuntimeTest {
protected:
    void registerNames() override { g_client.registerLuaFunctions(); }
};

// A Lua number beyond the parameter's integer type is a Lua error; it never wraps into a value inside the
// setter's own range.
TEST_F(MapCorruptionLuaTest, LuaNumbersBeyondTheParameterTypeAreRefused)
{
    // Gives the settings known values, different from what a wrapped number would leave, so that a
    // refused call can be told from one that got through. The ambient level of 30 is stored even
    // though the override is off.
    runLuaChunk(R"(
        g_map.setCorruptionEnabled(true)
        g_map.setMaterialCorruption(1, 2, 3, 4)
        g_map.setMaterialCorruptionExtras(7, 8)
        g_map.setLightOverride(false, 30)
        g_map.setLightOverrideGlitch(9)
    )");
    // Each row pairs a call with a Lua condition that holds if nothing changed. Cut to 32 bits,
    // 2^32 + 5 would become 5 and -2^32 + 200 would become 200, both plausible settings, so a wrap
    // would go unnoticed without the error. 0/0 is not a number and has no integer value at all.
    const struct {
        const char* call;
        const char* unchanged;
    } cases[] = {
        {"g_map.setMaterialCorruptionExtras(2^40, -2^40)",
         "g_map.getMaterialCorruptionDensity() == 7 and g_map.getMaterialCorruptionComposite() == 8"},
        {"g_map.setMaterialCorruption(2^32 + 5, 0, 0, 0)", "g_map.getMaterialCorruptionWalls() == 1"},
        {"g_map.setMaterialCorruptionTint(2^32 + 40)", "g_map.getMaterialCorruptionTint() == 0"},
        {"g_map.setLightOverride(true, 2^32 + 50)", "g_map.getLightOverrideAmbient() == 30"},
        {"g_map.setLightOverrideGlitch(-2^32 + 200)", "g_map.getLightOverrideGlitch() == 9"},
        {"g_map.setWorldShader('map_corrupted', 1, 0, '', 2^40)", "g_map.getWorldShaderName() == ''"},
        {"g_map.clearWorldShader(0/0)", "true"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // pcall turns the error into the globals ok and message, so the chunk goes on and can
        // evaluate the condition after the failed call.
        runLuaChunk(std::string("ok, message = pcall(function() ") + c.call + " end)\n" + "unchanged = " + c.unchanged);
        g_lua.getGlobal("ok");
        EXPECT_FALSE(g_lua.popBoolean());
        g_lua.getGlobal("message");
        // The text is checked too, since a misspelt function name would also make pcall fail.
        EXPECT_NE(g_lua.popString().find("attempt to cast a 'number' lua value to 'int'"), std::string::npos);
        g_lua.getGlobal("unchanged");
        EXPECT_TRUE(g_lua.popBoolean());
    }
    pump();
}

TEST_F(MapCorruptionLuaTest, LuaTablesOfferEveryFunction)
{
    // Missing names are gathered into one string, so a failure lists them together instead of
    // stopping at the first. The loop variable `table` hides Lua's table library inside the loop,
    // which is why the names are joined with `..`.
    runLuaChunk(R"(
        missing = ''
        local names = {
            g_map = {'isCorruptionEnabled', 'isCorruptionRequested', 'setCorruptionEnabled', 'setWorldShader',
                'clearWorldShader', 'hasWorldShader', 'getWorldShaderName', 'getWorldShaderIntensity',
                'getWorldShaderFog', 'setWorldShaderExtras', 'worldShaderPulse', 'getWorldShaderGlitch',
                'getWorldShaderStorm', 'setMaterialCorruption', 'clearMaterialCorruption', 'hasMaterialCorruption',
                'getMaterialCorruptionWalls', 'getMaterialCorruptionWater', 'getMaterialCorruptionGround',
                'setMaterialCorruptionExtras', 'getMaterialCorruptionDensity', 'getMaterialCorruptionComposite',
                'setMaterialCorruptionDecor', 'getMaterialCorruptionDecor', 'setMaterialCorruptionTint',
                'getMaterialCorruptionTint', 'setLightOverride', 'clearLightOverride', 'hasLightOverride',
                'getLightOverrideAmbient', 'setLightOverrideGlitch', 'getLightOverrideGlitch'},
            g_shaders = {'ensureCorruptionResources', 'areCorruptionResourcesReady', 'isCorruptionResourcesLoading',
                'createShader', 'createFragmentShader', 'createFragmentShaderFromCode', 'createItemShader',
                'createMapShader', 'canUseOutfitShaders', 'createOutfitShader', 'createOutfitShaderFromFiles',
                'createWorldShader', 'getDefaultItemShader', 'getDefaultMapShader', 'getShader'},
        }
        for table, list in pairs(names) do
            for _, name in ipairs(list) do
                if type(_G[table][name]) ~= 'function' then missing = missing .. ' ' .. table .. '.' .. name end
            end
        end
        g_map.setCorruptionEnabled(true)
        g_map.setMaterialCorruption(300, 2, 3, 4)
        g_map.setLightOverride(true, 70)
        walls, ambient, loading = g_map.getMaterialCorruptionWalls(), g_map.getLightOverrideAmbient(),
            g_shaders.isCorruptionResourcesLoading()
    )");
    g_lua.getGlobal("missing");
    EXPECT_EQ(g_lua.popString(), "");
    // The script asked for 300, which is capped at 255.
    g_lua.getGlobal("walls");
    EXPECT_EQ(g_lua.popInteger(), 255);
    g_lua.getGlobal("ambient");
    EXPECT_EQ(g_lua.popInteger(), 70);
    // Enabling corruption starts loading its resources, and the flag was read in the same chunk,
    // while the load was still under way.
    g_lua.getGlobal("loading");
    EXPECT_TRUE(g_lua.popBoolean());
}

TEST_F(CreatureRecolorLuaTest, LuaAnalysisAndCompileRecolourTheDrawnOutfit)
{
    // The untouched outfit: 32 columns wide, with 16 red rows above the blue. Those 32 x 16 = 512
    // red pixels are the pixel_count the script expects below.
    expectImage(
        drawCreature(), [](int x, int y) { return x >= 16 && x < 48 ? (y < 16 ? Red : Blue) : Transparent; }, 2);

    setLuaGlobal("creature", creature);
    // The script finds the red group by its colour and maps that group's id to green. The compiled
    // text is the source colour followed by its replacement, c82828 then 28c828; with no choices,
    // or with each group mapped to its own colour, it is empty. The counters are reset after
    // setRecolor, so the draws below are counted from zero. The refused setters at the end must
    // return false and leave the pairs in place.
    runLuaChunk(R"(
        local a = g_creatureRecolor.analyze(1, 0)
        assert(a.detail == 3 and a.v == 1 and a.algorithm == 'f10e-v1' and a.looktype == 1, 'header')
        assert(a.fingerprint:find('^f10e%-v1%-d3%-fnv64%-') , a.fingerprint)
        assert(#a.palette == 2 and a.palette[1] == '#2828c8' and a.palette[2] == '#c82828', table.concat(a.palette, ','))
        assert(#a.groups == 2 and #a.individual_colors == 2, 'groups')
        local red
        for _, g in ipairs(a.groups) do
            if g.hex == '#c82828' then red = g end
        end
        assert(red and red.pixel_count == 512 and red.sprite_hits == 1 and red.keys[1] == 'h0', 'red group')
        assert(red.colors[1].hex == '#c82828' and red.colors[1].pixel_count == 512, 'red colours')
        assert(tonumber(red.avg_v_exact) == red.avg_v, red.avg_v_exact)
        assert(g_creatureRecolor.compile(1, 0, {}, {}) == '', 'nothing to compile')
        local own = {}
        for _, g in ipairs(a.groups) do own[g.id] = g.hex end
        assert(g_creatureRecolor.compile(1, 0, own, {}) == '', 'own colours')

        pairs_text = g_creatureRecolor.compile(1, 3, {[red.id] = '#28c828'}, {})
        assert(pairs_text == 'c8282828c828', pairs_text)
        creature:setRecolor(1, pairs_text)
        assert(creature:getRecolorPairs() == pairs_text)

        g_creatureRecolor.resetCacheStats()
        local stats = g_creatureRecolor.cacheStats()
        assert(stats.hits == 0 and stats.misses == 0 and stats.peakBytes == stats.bytes, 'stats')
        assert(g_creatureRecolor.cachedBytes() == stats.bytes)

        local ok, err = pcall(g_creatureRecolor.analyze, 0, 3)
        assert(not ok and err:find('Load client assets before analyzing an outfit'), err)
        assert(creature:setRecolorPalette(1.5, pairs_text, false) == false, 'fractional look type')
        assert(creature:setRecolorFilter('000000000000000000000000000000', 256, false) == false, 'strength')
        assert(creature:setRecolorFilterPartial('000000000000000000000000000000', 1, false, 100, -1) == false, 'seed')
        assert(creature:getRecolorPairs() == pairs_text, 'kept')
    )");
    const Rgba green{40, 200, 40, 255};
    expectImage(
        drawCreature(), [&](int x, int y) { return x >= 16 && x < 48 ? (y < 16 ? green : Blue) : Transparent; }, 2);
    // The first draw after the reset bakes the recoloured sprite once; the next one finds it in
    // the cache.
    EXPECT_EQ(g_creatureRecolor.cacheStats().bakes, 1u);
    drawCreature();
    EXPECT_EQ(g_creatureRecolor.cacheStats().hits, 1u);

    // A palette for another look type does not apply; a ramp does, over the whole outfit.
    creature->setRecolorState(g_creatureRecolor.prepare(2, "c8282828c828"));
    // The pairs were prepared for look type 2 while the creature wears 1, so the original red and
    // blue come back instead of the green.
    expectImage(
        drawCreature(), [](int x, int y) { return x >= 16 && x < 48 ? (y < 16 ? Red : Blue) : Transparent; }, 2);
    // At strength 255 the white ramp replaces red and blue alike, while transparent pixels stay
    // transparent. The script above showed that 256 is refused.
    ASSERT_TRUE(creature->setRecolorFilter("ffffffffffffffffffffffffffffff", 255, false));
    expectImage(
        drawCreature(),
        [](int x, int) {
            return x >= 16 && x < 48 ? Rgba{255, 255, 255, 255} : Transparent;
        },
        2);
}

}
