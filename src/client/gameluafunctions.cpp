/*
 * Registers the Lua class g_game and fills it with the functions scripts use to log in, walk, act,
 * trade, chat and query the session. Nearly all entries go through one helper that ties a Lua name
 * to a Game method and the global instance. The container and VIP lists are the exception: two
 * functions build their tables by hand on the Lua stack and are registered as static functions.
 * The class is registered before the first binding, and no game state is kept here.
 */
#include <client/gameluafunctions.h>

#include <client/protocol/luavaluecasts_protocol.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/container.h>
#include <client/world/creature.h>
#include <client/world/localplayer.h>
#include <client/world/luavaluecasts_world.h>

#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>

namespace {

// getVips(): id -> {name, state}.
int pushVips(LuaInterface* lua)
{
    // The result table stays at the bottom while the loop runs. Each round pushes one inner table
    // and the last rawSeti pops it, so the stack is level again before the next entry.
    lua->newTable();
    for(const auto& [id, vip] : g_game.getVips()) {
        lua->newTable();
        // The fields are positional: a script reads the name as vip[1] and the state as vip[2],
        // not by key.
        lua->pushString(vip.first);
        lua->rawSeti(1);
        lua->pushNumber(vip.second);
        lua->rawSeti(2);
        // Stores the inner table under the VIP's id. For id 7, name "Knight" and state 1, the
        // stack holds result and inner table, and this call pops the inner one, leaving result[7]
        // = {"Knight", 1}.
        lua->rawSeti(id);
    }
    // The number of values handed to Lua: the one table left on top. With no VIPs it is an empty
    // table, not nil.
    return 1;
}

// getContainers(): id -> container (ids of closed ones are left out).
int pushContainers(LuaInterface* lua)
{
    // A new table on each call, so a script holds a snapshot: containers opened or closed later do
    // not appear in it.
    lua->newTable();
    for(const auto& [id, container] : g_game.getContainers()) {
        // Skipped before anything is pushed, which keeps the stack balanced. The ids can then have
        // gaps, for example 0 and 2, so scripts should walk the table with pairs; ipairs starts at
        // 1 and stops at the first hole.
        if(!container)
            continue;
        lua->pushObject(container);
        lua->rawSeti(id);
    }
    return 1;
}

}

