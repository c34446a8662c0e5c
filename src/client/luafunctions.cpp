/*
 * Builds the game layer's Lua API by binding members of the C++ singletons to named global tables,
 * and bridges one background load back into script functions. Client::registerLuaFunctions is the
 * entry point and runs the table builders in a fixed order. For the asynchronous load,
 * loadDatAsync turns two Lua functions into registry references and gives them to an
 * AsyncLoadCallbacks object shared by two lambdas. The manager calls those lambdas with the
 * progress and the outcome, and the object checks that the Lua state is still the one that issued
 * the references before it uses them.
 */
#include <client/client.h>

#include <client/appearance/auramanager.h>
#include <client/appearance/itemtype.h>
#include <client/appearance/spritecorrectionmanager.h>
#include <client/appearance/spritemanager.h>
#include <client/appearance/thingtype.h>
#include <client/appearance/thingtypemanager.h>
#include <client/effectsluafunctions.h>
#include <client/effectsruntime/creaturerecolorruntime.h>
#include <client/effectsruntime/materialcorruptionruntime.h>
#include <client/gameluafunctions.h>
#include <client/mapluafunctions.h>
#include <client/mapview/mapviewluafunctions.h>
#include <client/protocol/luavaluecasts_protocol.h>
#include <client/session/discordpresence.h>
#include <client/world/creaturemanager.h>
#include <client/world/creaturetype.h>
#include <client/world/housemanager.h>
#include <client/world/luavaluecasts_world.h>
#include <client/world/outfit.h>
#include <client/world/spawn.h>
#include <client/world/tile.h>
#include <client/world/townmanager.h>
#include <client/worldluafunctions.h>

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>
#include <framework/util/stdext/format.h>

#include <memory>

namespace {

// The two Lua functions of one appearance load, kept in the registry of the state they came from. Both
// references go when the completion has run, or when the load is dropped without one (the manager's
// terminate). Once that state is closed, its references are neither used nor freed, and nothing is called.
class AsyncLoadCallbacks {
public:
    // Takes over both references, which the caller must not free afterwards. The state id is read
    // here, so the object has to be built while the state that issued the references is still the
    // current one.
    AsyncLoadCallbacks(int onProgress, int onDone)
        : m_state(g_lua.getStateId()), m_onProgress(onProgress), m_onDone(onDone)
    {
    }
    // Runs when the last lambda sharing this object is destroyed. After a completed load the
    // references are already LUA_NOREF, so this second release has nothing left to free.
    ~AsyncLoadCallbacks() { release(); }
    // A copy would hold the same two reference numbers and free them a second time, perhaps after
    // the registry had given those numbers to other values.
    AsyncLoadCallbacks(const AsyncLoadCallbacks&) = delete;
    AsyncLoadCallbacks& operator=(const AsyncLoadCallbacks&) = delete;

    // Calls the script's progress function with one integer. A percentage that arrives after done
    // has finished is dropped, because release has cleared the references by then.
    void progress(int percent)
    {
        if(!isLive())
            return;
        // The function has to lie below its arguments on the stack, so it is fetched first and the
        // percentage is pushed on top of it.
        g_lua.getRef(m_onProgress);
        g_lua.pushInteger(percent);
        call(1);
    }

    // Reports the outcome and then gives up both script functions. Because of that release, a
    // second call finds the object no longer live and returns without calling the script again.
    void done(bool ok, const std::string& message)
    {
        if(!isLive())
            return;
        g_lua.getRef(m_onDone);
        g_lua.pushBoolean(ok);
        g_lua.pushString(message);
        call(2);
        // Comes after the call, since the reference is needed to fetch the function. Releasing
        // here frees whatever the script functions captured without waiting for the manager to
        // drop its lambdas. If the script closed the state during the call, release notices and
        // skips the unref.
        release();
    }

private:
    // An open state is not enough: after a restart of Lua the same reference number, say 7, could
    // stand for an unrelated value in the new registry. Comparing the ids tells the two states
    // apart.
    bool sameState() const { return g_lua.getLuaState() && g_lua.getStateId() == m_state; }
    // Testing m_onDone covers both references, because release clears the two together.
    bool isLive() const { return m_onDone != LUA_NOREF && sameState(); }

    // A failing script function is reported, and the load goes on.
    static void call(int numArgs)
    {
        // The exception is stopped here so that it does not travel up through the lambda into the
        // loading code that reported the progress or the outcome.
        try {
            // Expects numArgs values on top of the function and asks for 0 results, so anything
            // the script function returns is discarded.
            g_lua.safeCall(numArgs, 0);
        } catch(const stdext::exception& e) {
            g_logger.error(stdext::format("protected lua call failed: %s", e.what()));
        }
    }

