#include <client/client.h>
#include <client/effects/creaturerecolorruntime.h>
#include <client/effectsluafunctions.h>
#include <client/gameluafunctions.h>
#include <client/houseluafunctions.h>

#include <client/appearance/auramanager.h>
#include <client/appearance/itemtype.h>
#include <client/appearance/spritecorrectionmanager.h>
#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtype.h>
#include <client/appearance/thingtypemanager.h>
#include <client/effects/materialcorruptionruntime.h>
#include <client/luavaluecasts_client.h>
#include <client/mapview/mapviewluafunctions.h>
#include <client/session/discordpresence.h>
#include <client/world/animatedtext.h>
#include <client/world/container.h>
#include <client/world/creaturemanager.h>
#include <client/world/effect.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>
#include <client/world/missile.h>
#include <client/world/monster.h>
#include <client/world/npc.h>
#include <client/world/outfit.h>
#include <client/world/statictext.h>
#include <client/world/tile.h>

#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>

#include <algorithm>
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

void registerDiscordPresence()
{
    g_lua.registerSingletonClass("g_discord");
    g_lua.bindSingletonFunction("g_discord", "setEnabled", &DiscordPresence::setEnabled, &g_discord);
    g_lua.bindSingletonFunction("g_discord", "isEnabled", &DiscordPresence::isEnabled, &g_discord);
    g_lua.bindSingletonFunction("g_discord", "isConnected", &DiscordPresence::isConnected, &g_discord);
}

void registerAurasAndCorrections()
{
    g_lua.registerSingletonClass("g_auras");
    g_lua.bindSingletonFunction("g_auras", "load_file", &AuraManager::load_file, &g_auras);
    g_lua.bindSingletonFunction("g_auras", "get_aura_looktype_by_id", &AuraManager::get_aura_looktype_by_id, &g_auras);
    g_lua.bindSingletonFunction("g_auras", "get_aura_coloring_by_id", &AuraManager::get_aura_coloring_by_id, &g_auras);
    g_lua.registerSingletonClass("g_spriteCorrections");
    g_lua.bindSingletonFunction("g_spriteCorrections", "load_file", &SpriteCorrectionManager::load_file,
                                &g_spriteCorrections);
}

