/*
 * Gives Lua scripts the player's actions as functions of g_game, and a few message methods on
 * ProtocolGame objects. Each g_game entry ties a Lua name to a Game member function and the one
 * global instance, so scripts pass no object; the ProtocolGame entries are called on an object.
 * The Lua class g_game itself is registered in registerGameLuaFunctions(), not here.
 */
#include <client/gameactionsluafunctions.h>

#include <client/luavaluecasts_client.h>
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/creature.h>

#include <framework/lua/luainterface.h>

namespace {

// The strings are the interface scripts depend on. Renaming a Game method is caught by the
// compiler, but changing a string only shows when a script calls the old name.
void registerActions()
{
    // The auto parameter lets one helper accept member functions of different signatures; the
    // argument and result conversions follow from each type. It needs no capture because g_lua and
    // g_game are globals.
    const auto bind = [](const char* name, auto function) {
        g_lua.bindSingletonFunction("g_game", name, function, &g_game);
    };
    // Every name in this list is also bound in registerGameLuaFunctions(), to the same method.
    // Change an action's binding in both places, so that scripts get the same function whichever
    // registration ran last.
    bind("attack", &Game::attack);
    bind("cancelAttack", &Game::cancelAttack);
    bind("follow", &Game::follow);
    bind("cancelFollow", &Game::cancelFollow);
    bind("cancelAttackAndFollow", &Game::cancelAttackAndFollow);
    bind("isAttacking", &Game::isAttacking);
    bind("isFollowing", &Game::isFollowing);
    bind("getAttackingCreature", &Game::getAttackingCreature);
    bind("getFollowingCreature", &Game::getFollowingCreature);
    bind("getOwnCritter", &Game::getOwnCritter);
    bind("hasOwnCritter", &Game::hasOwnCritter);
    bind("setFightMode", &Game::setFightMode);
    bind("setChaseMode", &Game::setChaseMode);
    bind("setSafeFight", &Game::setSafeFight);
    bind("isBattleMode", &Game::isBattleMode);
    bind("setBattleMode", &Game::setBattleMode);

    bind("look", &Game::look);
    bind("use", &Game::use);
    bind("useWith", &Game::useWith);
    bind("useInventoryItem", &Game::useInventoryItem);
    bind("useInventoryItemWith", &Game::useInventoryItemWith);
    bind("move", &Game::move);
    bind("moveToParentContainer", &Game::moveToParentContainer);
    bind("rotate", &Game::rotate);
    bind("open", &Game::open);
    bind("openParent", &Game::openParent);
    bind("close", &Game::close);
    bind("refreshContainer", &Game::refreshContainer);
    bind("sortContainer", &Game::sortContainer);
    bind("seekInContainer", &Game::seekInContainer);
    bind("findItemInContainers", &Game::findItemInContainers);

    // An entry given as plain &Game::name compiles only while that name has a single overload;
    // adding a second one calls for a cast to the wanted signature.
    bind("talk", &Game::talk);
    bind("talkChannel", &Game::talkChannel);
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
    bind("mount", &Game::mount);
    bind("addVip", &Game::addVip);
    bind("removeVip", &Game::removeVip);

    bind("inspectNpcTrade", &Game::inspectNpcTrade);
    bind("buyItem", &Game::buyItem);
    bind("sellItem", &Game::sellItem);
    bind("closeNpcTrade", &Game::closeNpcTrade);
    bind("requestTrade", &Game::requestTrade);
    bind("inspectTrade", &Game::inspectTrade);
    bind("acceptTrade", &Game::acceptTrade);
    bind("rejectTrade", &Game::rejectTrade);

    bind("editText", &Game::editText);
    bind("editList", &Game::editList);
    bind("openRuleViolation", &Game::openRuleViolation);
    bind("closeRuleViolation", &Game::closeRuleViolation);
    bind("cancelRuleViolation", &Game::cancelRuleViolation);
    bind("reportBug", &Game::reportBug);
    bind("reportRuleViolation", &Game::reportRuleViolation);
    bind("debugReport", &Game::debugReport);
    bind("requestQuestLog", &Game::requestQuestLog);
    bind("requestQuestLine", &Game::requestQuestLine);
    bind("equipItem", &Game::equipItem);
    bind("requestItemInfo", &Game::requestItemInfo);
    bind("answerModalDialog", &Game::answerModalDialog);
    bind("changeMapAwareRange", &Game::changeMapAwareRange);
    bind("requestRefreshMap", &Game::requestRefreshMap);
    bind("requestDuel", &Game::requestDuel);
    bind("sendDuelType", &Game::sendDuelType);
    bind("transform", &Game::transform);
}

// These are class members, so a script needs a ProtocolGame object first, such as the one
// g_game.getProtocolGame() returns.
void registerProtocolBuilders()
{
    g_lua.bindClassMemberFunction<ProtocolGame>("addPosition", &ProtocolGame::addPosition);
    // Goes straight to the protocol object, whereas g_game.changeMapAwareRange calls the Game
    // method.
    g_lua.bindClassMemberFunction<ProtocolGame>("sendChangeMapAwareRange", &ProtocolGame::sendChangeMapAwareRange);
    g_lua.bindClassMemberFunction<ProtocolGame>("sendTvUse", &ProtocolGame::sendTvUse);
    g_lua.bindClassMemberFunction<ProtocolGame>("sendTvStop", &ProtocolGame::sendTvStop);
    g_lua.bindClassMemberFunction<ProtocolGame>("sendStreamThumbnail", &ProtocolGame::sendStreamThumbnail);
}

}

// The two lists above have internal linkage, so this is the only way they reach Lua; a new list
// must be called here as well.
void registerGameActionLuaFunctions()
{
    registerActions();
    registerProtocolBuilders();
}