    // Can be called repeatedly: done calls it after the completion and the destructor calls it
    // again.
    void release()
    {
        // References belong to the registry that issued them, so unref in another state could free
        // a slot that something else is using.
        if(sameState()) {
            g_lua.unref(m_onProgress);
            g_lua.unref(m_onDone);
        }
        // Cleared even when the state has gone, so that isLive stays false from here on.
        m_onProgress = m_onDone = LUA_NOREF;
    }

    // Id of the state current at construction; both reference numbers below have a meaning in that
    // state alone.
    unsigned m_state;
    int m_onProgress;
    int m_onDone;
};

// loadDatAsync(file, onProgress, onDone): a file name and two functions, checked before anything starts.
int loadDatAsync(LuaInterface* lua)
{
    // The count is tested first, then the types. Throwing at this point leaves nothing to undo, as
    // no reference has been taken yet. Arguments beyond the third are accepted and ignored.
    if(lua->getTop() < 3 || !lua->isString(1) || !lua->isFunction(2) || !lua->isFunction(3))
        throw LuaException("loadDatAsync(file, onProgress, onDone): a file name and two functions are expected");
    // Copied into a C++ string, so the name outlives the clearing of the stack below.
    const std::string file = lua->castValue<std::string>(1);
    // ref takes its value off the top of the stack, so the function is duplicated first. The
    // arguments keep their positions, and index 2 still means onProgress after this first
    // reference is made.
    lua->pushValue(3);
    const int onDone = lua->ref();
    lua->pushValue(2);
    const int onProgress = lua->ref();
    // From here the shared object owns both references. Each lambda below holds a share, so the
    // object lives until the manager has let go of both, whether or not the load completes. The
    // callbacks work through g_lua, so lua must be that same interface.
    const auto callbacks = std::make_shared<AsyncLoadCallbacks>(onProgress, onDone);
    // Clears the arguments before the load starts, so a callback made during the call below would
    // not find them under its own values.
    lua->pop(lua->getTop());
    g_things.loadDatAsync(
        file, [callbacks](int percent) { callbacks->progress(percent); },
        [callbacks](bool ok, const std::string& message) { callbacks->done(ok, message); });
    // No results go back to the script; success or failure reaches it through onDone.
    return 0;
}

// The tables of the client itself, the rich presence, the appearance data, the houses and towns.
void registerClientAndDataTables()
{
    // The tables filled from here on pair a script name with a singleton's member and address.
    // Scripts depend on the strings, so these have to stay even if a C++ member is renamed.
    g_lua.registerSingletonClass("g_client");
    g_lua.bindSingletonFunction("g_client", "hasWatchStreamArgs", &Client::hasWatchStreamArgs, &g_client);
    g_lua.bindSingletonFunction("g_client", "getWatchStreamCaster", &Client::getWatchStreamCaster, &g_client);
    g_lua.bindSingletonFunction("g_client", "getWatchStreamHost", &Client::getWatchStreamHost, &g_client);
    g_lua.bindSingletonFunction("g_client", "getWatchStreamPort", &Client::getWatchStreamPort, &g_client);
    g_lua.bindSingletonFunction("g_client", "getWatchStreamToken", &Client::getWatchStreamToken, &g_client);

    g_lua.registerSingletonClass("g_discord");
    g_lua.bindSingletonFunction("g_discord", "setEnabled", &DiscordPresence::setEnabled, &g_discord);
    g_lua.bindSingletonFunction("g_discord", "isEnabled", &DiscordPresence::isEnabled, &g_discord);
    g_lua.bindSingletonFunction("g_discord", "isConnected", &DiscordPresence::isConnected, &g_discord);

    g_lua.registerSingletonClass("g_auras");
    // The snake_case names are part of the script interface just like the camelCase ones
    // elsewhere; the spelling has to match what scripts call.
    g_lua.bindSingletonFunction("g_auras", "load_file", &AuraManager::load_file, &g_auras);
    g_lua.bindSingletonFunction("g_auras", "get_aura_looktype_by_id", &AuraManager::get_aura_looktype_by_id, &g_auras);
    g_lua.bindSingletonFunction("g_auras", "get_aura_coloring_by_id", &AuraManager::get_aura_coloring_by_id, &g_auras);
    g_lua.registerSingletonClass("g_spriteCorrections");
    g_lua.bindSingletonFunction("g_spriteCorrections", "load_file", &SpriteCorrectionManager::load_file,
                                &g_spriteCorrections);

    g_lua.registerSingletonClass("g_things");
    g_lua.bindSingletonFunction("g_things", "loadDat", &ThingTypeManager::loadDat, &g_things);
    // Registered as a plain Lua function, unlike its neighbours, because it reads the stack
    // itself: it must check its arguments and take registry references to two functions. It still
    // lands in g_things, beside the blocking loadDat.
    g_lua.registerClassStaticFunction("g_things", "loadDatAsync", loadDatAsync);
    g_lua.bindSingletonFunction("g_things", "loadKrb", &ThingTypeManager::loadKrb, &g_things);
    g_lua.bindSingletonFunction("g_things", "loadXml", &ThingTypeManager::loadXml, &g_things);
    g_lua.bindSingletonFunction("g_things", "loadKrml", &ThingTypeManager::loadKrml, &g_things);
    g_lua.bindSingletonFunction("g_things", "isDatLoaded", &ThingTypeManager::isDatLoaded, &g_things);
    g_lua.bindSingletonFunction("g_things", "isKrbLoaded", &ThingTypeManager::isKrbLoaded, &g_things);
    g_lua.bindSingletonFunction("g_things", "getDatSignature", &ThingTypeManager::getDatSignature, &g_things);
    g_lua.bindSingletonFunction("g_things", "getSupportedDatFormatVersion",
                                &ThingTypeManager::getSupportedDatFormatVersion, &g_things);
    // Bound a second time, to the same member: the second binding replaces the first with an identical one.
    g_lua.bindSingletonFunction("g_things", "getDatSignature", &ThingTypeManager::getDatSignature, &g_things);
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

    // The same names and members as in registerHouseAndTownLuaFunctions, for g_towns below as
    // well; keep the two lists in step.
    g_lua.registerSingletonClass("g_houses");
    g_lua.bindSingletonFunction("g_houses", "clear", &HouseManager::clear, &g_houses);
    g_lua.bindSingletonFunction("g_houses", "load", &HouseManager::load, &g_houses);
    g_lua.bindSingletonFunction("g_houses", "save", &HouseManager::save, &g_houses);
    g_lua.bindSingletonFunction("g_houses", "getHouse", &HouseManager::getHouse, &g_houses);
    g_lua.bindSingletonFunction("g_houses", "getHouseByName", &HouseManager::getHouseByName, &g_houses);
    g_lua.bindSingletonFunction("g_houses", "addHouse", &HouseManager::addHouse, &g_houses);
    g_lua.bindSingletonFunction("g_houses", "removeHouse", &HouseManager::removeHouse, &g_houses);
    g_lua.bindSingletonFunction("g_houses", "getHouseList", &HouseManager::getHouseList, &g_houses);
    g_lua.bindSingletonFunction("g_houses", "filterHouses", &HouseManager::filterHouses, &g_houses);

    g_lua.registerSingletonClass("g_towns");
    g_lua.bindSingletonFunction("g_towns", "getTown", &TownManager::getTown, &g_towns);
    g_lua.bindSingletonFunction("g_towns", "getTownByName", &TownManager::getTownByName, &g_towns);
    g_lua.bindSingletonFunction("g_towns", "addTown", &TownManager::addTown, &g_towns);
    g_lua.bindSingletonFunction("g_towns", "removeTown", &TownManager::removeTown, &g_towns);
    g_lua.bindSingletonFunction("g_towns", "getTowns", &TownManager::getTowns, &g_towns);

    g_lua.registerSingletonClass("g_sprites");
    g_lua.bindSingletonFunction("g_sprites", "loadSpr", &SpriteManager::loadSpr, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "unload", &SpriteManager::unload, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "isLoaded", &SpriteManager::isLoaded, &g_sprites);
    // The script name differs from the member here: getSprSignature runs
    // SpriteManager::getSignature.
    g_lua.bindSingletonFunction("g_sprites", "getSprSignature", &SpriteManager::getSignature, &g_sprites);
    g_lua.bindSingletonFunction("g_sprites", "getSpritesCount", &SpriteManager::getSpritesCount, &g_sprites);
}

// Creature types and spawns share this one table, but clear and clearSpawns, like isLoaded and
// isSpawnLoaded, are separate members of the manager, so scripts choose which one they mean.
void registerCreatureManagerTable()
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
}

}

// The game layer's part of the Lua API, registered once before any script runs, always in this order.
void Client::registerLuaFunctions()
{
    // The two effect runtimes register their own functions through a member of theirs, so changes
    // to their script interface belong in those classes and not in the tables here.
    g_creatureRecolor.registerLuaFunctions();
    g_materialCorruption.registerLuaFunctions();
    registerClientAndDataTables();
    registerMapLuaFunctions();
    registerMinimapLuaFunctions();
    registerCreatureManagerTable();
    registerGameLuaFunctions();
    registerShaderAndAtlasLuaFunctions();
    // A global function, not an entry in a table. The lambda fixes the script signature to one
    // integer index, and the string is the exact spelling scripts have to use.
    g_lua.bindGlobalFunction("getOufitColor", [](int index) { return Outfit::getColor(index); });
    registerWorldClassLuaFunctions();
    // The map anchor layout is registered last.
    registerGameWidgetLuaFunctions();
}