void registerThings()
{
    g_lua.registerSingletonClass("g_things");
    g_lua.bindSingletonFunction("g_things", "loadDat", &ThingTypeManager::loadDat, &g_things);
    g_lua.registerClassStaticFunction("g_things", "loadDatAsync", loadDatAsync);
    g_lua.bindSingletonFunction("g_things", "loadKrb", &ThingTypeManager::loadKrb, &g_things);
    g_lua.bindSingletonFunction("g_things", "loadXml", &ThingTypeManager::loadXml, &g_things);
    g_lua.bindSingletonFunction("g_things", "loadKrml", &ThingTypeManager::loadKrml, &g_things);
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
    g_lua.bindSingletonFunction("g_things", "reload_custom_animations", &ThingTypeManager::reload_custom_animations,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "create_missile_from_item", &ThingTypeManager::create_missile_from_item,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "create_effect_from_item", &ThingTypeManager::create_effect_from_item,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "create_outfit_from_effect", &ThingTypeManager::create_outfit_from_effect,
                                &g_things);
    g_lua.bindSingletonFunction("g_things", "autoLoadDatEdits", &ThingTypeManager::autoLoadDatEdits, &g_things);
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

void registerWorldGlobals()
{
    g_lua.bindGlobalFunction("getOufitColor", [](int index) { return Outfit::getColor(index); });
    g_lua.bindGlobalFunction("setEffectOpacity",
                             [](float opacity) { g_effectOpacity = std::clamp(opacity, 0.0f, 1.0f); });
    g_lua.bindGlobalFunction("addColoredMissile", [](const Position& from, const Position& to, int id, int colorOrder) {
        if(id <= 0 || static_cast<std::size_t>(id) >= g_things.getThingTypeCount(ThingCategoryMissile))
            return;
        MissilePtr missile(new Missile);
        missile->setId(static_cast<std::uint32_t>(id));
        missile->setColorOrder(colorOrder);
        if(missile->setPath(from, to))
            g_map.addThing(missile, from, -1);
    });
}

// findPath(start, goal, maxComplexity, flags): the directions as an array, then the result code.
int findPath(LuaInterface* lua)
{
    const auto flags = lua->castValue<int>(4);
    const auto maxComplexity = lua->castValue<int>(3);
    const auto goal = lua->castValue<Position>(2);
    const auto start = lua->castValue<Position>(1);
    lua->pop(lua->getTop());
    const auto [route, result] = g_map.findPath(start, goal, maxComplexity, flags);
    push_luavalue(route);
    lua->pushInteger(result);
    return 2;
}

// findItemsById(clientId, max): a table keyed by position.
int findItemsById(LuaInterface* lua)
{
    const auto max = lua->castValue<std::uint32_t>(2);
    const auto clientId = lua->castValue<std::uint16_t>(1);
    lua->pop(lua->getTop());
    lua->newTable();
    for(const auto& [position, item] : g_map.findItemsById(clientId, max)) {
        push_luavalue(position);
        lua->pushObject(item);
        lua->rawSet();
    }
    return 1;
}

void registerMap()
{
    g_lua.registerSingletonClass("g_map");
    g_lua.bindSingletonFunction("g_map", "isLookPossible", &Map::isLookPossible, &g_map);
    g_lua.bindSingletonFunction("g_map", "isCovered", &Map::isCovered, &g_map);
    g_lua.bindSingletonFunction("g_map", "isCompletelyCovered", &Map::isCompletelyCovered, &g_map);
    g_lua.bindSingletonFunction("g_map", "addThing", &Map::addThing, &g_map);
    g_lua.bindGlobalFunction("addColoredEffect", [](const Position& position, int id, int colorOrder) {
        EffectPtr effect(new Effect);
        effect->setId(static_cast<std::uint32_t>(id));
        if(effect->getId() == 0)
            return;
        effect->setColorOrder(colorOrder);
        g_map.addThing(effect, position, -1);
    });
    g_lua.bindGlobalFunction("setOpacityExcludedEffects", &Effect::setOpacityExcludedEffects);
    g_lua.bindGlobalFunction("setOpacityExcludedMissiles", &Effect::setOpacityExcludedMissiles);
    g_lua.bindSingletonFunction("g_map", "getThing", &Map::getThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThingByPos", &Map::removeThingByPos, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThing", &Map::removeThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "colorizeThing", &Map::colorizeThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThingColor", &Map::removeThingColor, &g_map);
    g_lua.bindSingletonFunction("g_map", "clean", &Map::clean, &g_map);
    g_lua.bindSingletonFunction("g_map", "cleanTile", &Map::cleanTile, &g_map);
    g_lua.bindSingletonFunction("g_map", "cleanTexts", &Map::cleanTexts, &g_map);
    g_lua.bindClassStaticFunction("g_map", "getTile", [](const Position& position) { return g_map.getTile(position); });
    g_lua.bindSingletonFunction("g_map", "setCentralPosition", &Map::setCentralPosition, &g_map);
    g_lua.bindSingletonFunction("g_map", "getCentralPosition", &Map::getCentralPosition, &g_map);
    g_lua.bindSingletonFunction("g_map", "getCreatureById", &Map::getCreatureById, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeCreatureById", &Map::removeCreatureById, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpectators", &Map::getSpectators, &g_map);
    g_lua.registerClassStaticFunction("g_map", "findPath", findPath);
    g_lua.bindSingletonFunction("g_map", "loadKrbm", &Map::loadKrbm, &g_map);
    g_lua.bindSingletonFunction("g_map", "saveKrbm", &Map::saveKrbm, &g_map);
    g_lua.bindSingletonFunction("g_map", "loadKrcm", &Map::loadKrcm, &g_map);
    g_lua.bindSingletonFunction("g_map", "saveKrcm", &Map::saveKrcm, &g_map);
    g_lua.bindSingletonFunction("g_map", "getHouseFile", &Map::getHouseFile, &g_map);
    g_lua.bindSingletonFunction("g_map", "setHouseFile", &Map::setHouseFile, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpawnFile", &Map::getSpawnFile, &g_map);
    g_lua.bindSingletonFunction("g_map", "setSpawnFile", &Map::setSpawnFile, &g_map);
    g_lua.bindClassStaticFunction("g_map", "createTile",
                                  [](const Position& position) { return g_map.createTile(position); });
    g_lua.bindSingletonFunction("g_map", "getSize", &Map::getSize, &g_map);
    g_lua.bindSingletonFunction("g_map", "setDescription", &Map::setDescription, &g_map);
    g_lua.bindSingletonFunction("g_map", "getDescriptions", &Map::getDescriptions, &g_map);
    g_lua.bindSingletonFunction("g_map", "clearDescriptions", &Map::clearDescriptions, &g_map);
    g_lua.bindClassStaticFunction("g_map", "setShowZone", &Map::setShowZone);
    g_lua.bindClassStaticFunction("g_map", "setShowZones", &Map::setShowZones);
    g_lua.bindClassStaticFunction("g_map", "setZoneColor", &Map::setZoneColor);
    g_lua.bindClassStaticFunction("g_map", "setZoneOpacity", &Map::setZoneOpacity);
    registerMapCorruptionLuaFunctions();
    g_lua.bindClassStaticFunction("g_map", "getZoneOpacity", &Map::getZoneOpacity);
    g_lua.bindClassStaticFunction("g_map", "getZoneColor", &Map::getZoneColor);
    g_lua.bindClassStaticFunction("g_map", "showZones", &Map::showZones);
    g_lua.bindClassStaticFunction("g_map", "showZone", &Map::showZone);
    g_lua.bindClassStaticFunction("g_map", "beginGhostMode", &Map::beginGhostMode);
    g_lua.bindClassStaticFunction("g_map", "endGhostMode", &Map::endGhostMode);
    g_lua.registerClassStaticFunction("g_map", "findItemsById", findItemsById);
}

void registerContainer()
{
    g_lua.registerClass<Container>();
    g_lua.bindClassMemberFunction<Container>("getItem", &Container::getItem);
    g_lua.bindClassMemberFunction<Container>("getItems", &Container::getItems);
    g_lua.bindClassMemberFunction<Container>("getItemsCount", &Container::getItemsCount);
    g_lua.bindClassMemberFunction<Container>("getSlotPosition", &Container::getSlotPosition);
    g_lua.bindClassMemberFunction<Container>("getName", &Container::getName);
    g_lua.bindClassMemberFunction<Container>("getId", &Container::getId);
    g_lua.bindClassMemberFunction<Container>("getCapacity", &Container::getCapacity);
    g_lua.bindClassMemberFunction<Container>("getContainerItem", &Container::getContainerItem);
    g_lua.bindClassMemberFunction<Container>("hasParent", &Container::hasParent);
    g_lua.bindClassMemberFunction<Container>("isClosed", &Container::isClosed);
    g_lua.bindClassMemberFunction<Container>("hasPages", &Container::hasPages);
    g_lua.bindClassMemberFunction<Container>("getTotalSize", &Container::getTotalSize);
    g_lua.bindClassMemberFunction<Container>("getFirstIndex", &Container::getFirstIndex);
    g_lua.bindClassMemberFunction<Container>("getPageSize", &Container::getPageSize);
}

void registerThing()
{
    g_lua.registerClass<Thing>();
    g_lua.bindClassMemberFunction<Thing>("setId", &Thing::setId);
    g_lua.bindClassMemberFunction<Thing>("setPosition", &Thing::setPosition);
    g_lua.bindClassMemberFunction<Thing>("getId", &Thing::getId);
    g_lua.bindClassMemberFunction<Thing>("getPosition", &Thing::getPosition);
    g_lua.bindClassMemberFunction<Thing>("getStackPriority", &Thing::getStackPriority);
    g_lua.bindClassMemberFunction<Thing>("getStackPos", &Thing::getStackPos);
    g_lua.bindClassMemberFunction<Thing>("getAnimationPhases", &Thing::getAnimationPhases);
    g_lua.bindClassMemberFunction<Thing>("getTile", &Thing::getTile);
    g_lua.bindClassMemberFunction<Thing>("isItem", &Thing::isItem);
    g_lua.bindClassMemberFunction<Thing>("isMonster", &Thing::isMonster);
    g_lua.bindClassMemberFunction<Thing>("isNpc", &Thing::isNpc);
    g_lua.bindClassMemberFunction<Thing>("isCreature", &Thing::isCreature);
    g_lua.bindClassMemberFunction<Thing>("isEffect", &Thing::isEffect);
    g_lua.bindClassMemberFunction<Thing>("isMissile", &Thing::isMissile);
    g_lua.bindClassMemberFunction<Thing>("isPlayer", &Thing::isPlayer);
    g_lua.bindClassMemberFunction<Thing>("isLocalPlayer", &Thing::isLocalPlayer);
    g_lua.bindClassMemberFunction<Thing>("isAnimatedText", &Thing::isAnimatedText);
    g_lua.bindClassMemberFunction<Thing>("isStaticText", &Thing::isStaticText);
    g_lua.bindClassMemberFunction<Thing>("isGround", &Thing::isGround);
    g_lua.bindClassMemberFunction<Thing>("isGroundBorder", &Thing::isGroundBorder);
    g_lua.bindClassMemberFunction<Thing>("isOnBottom", &Thing::isOnBottom);
    g_lua.bindClassMemberFunction<Thing>("isOnTop", &Thing::isOnTop);
    g_lua.bindClassMemberFunction<Thing>("isContainer", &Thing::isContainer);
    g_lua.bindClassMemberFunction<Thing>("isForceUse", &Thing::isForceUse);
    g_lua.bindClassMemberFunction<Thing>("isMultiUse", &Thing::isMultiUse);
    g_lua.bindClassMemberFunction<Thing>("isRotateable", &Thing::isRotateable);
    g_lua.bindClassMemberFunction<Thing>("isNotMoveable", &Thing::isNotMoveable);
    g_lua.bindClassMemberFunction<Thing>("isPickupable", &Thing::isPickupable);
    g_lua.bindClassMemberFunction<Thing>("isIgnoreLook", &Thing::isIgnoreLook);
    g_lua.bindClassMemberFunction<Thing>("isStackable", &Thing::isStackable);
    g_lua.bindClassMemberFunction<Thing>("isHookSouth", &Thing::isHookSouth);
    g_lua.bindClassMemberFunction<Thing>("isTranslucent", &Thing::isTranslucent);
    g_lua.bindClassMemberFunction<Thing>("isFullGround", &Thing::isFullGround);
    g_lua.bindClassMemberFunction<Thing>("isMarketable", &Thing::isMarketable);
    g_lua.bindClassMemberFunction<Thing>("getParentContainer", &Thing::getParentContainer);
    g_lua.bindClassMemberFunction<Thing>("getMarketData", &Thing::getMarketData);
}

void registerCreature()
{
    g_lua.registerClass<Creature, Thing>();
    g_lua.bindClassStaticFunction<Creature>("create", [] { return CreaturePtr(new Creature); });
    g_lua.bindClassMemberFunction<Creature>("getId", &Creature::getId);
    g_lua.bindClassMemberFunction<Creature>("getName", &Creature::getName);
    g_lua.bindClassMemberFunction<Creature>("isOwnCritter", &Creature::isOwnCritter);
    g_lua.bindClassMemberFunction<Creature>("getHealth", &Creature::getHealth);
    g_lua.bindClassMemberFunction<Creature>("getMaxHealth", &Creature::getMaxHealth);
    g_lua.bindClassMemberFunction<Creature>("getHealthPercent", &Creature::getHealthPercent);
    g_lua.bindClassMemberFunction<Creature>("getSpeed", &Creature::getSpeed);
    g_lua.bindClassMemberFunction<Creature>("getSkull", &Creature::getSkull);
    g_lua.bindClassMemberFunction<Creature>("getShield", &Creature::getShield);
    g_lua.bindClassMemberFunction<Creature>("getEmblem", &Creature::getEmblem);
    g_lua.bindClassMemberFunction<Creature>("getExperiencePercent", &Creature::getExperiencePercent);
    g_lua.bindClassMemberFunction<Creature>("getExperience", &Creature::getExperience);
    g_lua.bindClassMemberFunction<Creature>("setOutfit", &Creature::setOutfit);
    g_lua.bindClassMemberFunction<Creature>("setOutfitColor", &Creature::setOutfitColor);
    g_lua.bindClassMemberFunction<Creature>("getOutfit", &Creature::getOutfit);
    g_lua.bindClassMemberFunction<Creature>("getDirection", &Creature::getDirection);
    g_lua.bindClassMemberFunction<Creature>("getStepDuration", &Creature::getStepDuration);
    g_lua.bindClassMemberFunction<Creature>("getStepProgress", &Creature::getStepProgress);
    g_lua.bindClassMemberFunction<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    g_lua.bindClassMemberFunction<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    g_lua.bindClassMemberFunction<Creature>("setDirection", &Creature::setDirection);
    g_lua.bindClassMemberFunction<Creature>("setSkullTexture", &Creature::setSkullTexture);
    g_lua.bindClassMemberFunction<Creature>("setShieldTexture", &Creature::setShieldTexture);
    g_lua.bindClassMemberFunction<Creature>("setEmblemTexture", &Creature::setEmblemTexture);
    g_lua.bindClassMemberFunction<Creature>("showStaticSquare", &Creature::showStaticSquare);
    g_lua.bindClassMemberFunction<Creature>("hideStaticSquare", &Creature::hideStaticSquare);
    g_lua.bindClassMemberFunction<Creature>("isWalking", &Creature::isWalking);
    g_lua.bindClassMemberFunction<Creature>("isInvisible", &Creature::isInvisible);
    g_lua.bindClassMemberFunction<Creature>("canBeSeen", &Creature::canBeSeen);
    g_lua.bindClassMemberFunction<Creature>("jump", &Creature::jump);
    g_lua.bindClassMemberFunction<Creature>("isColorable", &Creature::isColorable);
    g_lua.bindClassMemberFunction<Creature>("isMorphling", &Creature::isMorphling);
    g_lua.bindClassMemberFunction<Creature>("isSketchling", &Creature::isSketchling);
    g_lua.bindClassMemberFunction<Creature>("isSummon", &Creature::isSummon);
    g_lua.bindClassMemberFunction<Creature>("getColorOrder", &Creature::getColorOrder);
    g_lua.bindClassMemberFunction<Creature>("setColorOrder", &Creature::setColorOrder);
    g_lua.bindClassMemberFunction<Creature>("setRecolor", &Creature::setRecolor);
    g_lua.bindClassMemberFunction<Creature>("setRecolorPalette", &Creature::setRecolorPalette);
    g_lua.bindClassMemberFunction<Creature>("getRecolorOutline", &Creature::getRecolorOutline);
    g_lua.bindClassMemberFunction<Creature>("setRecolorFilter", &Creature::setRecolorFilter);
    g_lua.bindClassMemberFunction<Creature>("setRecolorFilterPartial", &Creature::setRecolorFilterPartial);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilterCoverage", &Creature::getRecolorFilterCoverage);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilterSeed", &Creature::getRecolorFilterSeed);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilter", &Creature::getRecolorFilter);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilterOutline", &Creature::getRecolorFilterOutline);
    g_lua.bindClassMemberFunction<Creature>("getRecolorFilterStrength", &Creature::getRecolorFilterStrength);
    g_lua.bindClassMemberFunction<Creature>("clearRecolor", &Creature::clearRecolor);
    g_lua.bindClassMemberFunction<Creature>("getRecolorPairs", &Creature::getRecolorPairs);
    g_lua.bindClassMemberFunction<Creature>("set_bottom_aura_id", &Creature::set_bottom_aura_id);
    g_lua.bindClassMemberFunction<Creature>("set_top_aura_id", &Creature::set_top_aura_id);
    g_lua.bindClassMemberFunction<Creature>("clearOutfitShader", &Creature::clearOutfitShader);
    g_lua.bindClassMemberFunction<Creature>("setOutfitShaderColors", &Creature::setOutfitShaderColors);
    g_lua.bindClassMemberFunction<Creature>("clearOutfitShaderFx", &Creature::clearOutfitShaderFx);
    g_lua.bindClassMemberFunction<Creature>("setDrawScale", &Creature::setDrawScale);
    g_lua.bindClassMemberFunction<Creature>("getDrawScale", &Creature::getDrawScale);
    g_lua.bindClassMemberFunction<Creature>("setNameShader", &Creature::setNameShader);
    g_lua.bindClassMemberFunction<Creature>("setNameColorHex", &Creature::setNameColorHex);
    g_lua.bindClassMemberFunction<Creature>("getOutfitShaderName", &Creature::getOutfitShaderName);
}

void registerItem()
{
    g_lua.registerClass<Item, Thing>();
    g_lua.bindClassStaticFunction<Item>("create", &Item::create);
    g_lua.bindClassStaticFunction<Item>("createKrb", &Item::createFromKrb);
    g_lua.bindClassMemberFunction<Item>("clone", &Item::clone);
    g_lua.bindClassMemberFunction<Item>("setCount", &Item::setCount);
    g_lua.bindClassMemberFunction<Item>("getCount", &Item::getCount);
    g_lua.bindClassMemberFunction<Item>("getSubType", &Item::getSubType);
    g_lua.bindClassMemberFunction<Item>("getId", &Item::getId);
    g_lua.bindClassMemberFunction<Item>("getName", &Item::getName);
    g_lua.bindClassMemberFunction<Item>("isStackable", &Thing::isStackable);
    g_lua.bindClassMemberFunction<Item>("isMarketable", &Thing::isMarketable);
    g_lua.bindClassMemberFunction<Item>("isFluidContainer", &Thing::isFluidContainer);
    g_lua.bindClassMemberFunction<Item>("getMarketData", &Thing::getMarketData);
    g_lua.bindClassMemberFunction<Item>("getClothSlot", &Thing::getClothSlot);
    g_lua.bindClassMemberFunction<Item>("isCritball", &Item::isCritball);
    g_lua.bindClassMemberFunction<Item>("getCritterName", &Item::getCritterName);
    g_lua.bindClassMemberFunction<Item>("getCritterSex", &Item::getCritterSex);
    g_lua.bindClassMemberFunction<Item>("getCritterLevel", &Item::getCritterLevel);
    g_lua.bindClassMemberFunction<Item>("getCritterOutfit", &Item::getCritterOutfit);
    g_lua.bindClassMemberFunction<Item>("getCritterTMs", &Item::getCritterTMs);
    g_lua.bindClassMemberFunction<Item>("getCritterAddon", &Item::getCritterAddon);
    g_lua.bindClassMemberFunction<Item>("getCritterAddonName", &Item::getCritterAddonName);
    g_lua.bindClassMemberFunction<Item>("getCritterHP", &Item::getCritterHP);
    g_lua.bindClassMemberFunction<Item>("getColorOrder", &Item::getColorOrder);
    g_lua.bindClassMemberFunction<Item>("setColorOrder", &Item::setColorOrder);
    g_lua.bindClassMemberFunction<Item>("getCritterAllAddons", &Item::getCritterAllAddons);
    g_lua.bindClassMemberFunction<Item>("getServerId", &Item::getServerId);
}

void registerEffectsAndTexts()
{
    g_lua.registerClass<Effect, Thing>();
    g_lua.bindClassMemberFunction<Effect>("setColorOrder", &Effect::setColorOrder);
    g_lua.bindClassMemberFunction<Effect>("getColorOrder", &Effect::getColorOrder);

    g_lua.registerClass<Missile, Thing>();
    g_lua.bindClassMemberFunction<Missile>("setColorOrder", &Missile::setColorOrder);
    g_lua.bindClassMemberFunction<Missile>("getColorOrder", &Missile::getColorOrder);

    g_lua.registerClass<StaticText, Thing>();
    g_lua.bindClassStaticFunction<StaticText>("create", [] { return StaticTextPtr(new StaticText); });
    g_lua.bindClassMemberFunction<StaticText>("addMessage", &StaticText::addMessage);
    g_lua.bindClassMemberFunction<StaticText>("setText", &StaticText::setText);
    g_lua.bindClassMemberFunction<StaticText>("setFont", &StaticText::setFont);
    g_lua.bindClassMemberFunction<StaticText>("setColor", &StaticText::setColor);
    g_lua.bindClassMemberFunction<StaticText>("getColor", &StaticText::getColor);

    g_lua.registerClass<AnimatedText, Thing>();
}

void registerPlayers()
{
    g_lua.registerClass<Player, Creature>();
    g_lua.registerClass<Npc, Creature>();
    g_lua.registerClass<Monster, Creature>();

    g_lua.registerClass<LocalPlayer, Player>();
    g_lua.bindClassMemberFunction<LocalPlayer>("unlockWalk", &LocalPlayer::unlockWalk);
    g_lua.bindClassMemberFunction<LocalPlayer>("lockWalk", &LocalPlayer::lockWalk);
    g_lua.bindClassMemberFunction<LocalPlayer>("canWalk", &LocalPlayer::canWalk);
    g_lua.bindClassMemberFunction<LocalPlayer>("canWalk2", &LocalPlayer::canWalk2);
    g_lua.bindClassMemberFunction<LocalPlayer>("setStates", &LocalPlayer::setStates);
    g_lua.bindClassMemberFunction<LocalPlayer>("setSkill", &LocalPlayer::setSkill);
    g_lua.bindClassMemberFunction<LocalPlayer>("setHealth", &LocalPlayer::setHealth);
    g_lua.bindClassMemberFunction<LocalPlayer>("setTotalCapacity", &LocalPlayer::setTotalCapacity);
    g_lua.bindClassMemberFunction<LocalPlayer>("setFreeCapacity", &LocalPlayer::setFreeCapacity);
    g_lua.bindClassMemberFunction<LocalPlayer>("setExperience", &LocalPlayer::setExperience);
    g_lua.bindClassMemberFunction<LocalPlayer>("setLevel", &LocalPlayer::setLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("setMana", &LocalPlayer::setMana);
    g_lua.bindClassMemberFunction<LocalPlayer>("setMagicLevel", &LocalPlayer::setMagicLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("setSoul", &LocalPlayer::setSoul);
    g_lua.bindClassMemberFunction<LocalPlayer>("setStamina", &LocalPlayer::setStamina);
    g_lua.bindClassMemberFunction<LocalPlayer>("setKnown", &LocalPlayer::setKnown);
    g_lua.bindClassMemberFunction<LocalPlayer>("setInventoryItem", &LocalPlayer::setInventoryItem);
    g_lua.bindClassMemberFunction<LocalPlayer>("getStates", &LocalPlayer::getStates);
    g_lua.bindClassMemberFunction<LocalPlayer>("getSkillLevel", &LocalPlayer::getSkillLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getSkillBaseLevel", &LocalPlayer::getSkillBaseLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getSkillLevelPercent", &LocalPlayer::getSkillLevelPercent);
    g_lua.bindClassMemberFunction<LocalPlayer>("getHealth", &LocalPlayer::getHealth);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMaxHealth", &LocalPlayer::getMaxHealth);
    g_lua.bindClassMemberFunction<LocalPlayer>("getFreeCapacity", &LocalPlayer::getFreeCapacity);
    g_lua.bindClassMemberFunction<LocalPlayer>("getExperience", &LocalPlayer::getExperience);
    g_lua.bindClassMemberFunction<LocalPlayer>("getLevel", &LocalPlayer::getLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getLevelPercent", &LocalPlayer::getLevelPercent);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMana", &LocalPlayer::getMana);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMaxMana", &LocalPlayer::getMaxMana);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMagicLevel", &LocalPlayer::getMagicLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getMagicLevelPercent", &LocalPlayer::getMagicLevelPercent);
    g_lua.bindClassMemberFunction<LocalPlayer>("getSoul", &LocalPlayer::getSoul);
    g_lua.bindClassMemberFunction<LocalPlayer>("getStamina", &LocalPlayer::getStamina);
    g_lua.bindClassMemberFunction<LocalPlayer>("getOfflineTrainingTime", &LocalPlayer::getOfflineTrainingTime);
    g_lua.bindClassMemberFunction<LocalPlayer>("getRegenerationTime", &LocalPlayer::getRegenerationTime);
    g_lua.bindClassMemberFunction<LocalPlayer>("getBaseSpeed", &LocalPlayer::getBaseSpeed);
    g_lua.bindClassMemberFunction<LocalPlayer>("getBaseMagicLevel", &LocalPlayer::getBaseMagicLevel);
    g_lua.bindClassMemberFunction<LocalPlayer>("getTotalCapacity", &LocalPlayer::getTotalCapacity);
    g_lua.bindClassMemberFunction<LocalPlayer>("getInventoryItem", &LocalPlayer::getInventoryItem);
    g_lua.bindClassMemberFunction<LocalPlayer>("getVocation", &LocalPlayer::getVocation);
    g_lua.bindClassMemberFunction<LocalPlayer>("isPremium", &LocalPlayer::isPremium);
    g_lua.bindClassMemberFunction<LocalPlayer>("isKnown", &LocalPlayer::isKnown);
    g_lua.bindClassMemberFunction<LocalPlayer>("isPreWalking", &LocalPlayer::isPreWalking);
    g_lua.bindClassMemberFunction<LocalPlayer>("hasSight", &LocalPlayer::hasSight);
    g_lua.bindClassMemberFunction<LocalPlayer>("isAutoWalking", &LocalPlayer::isAutoWalking);
    g_lua.bindClassMemberFunction<LocalPlayer>("stopAutoWalk", &LocalPlayer::stopAutoWalk);
    g_lua.bindClassMemberFunction<LocalPlayer>("autoWalk", &LocalPlayer::autoWalk);
}

void registerTile()
{
    g_lua.registerClass<Tile>();
    g_lua.bindClassMemberFunction<Tile>("clean", &Tile::clean);
    g_lua.bindClassMemberFunction<Tile>("addThing", &Tile::addThing);
    g_lua.bindClassMemberFunction<Tile>("getThing", &Tile::getThing);
    g_lua.bindClassMemberFunction<Tile>("getThings", &Tile::getThings);
    g_lua.bindClassMemberFunction<Tile>("getItems", &Tile::getItems);
    g_lua.bindClassMemberFunction<Tile>("getThingStackPos", &Tile::getThingStackPos);
    g_lua.bindClassMemberFunction<Tile>("getThingCount", &Tile::getThingCount);
    g_lua.bindClassMemberFunction<Tile>("getTopThing", &Tile::getTopThing);
    g_lua.bindClassMemberFunction<Tile>("removeThing", &Tile::removeThing);
    g_lua.bindClassMemberFunction<Tile>("getTopLookThing", &Tile::getTopLookThing);
    g_lua.bindClassMemberFunction<Tile>("getTopUseThing", &Tile::getTopUseThing);
    g_lua.bindClassMemberFunction<Tile>("getTopCreature", &Tile::getTopCreature);
    g_lua.bindClassMemberFunction<Tile>("getTopMoveThing", &Tile::getTopMoveThing);
    g_lua.bindClassMemberFunction<Tile>("getTopMultiUseThing", &Tile::getTopMultiUseThing);
    g_lua.bindClassMemberFunction<Tile>("getPosition", &Tile::getPosition);
    g_lua.bindClassMemberFunction<Tile>("getDrawElevation", &Tile::getDrawElevation);
    g_lua.bindClassMemberFunction<Tile>("getCreatures", &Tile::getCreatures);
    g_lua.bindClassMemberFunction<Tile>("getGround", &Tile::getGround);
    g_lua.bindClassMemberFunction<Tile>("isWalkable", &Tile::isWalkable);
    g_lua.bindClassMemberFunction<Tile>("isFullGround", &Tile::isFullGround);
    g_lua.bindClassMemberFunction<Tile>("isFullyOpaque", &Tile::isFullyOpaque);
    g_lua.bindClassMemberFunction<Tile>("isLookPossible", &Tile::isLookPossible);
    g_lua.bindClassMemberFunction<Tile>("hasCreature", &Tile::hasCreature);
    g_lua.bindClassMemberFunction<Tile>("isEmpty", &Tile::isEmpty);
    g_lua.bindClassMemberFunction<Tile>("isClickable", &Tile::isClickable);
    g_lua.bindClassMemberFunction<Tile>("isPathable", &Tile::isPathable);
    g_lua.bindClassMemberFunction<Tile>("overwriteMinimapColor", &Tile::overwriteMinimapColor);
    g_lua.bindClassMemberFunction<Tile>("setFlag", &Tile::setFlag);
    g_lua.bindClassMemberFunction<Tile>("setFlags", &Tile::setFlags);
    g_lua.bindClassMemberFunction<Tile>("getFlags", &Tile::getFlags);
    g_lua.bindClassMemberFunction<Tile>("hasFlag", &Tile::hasFlag);
}

}

void registerCreatures()
{
    g_lua.registerSingletonClass("g_creatures");
    g_lua.bindSingletonFunction("g_creatures", "getCreatures", &CreatureManager::getCreatures, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "getCreatureByName", &CreatureManager::getCreatureByName, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "getCreatureByLook", &CreatureManager::getCreatureByLook, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "getSpawn", &CreatureManager::getSpawn, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "addSpawn", &CreatureManager::addSpawn, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "loadMonsters", &CreatureManager::loadMonsters, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "loadNpcs", &CreatureManager::loadNpcs, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "loadSingleCreature", &CreatureManager::loadSingleCreature,
                                &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "loadSpawns", &CreatureManager::loadSpawns, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "saveSpawns", &CreatureManager::saveSpawns, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "isLoaded", &CreatureManager::isLoaded, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "isSpawnLoaded", &CreatureManager::isSpawnLoaded, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "clear", &CreatureManager::clear, &g_creatures);
    g_lua.bindSingletonFunction("g_creatures", "clearSpawns", &CreatureManager::clearSpawns, &g_creatures);

    g_lua.registerClass<Spawn>();
    g_lua.bindClassStaticFunction<Spawn>("create", [] { return SpawnPtr(new Spawn); });
    g_lua.bindClassMemberFunction<Spawn>("setRadius", &Spawn::setRadius);
    g_lua.bindClassMemberFunction<Spawn>("getRadius", &Spawn::getRadius);
    g_lua.bindClassMemberFunction<Spawn>("setCenterPos", &Spawn::setCenterPos);
    g_lua.bindClassMemberFunction<Spawn>("getCenterPos", &Spawn::getCenterPos);
    g_lua.bindClassMemberFunction<Spawn>("addCreature", &Spawn::addCreature);
    g_lua.bindClassMemberFunction<Spawn>("removeCreature", &Spawn::removeCreature);

    g_lua.registerClass<CreatureType>();
    g_lua.bindClassStaticFunction<CreatureType>("create", [] { return CreatureTypePtr(new CreatureType); });
    g_lua.bindClassMemberFunction<CreatureType>("setName", &CreatureType::setName);
    g_lua.bindClassMemberFunction<CreatureType>("setOutfit", &CreatureType::setOutfit);
    g_lua.bindClassMemberFunction<CreatureType>("setSpawnTime", &CreatureType::setSpawnTime);
    g_lua.bindClassMemberFunction<CreatureType>("getName", &CreatureType::getName);
    g_lua.bindClassMemberFunction<CreatureType>("getOutfit", &CreatureType::getOutfit);
    g_lua.bindClassMemberFunction<CreatureType>("getSpawnTime", &CreatureType::getSpawnTime);
    g_lua.bindClassMemberFunction<CreatureType>("cast", &CreatureType::cast);
}

// The game layer's part of the Lua API, registered once before any script runs. The singleton tables come
// first, then the classes, each base before what derives from it.
void Client::registerLuaFunctions()
{
    g_creatureRecolor.registerLuaFunctions();
    registerAurasAndCorrections();
    registerThings();
    registerSprites();
    registerAppearanceClasses();
    registerWorldGlobals();
    registerHouseAndTownLuaFunctions();
    registerMap();
    registerMinimapLuaFunctions();
    registerCreatures();
    registerGameLuaFunctions();
    registerContainer();
    registerThing();
    registerCreature();
    registerItem();
    registerEffectsAndTexts();
    registerPlayers();
    registerTile();
    registerShaderLuaFunctions();
    g_materialCorruption.registerLuaFunctions();
    registerGameWidgetLuaFunctions();
    registerDiscordPresence();
}
