#include <client/client.h>

#include <client/appearance/itemtype.h>
#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtype.h>
#include <client/appearance/thingtypemanager.h>
#include <client/luavaluecasts_client.h>

#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>

#include <memory>

namespace {

// Holds the two Lua functions of an appearance load until its completion has run.
struct AsyncLoadRefs {
    int onProgress = LUA_NOREF;
    int onDone = LUA_NOREF;
};

// loadDatAsync(file, onProgress, onDone): a function that is not given (or is not a function) is not called.
int loadDatAsync(LuaInterface* lua)
{
    const std::string file = lua->castValue<std::string>(1);
    auto refs = std::make_shared<AsyncLoadRefs>();
    if(lua->isFunction(3)) {
        lua->pushValue(3);
        refs->onDone = lua->ref();
    }
    if(lua->isFunction(2)) {
        lua->pushValue(2);
        refs->onProgress = lua->ref();
    }
    ThingTypeManager::ProgressCallback progress;
    if(refs->onProgress != LUA_NOREF) {
        progress = [refs](int percent) {
            g_lua.getRef(refs->onProgress);
            g_lua.pushInteger(percent);
            g_lua.pop(g_lua.safeCall(1, -1));
        };
    }
    const ThingTypeManager::DoneCallback done = [refs](bool ok, const std::string& message) {
        if(refs->onDone != LUA_NOREF) {
            g_lua.getRef(refs->onDone);
            g_lua.pushBoolean(ok);
            g_lua.pushString(message);
            g_lua.pop(g_lua.safeCall(2, -1));
        }
        g_lua.unref(refs->onProgress);
        g_lua.unref(refs->onDone);
        refs->onProgress = refs->onDone = LUA_NOREF;
    };
    g_things.loadDatAsync(file, progress, done);
    return 0;
}

void registerThings()
{
    g_lua.registerSingletonClass("g_things");
    g_lua.bindSingletonFunction("g_things", "loadDat", &ThingTypeManager::loadDat, &g_things);
    g_lua.registerClassStaticFunction("g_things", "loadDatAsync", loadDatAsync);
    g_lua.bindSingletonFunction("g_things", "loadKrb", &ThingTypeManager::loadKrb, &g_things);
    g_lua.bindSingletonFunction("g_things", "isDatLoaded", &ThingTypeManager::isDatLoaded, &g_things);
    g_lua.bindSingletonFunction("g_things", "isKrbLoaded", &ThingTypeManager::isKrbLoaded, &g_things);
    g_lua.bindSingletonFunction("g_things", "getDatSignature", &ThingTypeManager::getDatSignature, &g_things);
    g_lua.bindSingletonFunction("g_things", "getSupportedDatFormatVersion",
                                &ThingTypeManager::getSupportedDatFormatVersion, &g_things);
    g_lua.bindSingletonFunction("g_things", "getThingType", &ThingTypeManager::getThingType, &g_things);
    g_lua.bindSingletonFunction("g_things", "getItemType", &ThingTypeManager::getItemType, &g_things);
    g_lua.bindSingletonFunction("g_things", "getThingTypes", &ThingTypeManager::getThingTypes, &g_things);
    g_lua.bindSingletonFunction("g_things", "findItemTypeByClientId", &ThingTypeManager::findItemTypeByClientId,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "findItemTypeByName", &ThingTypeManager::findItemTypeByName, &g_things);
    g_lua.bindSingletonFunction("g_things", "findItemTypesByName", &ThingTypeManager::findItemTypesByName, &g_things);
    g_lua.bindSingletonFunction("g_things", "findItemTypesByString", &ThingTypeManager::findItemTypesByString,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "findItemTypeByCategory", &ThingTypeManager::findItemTypeByCategory,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "findThingTypeByAttr", &ThingTypeManager::findThingTypeByAttr, &g_things);
    g_lua.bindSingletonFunction("g_things", "create_missile_from_item", &ThingTypeManager::create_missile_from_item,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "create_effect_from_item", &ThingTypeManager::create_effect_from_item,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "create_outfit_from_effect", &ThingTypeManager::create_outfit_from_effect,
                                &g_things);
}

void registerSprites()
{
    g_lua.registerSingletonClass("g_sprites");
    g_lua.bindSingletonFunction("g_sprites", "loadSpr", &SpriteManager::loadSpr, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "unload", &SpriteManager::unload, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "isLoaded", &SpriteManager::isLoaded, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "getSprSignature", &SpriteManager::getSignature, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "getSpritesCount", &SpriteManager::getSpritesCount, &g_sprites);
}

void registerAppearanceClasses()
{
    g_lua.registerClass<ItemType>();
    g_lua.bindClassMemberFunction<ItemType>("getServerId", &ItemType::getServerId);
    g_lua.bindClassMemberFunction<ItemType>("getClientId", &ItemType::getClientId);

    g_lua.registerClass<ThingType>();
    g_lua.bindClassMemberFunction<ThingType>("getId", &ThingType::getId);
    g_lua.bindClassMemberFunction<ThingType>("getMarketData", &ThingType::getMarketData);
    g_lua.bindClassMemberFunction<ThingType>("getClothSlot", &ThingType::getClothSlot);
    g_lua.bindClassMemberFunction<ThingType>("getCategory", &ThingType::getCategory);
    g_lua.bindClassMemberFunction<ThingType>("getWidth", &ThingType::getWidth);
    g_lua.bindClassMemberFunction<ThingType>("getHeight", &ThingType::getHeight);
    g_lua.bindClassMemberFunction<ThingType>("isAnimateAlways", &ThingType::isAnimateAlways);
    g_lua.bindClassMemberFunction<ThingType>("get_sprites_indexes", &ThingType::get_sprites_indexes);
    g_lua.bindClassMemberFunction<ThingType>("getLayers", &ThingType::getLayers);
    g_lua.bindClassMemberFunction<ThingType>("getNumPatternX", &ThingType::getNumPatternX);
    g_lua.bindClassMemberFunction<ThingType>("getNumPatternY", &ThingType::getNumPatternY);
    g_lua.bindClassMemberFunction<ThingType>("getNumPatternZ", &ThingType::getNumPatternZ);
    g_lua.bindClassMemberFunction<ThingType>("getAnimationPhases", &ThingType::getAnimationPhases);
    g_lua.bindClassMemberFunction<ThingType>("getSpriteVisualRect", &ThingType::getSpriteVisualRect);
}

}

// The game layer's part of the Lua API, registered once before any script runs. The singleton tables come
// first, then the classes, each base before what derives from it.
void Client::registerLuaFunctions()
{
    registerThings();
    registerSprites();
    registerAppearanceClasses();
}
