/*
 * Turns the player's actions into messages for the game server. Apart from a few methods, each one
 * returns without effect unless canPerformGameAction() holds, checks its arguments and passes them
 * to m_protocolGame, mostly without touching local state. What is kept locally is the attacked and
 * the followed creature, the sequence number both share, the fight settings and the state of a map
 * refresh request. Changes of targets and fight settings are also reported to Lua through
 * callbacks on g_game. In battle mode, looking at a thing or using one on the map goes to a Lua
 * handler instead of the server.
 */
#include "game.h"

#include <client/appearance/thingtypemanager.h>
#include <client/world/creature.h>
#include <client/world/item.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/util/stdext/format.h>

#include <algorithm>

namespace {

// The newest protocol that counts attack and follow requests itself; later ones send the creature id.
constexpr int LastCountingProtocol = 962;
// Compared with ">", so 960 itself still looks at a creature by its square and 961 is the first to
// send its id.
constexpr int LookCreatureProtocol = 960;
// Also an exclusive bound for useWith(): 779 still addresses a creature by its square, 780 by its
// id.
constexpr int UseOnCreatureProtocol = 779;
// Milliseconds between the first refresh request and its sending; requests made in between are
// merged into that one.
constexpr int MapRefreshDelay = 200;
// How long a sent refresh request may stay unanswered before the next desync asks again.
constexpr int64_t MapRefreshLapse = 10000;
// The id the server takes for "the creature on that square" in a move.
constexpr int CreatureThingId = 99;
// The floor of a position that means "the parent of the container the thing is in".
constexpr int16_t ParentContainerFloor = 254;
// As the x of a position it marks a thing that is not on the map; use() relies on this to tell the
// two cases apart.
constexpr uint16_t NoPosition = 65535;

// A thing out of the map (in a container or the inventory) without a slot position goes as the inventory.
Position usePosition(const ThingPtr& thing)
{
    // Only a default-constructed position is replaced. A slot position passes unchanged, since its
    // y and z are needed to find the thing.
    const Position position = thing->getPosition();
    return position == Position() ? Position(NoPosition, 0, 0) : position;
}

uint32_t idOf(const CreaturePtr& creature)
{
    // Null becomes 0, the id that attack() and follow() send to stop.
    return creature ? creature->getId() : 0;
}

}

// Writes the fields directly instead of through the setters, so no Lua callback fires. With m_seq
// back at 0, the first counted request afterwards carries 1.
void Game::resetActionStates()
{
    m_attackingCreature = nullptr;
    m_followingCreature = nullptr;
    m_ownCritter = nullptr;
    m_seq = 0;
    m_mapRefreshPending = false;
    // -1 means that no request has been sent yet; requestRefreshMap() tests for it.
    m_mapRefreshSentAt = -1;
}

// Works as a toggle: null, or the creature already under attack, stops the attack, and another
// creature replaces the target. The order is local state and Lua callback first, then the end of
// auto walking, then the message.
void Game::attack(CreaturePtr creature)
{
    if(!canPerformGameAction() || (creature && creature == m_localPlayer))
        return;
    // An NPC is handed to Lua for a chat. This returns before the target or m_seq changes, so a
    // running attack goes on.
    if(creature && creature->isNpc()) {
        g_lua.callGlobalField("g_game", "onOpenNpcChat", creature->getId());
        return;
    }
    if(creature == m_attackingCreature)
        creature = nullptr;
    // Attacking and following exclude each other, so a new target ends the follow first. A stop
    // request has a null creature here and leaves the follow alone.
    if(creature && m_followingCreature)
        cancelFollow();
    setAttackingCreature(creature);
    m_localPlayer->stopAutoWalk();
    // Up to 962 every request takes the next number, stops included: with m_seq at 4, an attack
    // sends 5 and the stop after it 6. Later protocols use the creature id as the number, and a
    // stop repeats the last one: after attacking creature 1000 it sends 0 with 1000.
    // processAttackCancel() compares against this value.
    if(getProtocolVersion() <= LastCountingProtocol)
        m_protocolGame->sendAttack(idOf(creature), ++m_seq);
    else if(creature)
        m_protocolGame->sendAttack(creature->getId(), m_seq = creature->getId());
    else
        m_protocolGame->sendAttack(0, m_seq);
}

