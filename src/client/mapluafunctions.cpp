/*
 * Opens the map to Lua scripts. Most of the g_map table is bound straight to methods of the global
 * map, while calls that check an id, return two values or build a table have their own functions
 * here. Those read their arguments by stack index, call g_map or Effect and return how many
 * results they leave on the stack. registerMapLuaFunctions ties it together and creates the g_map
 * table before it binds anything to it.
 */
#include <client/mapluafunctions.h>

#include <client/appearance/thingtypemanager.h>
#include <client/effectsluafunctions.h>
#include <client/protocol/luavaluecasts_protocol.h>
#include <client/world/creature.h>
#include <client/world/effect.h>
#include <client/world/item.h>
#include <client/world/luavaluecasts_world.h>
#include <client/world/map.h>
#include <client/world/missile.h>
#include <client/world/tile.h>

#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>

#include <cstdint>
#include <vector>

namespace {

// An effect or missile id that names a loaded appearance of the category: not 0 and below its count.
bool isLoadedId(ThingCategory category, std::uint16_t id)
{
    // With a count of 50, ids 1 to 49 pass.
    return id != 0 && id < g_things.getThingTypeCount(category);
}

// addColoredEffect(position, id, colorOrder). The id is taken as 16 bits; an id that names no loaded
// effect adds nothing.
int luaAddColoredEffect(LuaInterface* lua)
{
    const int colorOrder = lua->castValue<int>(3);
    // The cut to 16 bits comes before the check, so 65537 is judged as id 1, while 65536 becomes 0
    // and is refused.
    const auto id = static_cast<std::uint16_t>(lua->castValue<int>(2));
    const auto position = lua->castValue<Position>(1);
    // The check comes before the effect is created, so an unknown id never reaches setId.
    if(!isLoadedId(ThingCategoryEffect, id))
        return 0;
    EffectPtr effect(new Effect);
    effect->setId(id);
    effect->setColorOrder(colorOrder);
    g_map.addThing(effect, position, -1);
    return 0;
}

// addColoredMissile(from, to, id, colorOrder): the missile reaches the map only when it has a path.
int luaAddColoredMissile(LuaInterface* lua)
{
    const int colorOrder = lua->castValue<int>(4);
    const auto id = static_cast<std::uint16_t>(lua->castValue<int>(3));
    const auto to = lua->castValue<Position>(2);
    const auto from = lua->castValue<Position>(1);
    if(!isLoadedId(ThingCategoryMissile, id))
        return 0;
    MissilePtr missile(new Missile);
    missile->setId(id);
    missile->setColorOrder(colorOrder);
    // setPath must run before the missile is added, as its result decides whether the missile is
    // added at all; it then enters the map at its starting position.
    if(missile->setPath(from, to))
        g_map.addThing(missile, from, -1);
    return 0;
}

// Clamped to 0..1; NaN counts as fully opaque.
void luaSetEffectOpacity(float opacity)
{
    // The comparison is negated because comparing with NaN is always false, which sends NaN the
    // same way as 1 and above. 0.4 stays 0.4 and -2 becomes 0.
    g_effectOpacity = !(opacity < 1.0f) ? 1.0f : (opacity > 0.0f ? opacity : 0.0f);
}

// The values of the table that is the last argument, keys ignored; no table gives an empty list.
std::vector<std::uint32_t> idsOfLastArgument(LuaInterface* lua)
{
    std::vector<std::uint32_t> ids;
    // The stack size is tested first, since without arguments there is no last value to look at.
    if(lua->getTop() == 0 || !lua->isTable())
        return ids;
    // The table's index is taken from the bottom of the stack, because the keys and values pushed
    // during the walk would shift one counted from the top.
    const int table = lua->getTop();
    // A nil key makes next start at the first entry.
    lua->pushNil();
    while(lua->next(table)) {
        // Values pass through int, so -1 ends up in the list as 4294967295.
        ids.push_back(static_cast<std::uint32_t>(lua->castValue<int>(-1)));
        // Only the value goes. The key has to stay on top, because next continues from it and
        // would lose its place in the table without it.
        lua->pop();
    }
    return ids;
}

// setOpacityExcludedEffects(ids): a call without a table hands over an empty list.
int luaSetOpacityExcludedEffects(LuaInterface* lua)
{
    Effect::setOpacityExcludedEffects(idsOfLastArgument(lua));
    return 0;
}

// setOpacityExcludedMissiles(ids): read in the same way. This list goes to Effect as well, not to
// Missile.
int luaSetOpacityExcludedMissiles(LuaInterface* lua)
{
    Effect::setOpacityExcludedMissiles(idsOfLastArgument(lua));
    return 0;
}

// findPath(start, goal, maxComplexity, flags): the directions as an array, then the result code.
int findPath(LuaInterface* lua)
{
    const auto flags = lua->castValue<int>(4);
    const auto maxComplexity = lua->castValue<int>(3);
    const auto goal = lua->castValue<Position>(2);
    const auto start = lua->castValue<Position>(1);
    // The arguments are already copied into locals, so the stack can be emptied; from here it
    // holds only what the function returns.
    lua->pop(lua->getTop());
    const auto [route, result] = g_map.findPath(start, goal, maxComplexity, flags);
    // The push order is the order scripts receive: the route first, the result code second. The 2
    // returned below must match the number of values pushed.
    push_luavalue(route);
    lua->pushInteger(result);
    return 2;
}

// findItemsById(clientId, max): a table keyed by position.
int findItemsById(LuaInterface* lua)
{
    const auto max = lua->castValue<std::uint32_t>(2);
    const auto clientId = lua->castValue<std::uint16_t>(1);
    // Clearing the arguments leaves the new table at the bottom of the stack, where it is the one
    // value returned.
    lua->pop(lua->getTop());
    lua->newTable();
    for(const auto& [position, item] : g_map.findItemsById(clientId, max)) {
        // rawSet expects the key below the value, so the position goes first. Every pushed
        // position is a new Lua table and tables compare by identity, so scripts have to walk the
        // result with pairs; indexing it with a position table of their own finds nothing, even
        // with equal coordinates.
        push_luavalue(position);
        lua->pushObject(item);
        lua->rawSet();
    }
    return 1;
}

}

