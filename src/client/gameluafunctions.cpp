#include <client/gameluafunctions.h>

#include <client/gameactionsluafunctions.h>
#include <client/luavaluecasts_client.h>
#include <client/protocol/protocolgame.h>
#include <client/recordingluafunctions.h>
#include <client/session/game.h>

#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>

namespace {

// getVips(): id -> {name, state}.
int pushVips(LuaInterface* lua)
{
    lua->newTable();
    for(const auto& [id, vip] : g_game.getVips()) {
        lua->newTable();
        lua->pushString(vip.first);
        lua->rawSeti(1);
        lua->pushNumber(vip.second);
        lua->rawSeti(2);
        lua->rawSeti(id);
    }
    return 1;
}

// getContainers(): id -> container (ids of closed ones are left out).
int pushContainers(LuaInterface* lua)
{
    lua->newTable();
    for(const auto& [id, container] : g_game.getContainers()) {
        if(!container)
            continue;
        lua->pushObject(container);
        lua->rawSeti(id);
    }
    return 1;
}

void registerGame()
{
    g_lua.registerSingletonClass("g_game");
    const auto bind = [](const char* name, auto function) {
        g_lua.bindSingletonFunction("g_game", name, function, &g_game);
    };
    bind("loginWorld", &Game::loginWorld);
    bind("setProxyCredentials", &Game::setProxyCredentials);
    bind("cancelLogin", &Game::cancelLogin);
    bind("forceLogout", &Game::forceLogout);
    bind("safeLogout", &Game::safeLogout);
    bind("reconnect", &Game::reconnect);
    bind("canReconnect", &Game::canReconnect);
    bind("scheduleReconnect", &Game::scheduleReconnect);
    bind("getMedalSize", &Game::getMedalSize);
    bind("setMedalSize", &Game::setMedalSize);
    bind("getMedalsPerRow", &Game::getMedalsPerRow);
    bind("setMedalsPerRow", &Game::setMedalsPerRow);
    bind("walk", &Game::walk);
    bind("dashWalk", &Game::dashWalk);
    bind("forceWalk", &Game::forceWalk);
    bind("autoWalk", &Game::autoWalk);
    bind("turn", &Game::turn);
    bind("stop", &Game::stop);
    bind("getLastWalkDir", &Game::getLastWalkDir);
    bind("getChaseMode", &Game::getChaseMode);
    bind("getFightMode", &Game::getFightMode);
    bind("isSafeFight", &Game::isSafeFight);
    bind("hasTransform", &Game::hasTransform);
    bind("hasMemorySlot", &Game::hasMemorySlot);
    bind("_hasFreeMemorySlots", &Game::_hasFreeMemorySlots);
    bind("_hasFreeSketch", &Game::_hasFreeSketch);
    bind("setUseFixedHealthbarPosition", &Game::setUseFixedHealthbarPosition);
    bind("setUseSpriteCorrection", &Game::setUseSpriteCorrection);
    bind("setDrawCreatureBBox", &Game::setDrawCreatureBBox);
    bind("is_custom_colors_disabled", &Game::isCustomColorsDisabled);
    bind("set_custom_colors_disabled", &Game::setCustomColorsDisabled);
    bind("is_name_styles_disabled", &Game::isNameStylesDisabled);
    bind("set_name_styles_disabled", &Game::setNameStylesDisabled);
    bind("canPerformGameAction", &Game::canPerformGameAction);
    bind("canReportBugs", &Game::canReportBugs);
    bind("isOnline", &Game::isOnline);
    bind("isLogging", &Game::isLogging);
    bind("isDead", &Game::isDead);
    bind("isConnectionOk", &Game::isConnectionOk);
    bind("getPing", &Game::getPing);
    bind("ping", &Game::ping);
    bind("setPingDelay", &Game::setPingDelay);
    bind("getUseInFlightPingFallback", &Game::getUseInFlightPingFallback);
    bind("setUseInFlightPingFallback", &Game::setUseInFlightPingFallback);
    bind("getContainer", &Game::getContainer);
    g_lua.registerClassStaticFunction("g_game", "getContainers", pushContainers);
    g_lua.registerClassStaticFunction("g_game", "getVips", pushVips);
    bind("getServerBeat", &Game::getServerBeat);
    bind("getLocalPlayer", &Game::getLocalPlayer);
    bind("getProtocolGame", &Game::getProtocolGame);
    bind("getProtocolVersion", &Game::getProtocolVersion);
    bind("setProtocolVersion", &Game::setProtocolVersion);
    bind("getClientVersion", &Game::getClientVersion);
    bind("setClientVersion", &Game::setClientVersion);
    bind("setClientEdition", &Game::setClientEdition);
    bind("getClientEdition", &Game::getClientEdition);
    bind("setCustomOs", &Game::setCustomOs);
    bind("getOs", &Game::getOs);
    bind("getCharacterName", &Game::getCharacterName);
    bind("getWorldName", &Game::getWorldName);
    bind("getGMActions", &Game::getGMActions);
    bind("getFeature", &Game::getFeature);
    bind("setFeature", &Game::setFeature);
    bind("enableFeature", &Game::enableFeature);
    bind("disableFeature", &Game::disableFeature);
    bind("isGM", &Game::isGM);
    bind("get_hardware_id", &Game::get_hardware_id);
    // Live stream and replay sessions.
    bind("openReplay", &Game::openReplay);
    bind("openStream", &Game::openStream);
    bind("closeStream", &Game::closeStream);
    bind("closeStreamByCaster", &Game::closeStreamByCaster);
    bind("closeAllStreams", &Game::closeAllStreams);
    bind("getStreamSession", &Game::getStreamSession);
    bind("getStreamSessionByCaster", &Game::getStreamSessionByCaster);
    bind("getMaxConcurrentStreams", &Game::getMaxConcurrentStreams);
    bind("setMaxConcurrentStreams", &Game::setMaxConcurrentStreams);
    bind("talkChannelOnStream", &Game::talkChannelOnStream);
}

void registerProtocolGame()
{
    g_lua.registerClass<ProtocolGame, Protocol>();
    g_lua.bindClassStaticFunction<ProtocolGame>("create", [] { return ProtocolGamePtr(new ProtocolGame); });
    g_lua.bindClassMemberFunction<ProtocolGame>("login", &ProtocolGame::login);
    g_lua.bindClassMemberFunction<ProtocolGame>("setProxyCredentials", &ProtocolGame::setProxyCredentials);
    g_lua.bindClassMemberFunction<ProtocolGame>("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode);
    g_lua.bindClassMemberFunction<ProtocolGame>("enableThrottle", &ProtocolGame::enableThrottle);
    g_lua.bindClassMemberFunction<ProtocolGame>("disableThrottle", &ProtocolGame::disableThrottle);
    g_lua.bindClassMemberFunction<ProtocolGame>("isThrottleEnabled", &ProtocolGame::isThrottleEnabled);
    g_lua.bindClassMemberFunction<ProtocolGame>("setThrottle", &ProtocolGame::setThrottle);
    g_lua.bindClassMemberFunction<ProtocolGame>("getThrottleRate", &ProtocolGame::getThrottleRate);
    g_lua.bindClassMemberFunction<ProtocolGame>("getThrottleBurst", &ProtocolGame::getThrottleBurst);
    g_lua.bindClassMemberFunction<ProtocolGame>("getMaxPacketsPerFrame", &ProtocolGame::getMaxPacketsPerFrame);
    g_lua.bindClassMemberFunction<ProtocolGame>("setMaxPacketsPerFrame", &ProtocolGame::setMaxPacketsPerFrame);
    g_lua.bindClassMemberFunction<ProtocolGame>("getPosition", &ProtocolGame::getPosition);
    g_lua.bindClassMemberFunction<ProtocolGame>("getThing", &ProtocolGame::getThing);
    g_lua.bindClassMemberFunction<ProtocolGame>("getItem", &ProtocolGame::getItem);
    g_lua.bindClassMemberFunction<ProtocolGame>("getCreature", &ProtocolGame::getCreature);
    g_lua.bindClassMemberFunction<ProtocolGame>("getOutfit", &ProtocolGame::getOutfit);
    g_lua.bindClassMemberFunction<ProtocolGame>("setMapDescription", &ProtocolGame::setMapDescription);
    g_lua.bindClassMemberFunction<ProtocolGame>("setFloorDescription", &ProtocolGame::setFloorDescription);
    g_lua.bindClassMemberFunction<ProtocolGame>("setTileDescription", &ProtocolGame::setTileDescription);
}

}

void registerGameLuaFunctions()
{
    registerGame();
    registerProtocolGame();
    registerGameActionLuaFunctions();
    registerRecordingLuaFunctions();
}