// Mirrors attack(), with the same toggle and the same order of steps, but NPCs get no special
// treatment and can be followed.
void Game::follow(CreaturePtr creature)
{
    if(!canPerformGameAction() || (creature && creature == m_localPlayer))
        return;
    if(creature == m_followingCreature)
        creature = nullptr;
    if(creature && m_attackingCreature)
        cancelAttack();
    setFollowingCreature(creature);
    m_localPlayer->stopAutoWalk();
    // Draws on the same m_seq as attack(), so a follow also moves the number on and a cancel meant
    // for an earlier attack no longer matches.
    if(getProtocolVersion() <= LastCountingProtocol)
        m_protocolGame->sendFollow(idOf(creature), ++m_seq);
    else if(creature)
        m_protocolGame->sendFollow(creature->getId(), m_seq = creature->getId());
    else
        m_protocolGame->sendFollow(0, m_seq);
}

// Each target that is set is cleared with its own callback, then a single message covers both. It
// is sent even when neither was set, and m_seq stays as it is.
void Game::cancelAttackAndFollow()
{
    if(!canPerformGameAction())
        return;
    if(m_followingCreature)
        setFollowingCreature(nullptr);
    if(m_attackingCreature)
        setAttackingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    m_protocolGame->sendCancelAttackAndFollow();
    g_lua.callGlobalField("g_game", "onCancelAttackAndFollow");
}

// Changes only the local state and tells Lua; sending is left to the caller. The old creature is
// copied before the assignment, which keeps it alive for the callback.
void Game::setAttackingCreature(const CreaturePtr& creature)
{
    const CreaturePtr previous = m_attackingCreature;
    m_attackingCreature = creature;
    g_lua.callGlobalField("g_game", "onAttackingCreatureChange", creature, previous);
}

void Game::setFollowingCreature(const CreaturePtr& creature)
{
    const CreaturePtr previous = m_followingCreature;
    m_followingCreature = creature;
    g_lua.callGlobalField("g_game", "onFollowingCreatureChange", creature, previous);
}

// Handles a cancel for an attack. Number 0 cancels whatever is attacked, any other only if it
// belongs to the latest request: if attacks went out as 5 and then 6, a late cancel for 5 is
// ignored and the new target stays.
void Game::processAttackCancel(uint32_t sequence)
{
    if(m_attackingCreature && (sequence == 0 || sequence == m_seq))
        cancelAttack();
}

// Null fires a different event, without arguments, so Lua handlers for a change never receive a
// null new creature.
void Game::setOwnCritter(const CreaturePtr& creature)
{
    const CreaturePtr previous = m_ownCritter;
    m_ownCritter = creature;
    if(creature)
        g_lua.callGlobalField("g_game", "onOwnCritterChange", creature, previous);
    else
        g_lua.callGlobalField("g_game", "onBattlemodeCreatureDisappear");
}

// The message carries all three settings, so changing one resends the other two as they stand.
// There is no check here: callers must have passed canPerformGameAction() before m_protocolGame is
// used.
void Game::setFightSettings(Krc::FightModes fightMode, Krc::ChaseModes chaseMode, bool safeFight)
{
    m_fightMode = fightMode;
    m_chaseMode = chaseMode;
    m_safeFight = safeFight;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight);
}

void Game::setFightMode(Krc::FightModes mode)
{
    // An unchanged mode ends here, which spares both the message and the callback; setChaseMode()
    // and setSafeFight() do the same.
    if(!canPerformGameAction() || mode == m_fightMode)
        return;
    setFightSettings(mode, m_chaseMode, m_safeFight);
    // Fired after the fields are updated, so a handler that asks for the mode gets the new one.
    // The enum goes to Lua as a plain number.
    g_lua.callGlobalField("g_game", "onFightModeChange", static_cast<int>(mode));
}

void Game::setChaseMode(Krc::ChaseModes mode)
{
    if(!canPerformGameAction() || mode == m_chaseMode)
        return;
    setFightSettings(m_fightMode, mode, m_safeFight);
    g_lua.callGlobalField("g_game", "onChaseModeChange", static_cast<int>(mode));
}

void Game::setSafeFight(bool on)
{
    if(!canPerformGameAction() || on == m_safeFight)
        return;
    setFightSettings(m_fightMode, m_chaseMode, on);
    g_lua.callGlobalField("g_game", "onSafeFightChange", on);
}