void registerMapLuaFunctions()
{
    g_lua.registerSingletonClass("g_map");
    // Passing &g_map fixes the object the method runs on, so scripts give only the method's own
    // arguments.
    g_lua.bindSingletonFunction("g_map", "isLookPossible", &Map::isLookPossible, &g_map);
    g_lua.bindSingletonFunction("g_map", "isCovered", &Map::isCovered, &g_map);
    g_lua.bindSingletonFunction("g_map", "isCompletelyCovered", &Map::isCompletelyCovered, &g_map);
    g_lua.bindSingletonFunction("g_map", "addThing", &Map::addThing, &g_map);
    // The effect and missile globals take their place here, among the map's names.
    g_lua.registerGlobalFunction("addColoredEffect", luaAddColoredEffect);
    g_lua.registerGlobalFunction("addColoredMissile", luaAddColoredMissile);
    // This one is bound, not registered: the binder converts the argument to a float, whereas the
    // registered functions around it read the Lua stack themselves.
    g_lua.bindGlobalFunction("setEffectOpacity", luaSetEffectOpacity);
    g_lua.registerGlobalFunction("setOpacityExcludedEffects", luaSetOpacityExcludedEffects);
    g_lua.registerGlobalFunction("setOpacityExcludedMissiles", luaSetOpacityExcludedMissiles);
    g_lua.bindSingletonFunction("g_map", "getThing", &Map::getThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThingByPos", &Map::removeThingByPos, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThing", &Map::removeThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "colorizeThing", &Map::colorizeThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThingColor", &Map::removeThingColor, &g_map);
    g_lua.bindSingletonFunction("g_map", "clean", &Map::clean, &g_map);
    g_lua.bindSingletonFunction("g_map", "cleanTile", &Map::cleanTile, &g_map);
    g_lua.bindSingletonFunction("g_map", "cleanTexts", &Map::cleanTexts, &g_map);
    // The lambda settles the signature scripts see: a position goes in and the tile of the global
    // map comes out.
    g_lua.bindClassStaticFunction("g_map", "getTile", [](const Position& position) { return g_map.getTile(position); });
    g_lua.bindSingletonFunction("g_map", "setCentralPosition", &Map::setCentralPosition, &g_map);
    g_lua.bindSingletonFunction("g_map", "getCentralPosition", &Map::getCentralPosition, &g_map);
    g_lua.bindSingletonFunction("g_map", "getCreatureById", &Map::getCreatureById, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeCreatureById", &Map::removeCreatureById, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpectators", &Map::getSpectators, &g_map);
    // Registered with its stack-level function, because it leaves two results.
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
    // The zone and ghost-mode functions are bound without an object, unlike the methods above that
    // run on &g_map.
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
