/*
 * Publishes map effects and shader management to Lua by binding C++ functions under names in
 * global tables. One function fills part of g_map; the other registers g_shaders, lets Application
 * bind the atlas side, and then fills g_shaders. Both only register: the bound members run when a
 * script calls them. Those calls act on the g_map and g_shaders objects themselves, so scripts and
 * C++ work on the same state.
 */
#include <client/effectsluafunctions.h>

#include <client/effectsruntime/shadermanager.h>
#include <client/world/map.h>

#include <framework/app/application.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/lua/luainterface.h>

// Each entry pairs the name scripts use with the C++ function that serves it. The two are
// independent: renaming a Map member leaves scripts working, while editing the string breaks them.
// Nothing here registers the g_map table, so it is expected to exist before this runs.
void registerMapCorruptionLuaFunctions()
{
    // The Lua and C++ names differ: isCorruptionEnabled answers whether corruption is ready, while
    // the next binding answers whether it was requested. CreatureRecolorRuntime::receive tests the
    // request and not readiness, so isCorruptionRequested is the one that tells whether incoming
    // recolours are acted on.
    g_lua.bindClassStaticFunction("g_map", "isCorruptionEnabled", [] { return g_map.isCorruptionReady(); });
    g_lua.bindClassStaticFunction("g_map", "isCorruptionRequested", [] { return g_map.isCorruptionRequested(); });
    // From here on members are bound by pointer, together with the object they run on. What Lua
    // has to pass follows from the signatures in Map, so adding or reordering a parameter there
    // changes the script interface although this list stays the same. A member that gains an
    // overload needs a cast here to select one.
    g_lua.bindSingletonFunction("g_map", "setCorruptionEnabled", &Map::setCorruptionEnabled, &g_map);
    g_lua.bindSingletonFunction("g_map", "setWorldShader", &Map::setWorldShader, &g_map);
    g_lua.bindSingletonFunction("g_map", "clearWorldShader", &Map::clearWorldShader, &g_map);
    g_lua.bindSingletonFunction("g_map", "hasWorldShader", &Map::hasWorldShader, &g_map);
    g_lua.bindSingletonFunction("g_map", "getWorldShaderName", &Map::getWorldShaderName, &g_map);
    g_lua.bindSingletonFunction("g_map", "getWorldShaderIntensity", &Map::getWorldShaderIntensity, &g_map);
    g_lua.bindSingletonFunction("g_map", "getWorldShaderFog", &Map::getWorldShaderFog, &g_map);
    // WorldShader::set leaves the extras and the pulse alone, which is why they have calls of
    // their own: changing the shader does not require sending them again.
    g_lua.bindSingletonFunction("g_map", "setWorldShaderExtras", &Map::setWorldShaderExtras, &g_map);
    g_lua.bindSingletonFunction("g_map", "worldShaderPulse", &Map::worldShaderPulse, &g_map);
    // WorldShader reports glitch and storm as 0 while it has no program, even when extras are
    // already stored.
    g_lua.bindSingletonFunction("g_map", "getWorldShaderGlitch", &Map::getWorldShaderGlitch, &g_map);
    g_lua.bindSingletonFunction("g_map", "getWorldShaderStorm", &Map::getWorldShaderStorm, &g_map);
    g_lua.bindSingletonFunction("g_map", "setMaterialCorruption", &Map::setMaterialCorruption, &g_map);
    g_lua.bindSingletonFunction("g_map", "clearMaterialCorruption", &Map::clearMaterialCorruption, &g_map);
    g_lua.bindSingletonFunction("g_map", "hasMaterialCorruption", &Map::hasMaterialCorruption, &g_map);
    g_lua.bindSingletonFunction("g_map", "getMaterialCorruptionWalls", &Map::getMaterialCorruptionWalls, &g_map);
    g_lua.bindSingletonFunction("g_map", "getMaterialCorruptionWater", &Map::getMaterialCorruptionWater, &g_map);
    g_lua.bindSingletonFunction("g_map", "getMaterialCorruptionGround", &Map::getMaterialCorruptionGround, &g_map);
    g_lua.bindSingletonFunction("g_map", "setMaterialCorruptionExtras", &Map::setMaterialCorruptionExtras, &g_map);
    g_lua.bindSingletonFunction("g_map", "getMaterialCorruptionDensity", &Map::getMaterialCorruptionDensity, &g_map);
    g_lua.bindSingletonFunction("g_map", "getMaterialCorruptionComposite", &Map::getMaterialCorruptionComposite,
                                &g_map);
    g_lua.bindSingletonFunction("g_map", "setMaterialCorruptionDecor", &Map::setMaterialCorruptionDecor, &g_map);
    g_lua.bindSingletonFunction("g_map", "getMaterialCorruptionDecor", &Map::getMaterialCorruptionDecor, &g_map);
    g_lua.bindSingletonFunction("g_map", "setMaterialCorruptionTint", &Map::setMaterialCorruptionTint, &g_map);
    g_lua.bindSingletonFunction("g_map", "getMaterialCorruptionTint", &Map::getMaterialCorruptionTint, &g_map);
    g_lua.bindSingletonFunction("g_map", "setLightOverride", &Map::setLightOverride, &g_map);
    g_lua.bindSingletonFunction("g_map", "clearLightOverride", &Map::clearLightOverride, &g_map);
    g_lua.bindSingletonFunction("g_map", "hasLightOverride", &Map::hasLightOverride, &g_map);
    g_lua.bindSingletonFunction("g_map", "getLightOverrideAmbient", &Map::getLightOverrideAmbient, &g_map);
    g_lua.bindSingletonFunction("g_map", "setLightOverrideGlitch", &Map::setLightOverrideGlitch, &g_map);
    g_lua.bindSingletonFunction("g_map", "getLightOverrideGlitch", &Map::getLightOverrideGlitch, &g_map);
}

// g_shaders has to be registered before anything is bound into it, in contrast to g_map above.
// Call this during setup, before any script that uses either table.
void registerShaderAndAtlasLuaFunctions()
{
    // Both tables are created first; the atlas's functions are bound before the shaders'.
    g_lua.registerSingletonClass("g_shaders");
    Application::registerAtlasLuaFunctions();

    g_lua.bindSingletonFunction("g_shaders", "ensureCorruptionResources", &ShaderManager::ensureCorruptionResources,
                                &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "areCorruptionResourcesReady", &ShaderManager::areCorruptionResourcesReady,
                                &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "isCorruptionResourcesLoading",
                                &ShaderManager::isCorruptionResourcesLoading, &g_shaders);
    // Variants have names of their own, as with createFragmentShader and
    // createFragmentShaderFromCode, so a script picks one by name and not by the arguments it
    // passes.
    g_lua.bindSingletonFunction("g_shaders", "createShader", &ShaderManager::createShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createFragmentShader", &ShaderManager::createFragmentShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createFragmentShaderFromCode",
                                &ShaderManager::createFragmentShaderFromCode, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createItemShader", &ShaderManager::createItemShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createMapShader", &ShaderManager::createMapShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "canUseOutfitShaders", &ShaderManager::canUseOutfitShaders, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createOutfitShader", &ShaderManager::createOutfitShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createOutfitShaderFromFiles", &ShaderManager::createOutfitShaderFromFiles,
                                &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "createWorldShader", &ShaderManager::createWorldShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "getDefaultItemShader", &ShaderManager::getDefaultItemShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "getDefaultMapShader", &ShaderManager::getDefaultMapShader, &g_shaders);
    g_lua.bindSingletonFunction("g_shaders", "getShader", &ShaderManager::getShader, &g_shaders);
}