// Without a local player the answer is false, so callers need no check of their own.
bool Game::isBattleMode() const
{
    return m_localPlayer && m_localPlayer->isBattleMode();
}

void Game::setBattleMode(bool battleMode)
{
    if(m_localPlayer)
        m_localPlayer->setBattleMode(battleMode);
}

void Game::look(const ThingPtr& thing)
{
    if(!canPerformGameAction() || !thing)
        return;
    const Position position = thing->getPosition();
    // In battle mode a look becomes a skill call on the thing's position, and nothing is sent from
    // here.
    if(isBattleMode()) {
        g_lua.callGlobalField("g_game", "bmTeleportSkill", position.x, position.y, position.z);
        return;
    }
    // Newer protocols name a creature by its id alone. Everything else is found by position, id
    // and place in the stack.
    if(thing->isCreature() && getProtocolVersion() > LookCreatureProtocol)
        m_protocolGame->sendLookCreature(thing->getId());
    else
        m_protocolGame->sendLook(position, static_cast<int>(thing->getId()), thing->getStackPos());
}

void Game::use(const ThingPtr& thing)
{
    if(!canPerformGameAction() || !thing)
        return;
    Position position = thing->getPosition();
    // Things in a container or the inventory stay usable in battle mode; only those on the map are
    // redirected to the skill call.
    if(position.x == NoPosition) {
        position = usePosition(thing);
    } else if(isBattleMode()) {
        g_lua.callGlobalField("g_game", "bmTeleportSkill", position.x, position.y, position.z);
        return;
    }
    // The lowest free container id goes along with every use, as in open() without a previous
    // container.
    m_protocolGame->sendUseItem(position, static_cast<int>(thing->getId()), thing->getStackPos(),
                                findEmptyContainerId());
}

// Does nothing at all in battle mode, without the skill call that look() and use() make. Only the
// item's position goes through usePosition(); the target's is sent as it is.
void Game::useWith(const ItemPtr& item, const ThingPtr& target)
{
    if(!canPerformGameAction() || !item || !target || isBattleMode())
        return;
    const Position position = usePosition(item);
    const int itemId = static_cast<int>(item->getId());
    if(target->isCreature() && getProtocolVersion() > UseOnCreatureProtocol)
        m_protocolGame->sendUseOnCreature(position, itemId, item->getStackPos(), target->getId());
    else
        m_protocolGame->sendUseItemWith(position, itemId, item->getStackPos(), target->getPosition(),
                                        static_cast<int>(target->getId()), target->getStackPos());
}

void Game::useInventoryItem(int itemId)
{
    // Valid ids run from 1 to the type count minus 1: with 5000 types, 4999 passes and 5000 is
    // refused. The test for zero or less must come first, because a negative id would turn into a
    // huge value in the cast.
    if(!canPerformGameAction() || itemId <= 0 ||
       static_cast<std::size_t>(itemId) >= g_things.getThingTypeCount(ThingCategoryItem))
        return;
    m_protocolGame->sendUseItem(Position(NoPosition, 0, 0), itemId, 0, 0);
}

void Game::useInventoryItemWith(int itemId, const ThingPtr& target)
{
    if(!canPerformGameAction() || !target || isBattleMode())
        return;
    // There is no item object to ask for a position, so the item is named by its id and the
    // general inventory position.
    const Position inventory(NoPosition, 0, 0);
    if(target->isCreature())
        m_protocolGame->sendUseOnCreature(inventory, itemId, 0, target->getId());
    else
        m_protocolGame->sendUseItemWith(inventory, itemId, 0, target->getPosition(), static_cast<int>(target->getId()),
                                        target->getStackPos());
}

// A creature is sent as 99 instead of its own id, and a count below 1 is raised to 1. A move to
// the position the thing already has sends nothing.
void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    if(!canPerformGameAction() || !thing || thing->getPosition() == toPos)
        return;
    const int id = thing->isCreature() ? CreatureThingId : static_cast<int>(thing->getId());
    m_protocolGame->sendMove(thing->getPosition(), id, thing->getStackPos(), toPos, std::max(count, 1));
}