void registerGameLuaFunctions()
{
    // Comes first, because everything below attaches to this class by its name.
    g_lua.registerSingletonClass("g_game");
    // The auto parameter takes member functions of any signature, and &g_game is supplied as the
    // object, so a script writes g_game.walk(...) without passing one.
    const auto bind = [](const char* name, auto function) {
        g_lua.bindSingletonFunction("g_game", name, function, &g_game);
    };
    // The actions bound in registerActions() appear in this list too, with the same names and
    // methods, so an edit to one of them belongs in both lists. Others, such as the login, walking
    // and stream functions, are bound only here.
    bind("getOwnCritter", &Game::getOwnCritter);
    bind("hasOwnCritter", &Game::hasOwnCritter);
    bind("loginWorld", &Game::loginWorld);
    bind("cancelLogin", &Game::cancelLogin);
    bind("forceLogout", &Game::forceLogout);
    bind("safeLogout", &Game::safeLogout);
    bind("reconnect", &Game::reconnect);
    bind("canReconnect", &Game::canReconnect);
    bind("scheduleReconnect", &Game::scheduleReconnect);
    bind("openStream", &Game::openStream);
    bind("closeStream", &Game::closeStream);
    bind("closeStreamByCaster", &Game::closeStreamByCaster);
    bind("closeAllStreams", &Game::closeAllStreams);
    bind("getStreamSession", &Game::getStreamSession);
    bind("getStreamSessionByCaster", &Game::getStreamSessionByCaster);
    bind("getMaxConcurrentStreams", &Game::getMaxConcurrentStreams);
    bind("setMaxConcurrentStreams", &Game::setMaxConcurrentStreams);
    bind("setRecordingDownloadTitle", &Game::setRecordingDownloadTitle);
    bind("getRecordingsDir", &Game::getRecordingsDir);
    bind("listLocalRecordings", &Game::listLocalRecordings);
    bind("deleteLocalRecording", &Game::deleteLocalRecording);
    bind("openReplay", &Game::openReplay);
    // Settings are offered as pairs of functions, not as table fields, so each read or write from
    // a script goes through Game.
    bind("getMedalSize", &Game::getMedalSize);
    bind("setMedalSize", &Game::setMedalSize);
    bind("getMedalsPerRow", &Game::getMedalsPerRow);
    bind("setMedalsPerRow", &Game::setMedalsPerRow);
    bind("getUseInFlightPingFallback", &Game::getUseInFlightPingFallback);
    bind("setUseInFlightPingFallback", &Game::setUseInFlightPingFallback);
    bind("walk", &Game::walk);
    bind("dashWalk", &Game::dashWalk);
    bind("autoWalk", &Game::autoWalk);
    bind("forceWalk", &Game::forceWalk);
    bind("turn", &Game::turn);
    bind("stop", &Game::stop);
    bind("look", &Game::look);
    bind("move", &Game::move);
    bind("moveToParentContainer", &Game::moveToParentContainer);
    bind("rotate", &Game::rotate);
    bind("use", &Game::use);
    bind("useWith", &Game::useWith);
    bind("useInventoryItem", &Game::useInventoryItem);
    bind("useInventoryItemWith", &Game::useInventoryItemWith);
    bind("findItemInContainers", &Game::findItemInContainers);
    bind("open", &Game::open);
    bind("openParent", &Game::openParent);
    bind("close", &Game::close);
    bind("refreshContainer", &Game::refreshContainer);
    bind("sortContainer", &Game::sortContainer);
    bind("attack", &Game::attack);
    bind("cancelAttack", &Game::cancelAttack);
    bind("follow", &Game::follow);
    bind("cancelFollow", &Game::cancelFollow);
    bind("cancelAttackAndFollow", &Game::cancelAttackAndFollow);
    bind("talk", &Game::talk);
    bind("talkChannel", &Game::talkChannel);
    bind("talkChannelOnStream", &Game::talkChannelOnStream);
    bind("talkPrivate", &Game::talkPrivate);
    bind("openPrivateChannel", &Game::openPrivateChannel);
    bind("requestChannels", &Game::requestChannels);
    bind("joinChannel", &Game::joinChannel);
    bind("sendOpenCritdex", &Game::sendOpenCritdex);
    bind("leaveChannel", &Game::leaveChannel);
    bind("closeNpcChannel", &Game::closeNpcChannel);
    bind("openOwnChannel", &Game::openOwnChannel);
    bind("inviteToOwnChannel", &Game::inviteToOwnChannel);
    bind("excludeFromOwnChannel", &Game::excludeFromOwnChannel);
    bind("partyInvite", &Game::partyInvite);
    bind("partyJoin", &Game::partyJoin);
    bind("partyRevokeInvitation", &Game::partyRevokeInvitation);
    bind("partyPassLeadership", &Game::partyPassLeadership);
    bind("partyLeave", &Game::partyLeave);
    bind("partyShareExperience", &Game::partyShareExperience);
    bind("requestOutfit", &Game::requestOutfit);
    bind("changeOutfit", &Game::changeOutfit);
    // The cast names the exact four-int signature. The helper's auto parameter cannot choose
    // between overloads, so an overloaded method passed by its bare name would not compile.
    bind("setHealthColors", static_cast<void (Game::*)(int, int, int, int)>(&Game::setHealthColors));
    bind("setBattleMode", &Game::setBattleMode);
    bind("isBattleMode", &Game::isBattleMode);
    // The Lua names of these four differ from the C++ ones, so when looking for script uses,
    // search for the string and not for the method.
    bind("is_custom_colors_disabled", &Game::isCustomColorsDisabled);
    bind("set_custom_colors_disabled", &Game::setCustomColorsDisabled);
    bind("is_name_styles_disabled", &Game::isNameStylesDisabled);
    bind("set_name_styles_disabled", &Game::setNameStylesDisabled);
    bind("addVip", &Game::addVip);
    bind("removeVip", &Game::removeVip);
    bind("setChaseMode", &Game::setChaseMode);
    bind("setFightMode", &Game::setFightMode);
    bind("setSafeFight", &Game::setSafeFight);
    bind("getChaseMode", &Game::getChaseMode);
    bind("getFightMode", &Game::getFightMode);
    bind("isSafeFight", &Game::isSafeFight);
    bind("inspectNpcTrade", &Game::inspectNpcTrade);
    bind("buyItem", &Game::buyItem);
    bind("sellItem", &Game::sellItem);
    bind("closeNpcTrade", &Game::closeNpcTrade);
    bind("requestTrade", &Game::requestTrade);
    bind("inspectTrade", &Game::inspectTrade);
    bind("acceptTrade", &Game::acceptTrade);
    bind("rejectTrade", &Game::rejectTrade);
    bind("openRuleViolation", &Game::openRuleViolation);
    bind("closeRuleViolation", &Game::closeRuleViolation);
    bind("cancelRuleViolation", &Game::cancelRuleViolation);
    bind("reportBug", &Game::reportBug);
    bind("reportRuleViolation", &Game::reportRuleViolation);
    bind("debugReport", &Game::debugReport);
    bind("editText", &Game::editText);
    bind("editList", &Game::editList);
    bind("requestQuestLog", &Game::requestQuestLog);
    bind("requestQuestLine", &Game::requestQuestLine);
    bind("equipItem", &Game::equipItem);
    bind("mount", &Game::mount);
    bind("requestItemInfo", &Game::requestItemInfo);
    bind("ping", &Game::ping);
    bind("setPingDelay", &Game::setPingDelay);
    bind("changeMapAwareRange", &Game::changeMapAwareRange);
    bind("requestRefreshMap", &Game::requestRefreshMap);
    bind("requestDuel", &Game::requestDuel);
    bind("sendDuelType", &Game::sendDuelType);
    bind("transform", &Game::transform);
    bind("hasTransform", &Game::hasTransform);
    bind("hasMemorySlot", &Game::hasMemorySlot);
    // The leading underscore belongs to both the Lua name and the method, so scripts must write it
    // too.
    bind("_hasFreeMemorySlots", &Game::_hasFreeMemorySlots);
    bind("_hasFreeSketch", &Game::_hasFreeSketch);
    bind("setUseFixedHealthbarPosition", &Game::setUseFixedHealthbarPosition);
    bind("setUseSpriteCorrection", &Game::setUseSpriteCorrection);
    bind("setDrawCreatureBBox", &Game::setDrawCreatureBBox);
    bind("canPerformGameAction", &Game::canPerformGameAction);
    bind("canReportBugs", &Game::canReportBugs);
    bind("isOnline", &Game::isOnline);
    bind("isLogging", &Game::isLogging);
    bind("isDead", &Game::isDead);
    bind("isAttacking", &Game::isAttacking);
    bind("isFollowing", &Game::isFollowing);
    bind("isConnectionOk", &Game::isConnectionOk);
    bind("getPing", &Game::getPing);
    bind("getContainer", &Game::getContainer);
    // Registered directly, because these two are free functions that work on the Lua stack and
    // return a result count. The helper would treat them as something to call on &g_game; they
    // read the global themselves.
    g_lua.registerClassStaticFunction("g_game", "getContainers", pushContainers);
    g_lua.registerClassStaticFunction("g_game", "getVips", pushVips);
    bind("getAttackingCreature", &Game::getAttackingCreature);
    bind("getFollowingCreature", &Game::getFollowingCreature);
    bind("getServerBeat", &Game::getServerBeat);
    bind("getLocalPlayer", &Game::getLocalPlayer);
    // Hands scripts the object on which the ProtocolGame methods from registerProtocolBuilders()
    // are called.
    bind("getProtocolGame", &Game::getProtocolGame);
    bind("getProtocolVersion", &Game::getProtocolVersion);
    bind("seekInContainer", &Game::seekInContainer);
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
    // Reading and changing a feature are separate entries; enableFeature and disableFeature lead
    // to their own Game methods, not through setFeature here.
    bind("getFeature", &Game::getFeature);
    bind("setFeature", &Game::setFeature);
    bind("enableFeature", &Game::enableFeature);
    bind("disableFeature", &Game::disableFeature);
    bind("isGM", &Game::isGM);
    bind("answerModalDialog", &Game::answerModalDialog);
    bind("getLastWalkDir", &Game::getLastWalkDir);
    // Keeps the method's own underscore spelling, unlike the camel-case names around it.
    bind("get_hardware_id", &Game::get_hardware_id);
    // The proxy's account for the next login.
    bind("setProxyCredentials", &Game::setProxyCredentials);
}