// Keeps x and y and replaces only the floor: (65535, 65, 3) becomes (65535, 65, 254). Unlike
// move(), it refuses a count below 1 instead of raising it.
void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    if(!canPerformGameAction() || count < 1 || !thing)
        return;
    const Position position = thing->getPosition();
    move(thing, Position(position.x & 0xFFFF, position.y & 0xFFFF, ParentContainerFloor), count);
}

void Game::rotate(const ThingPtr& thing)
{
    if(!canPerformGameAction() || !thing)
        return;
    m_protocolGame->sendRotateItem(thing->getPosition(), static_cast<int>(thing->getId()), thing->getStackPos());
}

// Counts up from 0 to the first id without a container, so gaps are filled: with 0, 1 and 3 taken
// the result is 2.
int Game::findEmptyContainerId() const
{
    int id = 0;
    while(getContainer(id))
        ++id;
    return id;
}

// Returns the first match in the order of m_containers, or null if no container has one. Entries
// without a container are skipped.
ItemPtr Game::findItemInContainers(uint32_t itemId, int subType) const
{
    for(const auto& [id, container] : m_containers) {
        if(!container)
            continue;
        if(const ItemPtr item = container->findItemById(itemId, subType))
            return item;
    }
    return nullptr;
}

// Returns the container id asked for, or -1 if nothing was sent. The id is known before the server
// has answered, so it does not prove that the container is open. Passing a previous container
// reuses its id, otherwise a free one is taken.
int Game::open(const ItemPtr& item, const ContainerPtr& previous)
{
    if(!canPerformGameAction() || !item)
        return -1;
    const int id = previous ? previous->getId() : findEmptyContainerId();
    m_protocolGame->sendUseItem(item->getPosition(), static_cast<int>(item->getId()), item->getStackPos(), id);
    return id;
}

void Game::openParent(const ContainerPtr& container)
{
    if(canPerformGameAction() && container)
        m_protocolGame->sendUpContainer(container->getId());
}

// Only asks the server; m_containers is not changed here, and the same holds for the other
// container requests.
void Game::close(const ContainerPtr& container)
{
    if(canPerformGameAction() && container)
        m_protocolGame->sendCloseContainer(container->getId());
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if(canPerformGameAction() && container)
        m_protocolGame->sendRefreshContainer(container->getId());
}

void Game::sortContainer(const ContainerPtr& container)
{
    if(canPerformGameAction() && container)
        m_protocolGame->sendSortContainer(container->getId());
}

// A negative index is raised to 0, so scrolling back past the start asks for the first entry.
void Game::seekInContainer(int containerId, int index)
{
    if(canPerformGameAction())
        m_protocolGame->sendSeekInContainer(containerId, std::max(index, 0));
}

// Has no check of its own, as talkChannel() drops empty messages and calls made while no action is
// possible.
void Game::talk(const std::string& message)
{
    talkChannel(Krc::MessageMode(1), 0, message);
}

void Game::talkChannel(Krc::MessageMode mode, int channelId, const std::string& message)
{
    if(canPerformGameAction() && !message.empty())
        m_protocolGame->sendTalk(mode, channelId, "", message);
}

// The counterpart of talkChannel(): the receiver is filled in and the channel is 0, while there
// the receiver is empty.
void Game::talkPrivate(Krc::MessageMode mode, const std::string& receiver, const std::string& message)
{
    if(canPerformGameAction() && !receiver.empty() && !message.empty())
        m_protocolGame->sendTalk(mode, 0, receiver, message);
}

void Game::openPrivateChannel(const std::string& receiver)
{
    if(canPerformGameAction() && !receiver.empty())
        m_protocolGame->sendOpenPrivateChannel(receiver);
}

void Game::requestChannels()
{
    if(canPerformGameAction())
        m_protocolGame->sendRequestChannels();
}

void Game::joinChannel(int channelId)
{
    if(canPerformGameAction())
        m_protocolGame->sendJoinChannel(channelId);
}

void Game::sendOpenCritdex(int entry)
{
    if(canPerformGameAction())
        m_protocolGame->sendOpenCritdex(entry);
}

void Game::leaveChannel(int channelId)
{
    if(canPerformGameAction())
        m_protocolGame->sendLeaveChannel(channelId);
}

void Game::closeNpcChannel()
{
    if(canPerformGameAction())
        m_protocolGame->sendCloseNpcChannel();
}

void Game::openOwnChannel()
{
    if(canPerformGameAction())
        m_protocolGame->sendOpenOwnChannel();
}

void Game::inviteToOwnChannel(const std::string& name)
{
    if(canPerformGameAction() && !name.empty())
        m_protocolGame->sendInviteToOwnChannel(name);
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    if(canPerformGameAction() && !name.empty())
        m_protocolGame->sendExcludeFromOwnChannel(name);
}

// Creature ids arrive as signed numbers and the cast restores the unsigned value: -2147483647 is
// sent as 2147483649. The other party methods and requestDuel() rely on the same conversion.
void Game::partyInvite(int creatureId)
{
    if(canPerformGameAction())
        m_protocolGame->sendInviteToParty(static_cast<uint32_t>(creatureId));
}

void Game::partyJoin(int creatureId)
{
    if(canPerformGameAction())
        m_protocolGame->sendJoinParty(static_cast<uint32_t>(creatureId));
}

void Game::partyRevokeInvitation(int creatureId)
{
    if(canPerformGameAction())
        m_protocolGame->sendRevokeInvitation(static_cast<uint32_t>(creatureId));
}

void Game::partyPassLeadership(int creatureId)
{
    if(canPerformGameAction())
        m_protocolGame->sendPassLeadership(static_cast<uint32_t>(creatureId));
}

void Game::partyLeave()
{
    if(canPerformGameAction())
        m_protocolGame->sendLeaveParty();
}

void Game::partyShareExperience(bool active)
{
    if(canPerformGameAction())
        m_protocolGame->sendShareExperience(active);
}

void Game::requestOutfit()
{
    if(canPerformGameAction())
        m_protocolGame->sendRequestOutfit();
}

void Game::changeOutfit(const Outfit& outfit)
{
    if(canPerformGameAction())
        m_protocolGame->sendChangeOutfit(outfit);
}

void Game::mount(bool mounted)
{
    if(canPerformGameAction())
        m_protocolGame->sendMountStatus(mounted);
}

// The new entry is not put into m_vips here, whereas removeVip() does change the list itself.
void Game::addVip(const std::string& name)
{
    if(canPerformGameAction() && !name.empty())
        m_protocolGame->sendAddVip(name);
}

void Game::removeVip(int playerId)
{
    // The entry is erased as part of the check, so the local list changes before the message goes
    // out. An id that is not in the list sends nothing.
    if(!canPerformGameAction() || m_vips.erase(playerId) == 0)
        return;
    m_protocolGame->sendRemoveVip(static_cast<uint32_t>(playerId));
}

void Game::inspectNpcTrade(const ItemPtr& item)
{
    if(canPerformGameAction() && item)
        m_protocolGame->sendInspectNpcTrade(static_cast<int>(item->getId()), item->getCount());
}

void Game::buyItem(int itemId, int amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if(canPerformGameAction())
        m_protocolGame->sendBuyItem(itemId, amount, ignoreCapacity, buyWithBackpack);
}

void Game::sellItem(int itemId, int amount, bool ignoreEquipped)
{
    if(canPerformGameAction())
        m_protocolGame->sendSellItem(itemId, amount, ignoreEquipped);
}

void Game::closeNpcTrade()
{
    if(canPerformGameAction())
        m_protocolGame->sendCloseNpcTrade();
}

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    if(canPerformGameAction() && item && creature)
        m_protocolGame->sendRequestTrade(item->getPosition(), static_cast<int>(item->getId()), item->getStackPos(),
                                         creature->getId());
}

void Game::inspectTrade(bool counterOffer, int index)
{
    if(canPerformGameAction())
        m_protocolGame->sendInspectTrade(counterOffer, index);
}

void Game::acceptTrade()
{
    if(canPerformGameAction())
        m_protocolGame->sendAcceptTrade();
}

void Game::rejectTrade()
{
    if(canPerformGameAction())
        m_protocolGame->sendRejectTrade();
}

// An empty text is sent too, unlike in talkChannel(), so a text can be cleared.
void Game::editText(uint32_t id, const std::string& text)
{
    if(canPerformGameAction())
        m_protocolGame->sendEditText(id, text);
}

void Game::editList(uint32_t id, int doorId, const std::string& text)
{
    if(canPerformGameAction())
        m_protocolGame->sendEditList(id, doorId, text);
}

void Game::openRuleViolation(const std::string& reporter)
{
    if(canPerformGameAction())
        m_protocolGame->sendOpenRuleViolation(reporter);
}

void Game::closeRuleViolation(const std::string& reporter)
{
    if(canPerformGameAction())
        m_protocolGame->sendCloseRuleViolation(reporter);
}

void Game::cancelRuleViolation()
{
    if(canPerformGameAction())
        m_protocolGame->sendCancelRuleViolation();
}

void Game::reportBug(const std::string& comment)
{
    if(canPerformGameAction())
        m_protocolGame->sendBugReport(comment);
}

void Game::reportRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                               const std::string& statement, int statementId, bool ipBanishment)
{
    if(canPerformGameAction())
        m_protocolGame->sendRuleViolation(target, reason, action, comment, statement, statementId, ipBanishment);
}

// Needs only a protocol object, not canPerformGameAction(), so a report can also go out while game
// actions are not possible.
void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    if(m_protocolGame)
        m_protocolGame->sendDebugReport(a, b, c, d);
}

void Game::requestQuestLog()
{
    if(canPerformGameAction())
        m_protocolGame->sendRequestQuestLog();
}

void Game::requestQuestLine(int questId)
{
    if(canPerformGameAction())
        m_protocolGame->sendRequestQuestLine(questId);
}

void Game::equipItem(const ItemPtr& item)
{
    if(canPerformGameAction() && item)
        m_protocolGame->sendEquipItem(static_cast<int>(item->getId()), item->getStoredCount());
}

void Game::requestItemInfo(const ItemPtr& item, int index)
{
    if(canPerformGameAction() && item)
        m_protocolGame->sendRequestItemInfo(static_cast<int>(item->getId()), item->getSubType(), index);
}

void Game::answerModalDialog(int dialogId, int button, int choice)
{
    if(canPerformGameAction())
        m_protocolGame->sendAnswerModalDialog(dialogId, button, choice);
}

void Game::changeMapAwareRange(int xrange, int yrange)
{
    if(canPerformGameAction())
        m_protocolGame->sendChangeMapAwareRange(xrange, yrange);
}

void Game::requestDuel(int creatureId)
{
    if(canPerformGameAction())
        m_protocolGame->sendDuelRequest(static_cast<uint32_t>(creatureId));
}

void Game::sendDuelType(int type, bool flag)
{
    if(canPerformGameAction())
        m_protocolGame->sendDuelType(type, flag);
}

void Game::transform(int id)
{
    if(canPerformGameAction())
        m_protocolGame->sendTransform(static_cast<uint32_t>(id));
}

// Goes through three states: idle when nothing is pending, scheduled when pending with a send time
// of -1, and waiting for the answer when pending with a real time. Only an idle state or a lapsed
// wait schedules a new request.
void Game::requestRefreshMap()
{
    // Every unresolved reference of a desynced map asks; one answer puts them all right. A server that ignores
    // the request would otherwise leave the map desynced for the rest of the session: like a lost ping, the
    // request lapses.
    if(m_mapRefreshPending) {
        const int64_t waited = g_clock.millis() - m_mapRefreshSentAt;
        // A scheduled request has no send time, so the waited value means nothing then and the
        // first test catches it. After sending, 9999 ms still returns and 10000 ms asks again.
        if(m_mapRefreshSentAt < 0 || waited < MapRefreshLapse)
            return;
        g_logger.warning(stdext::format("map refresh unanswered for %d ms, asking again", waited));
    }
    // Set before the event is scheduled, so that further calls during the delay return early. The
    // send time goes back to -1 because a repeated request still holds the old one.
    m_mapRefreshPending = true;
    m_mapRefreshSentAt = -1;
    g_dispatcher.scheduleEvent(
        [] {
            // The session may have ended during the delay, so the connection is checked when the
            // event runs, not when it is scheduled. If it is gone, the pending flag is cleared;
            // otherwise the send time of -1 would turn away every later call.
            if(g_game.m_protocolGame && g_game.m_online) {
                g_game.m_protocolGame->sendRequestMapRefresh();
                // The lapse is counted from the actual sending, so the delay does not shorten the
                // time left for an answer.
                g_game.m_mapRefreshSentAt = g_clock.millis();
            } else
                g_game.m_mapRefreshPending = false;
        },
        MapRefreshDelay);
}
