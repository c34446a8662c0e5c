/*
 * Hands incoming game messages on to the scripts, mostly by raising an event on the Lua table
 * g_game with the arguments in the order they came. Some handlers also change session state: the
 * VIP table, the death flag, the local player's walk and inventory, and the containers in
 * m_containers. Where a handler changes state and raises an event itself, the state changes first,
 * so a script sees the new value from inside the event. Container item messages find their target
 * by id, so the container has to be opened under that id beforehand.
 */
#include "game.h"

#include <client/protocol/luavaluecasts_protocol.h>
#include <client/world/container.h>
#include <client/world/item.h>
#include <client/world/localplayer.h>
#include <client/world/luavaluecasts_world.h>

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>

void Game::processTextMessage(Krc::MessageMode mode, const std::string& text)
{
    // The mode crosses into Lua as a plain number, so changing the numeric values of the enum also
    // changes what the scripts receive.
    g_lua.callGlobalField("g_game", "onTextMessage", static_cast<int>(mode), text);
}

void Game::processTalk(const std::string& name, int level, Krc::MessageMode mode, const std::string& text,
                       int channelId, const Position& pos, const std::string& extra)
{
    g_lua.callGlobalField("g_game", "onTalk", name, level, static_cast<int>(mode), text, channelId, pos, extra);
}

void Game::processStreamCreatureSay(int sessionId, const std::string& name, int level, Krc::MessageMode mode,
                                    const std::string& text, int channelId, const Position& pos,
                                    const std::string& extra)
{
    // These are the arguments of onTalk with the session id put in front, which lets a script tell
    // the speech of one stream from that of another.
    g_lua.callGlobalField("g_game", "onStreamCreatureSay", sessionId, name, level, static_cast<int>(mode), text,
                          channelId, pos, extra);
}

void Game::processChannelList(const std::vector<std::tuple<int, std::string>>& channels)
{
    g_lua.callGlobalField("g_game", "onChannelList", channels);
}

void Game::processOpenChannel(int channelId, const std::string& name)
{
    g_lua.callGlobalField("g_game", "onOpenChannel", channelId, name);
}

void Game::processOpenPrivateChannel(const std::string& name)
{
    g_lua.callGlobalField("g_game", "onOpenPrivateChannel", name);
}

void Game::processOpenOwnPrivateChannel(int channelId, const std::string& name)
{
    g_lua.callGlobalField("g_game", "onOpenOwnPrivateChannel", channelId, name);
}

void Game::processCloseChannel(int channelId)
{
    g_lua.callGlobalField("g_game", "onCloseChannel", channelId);
}

void Game::processRuleViolationRemove(const std::string& name)
{
    g_lua.callGlobalField("g_game", "onRuleViolationRemove", name);
}

void Game::processRuleViolationCancel(const std::string& name)
{
    g_lua.callGlobalField("g_game", "onRuleViolationCancel", name);
}

void Game::processVipAdd(uint32_t id, const std::string& name, uint32_t status, uint32_t icon, bool notify)
{
    // A second add for the same id overwrites the stored name and status. Only these two are kept;
    // icon and notify exist just for the event, which also gets the id unsigned while the table is
    // keyed by int.
    m_vips[static_cast<int>(id)] = {name, status};
    g_lua.callGlobalField("g_game", "onAddVip", id, name, status, icon, notify);
}

void Game::processEditText(uint32_t id, int itemId, int maxLength, const std::string& text, const std::string& writer,
                           const std::string& date)
{
    g_lua.callGlobalField("g_game", "onEditText", id, itemId, maxLength, text, writer, date);
}

void Game::processEditList(uint32_t id, int doorId, const std::string& text)
{
    g_lua.callGlobalField("g_game", "onEditList", id, doorId, text);
}

void Game::processDeath(int penalty)
{
    // Set before the walk is stopped and the event raised, so that whatever runs from either
    // already finds the player dead.
    m_dead = true;
    if(m_localPlayer)
        m_localPlayer->stopWalk();
    g_lua.callGlobalField("g_game", "onDeath", penalty);
}

void Game::processWalkCancel(Krc::Direction direction)
{
    // The cancel goes to the local player alone and no g_game event is raised here; without a
    // local player it is dropped.
    if(m_localPlayer)
        m_localPlayer->cancelWalk(direction);
}

void Game::processAddAutomapFlag(const Position& pos, int icon, const std::string& description)
{
    g_lua.callGlobalField("g_game", "onAddAutomapFlag", pos, icon, description);
}

void Game::processRemoveAutomapFlag(const Position& pos, int icon, const std::string& description)
{
    g_lua.callGlobalField("g_game", "onRemoveAutomapFlag", pos, icon, description);
}

void Game::processSound(const std::string& name)
{
    g_lua.callGlobalField("g_game", "onReceiveSound", name);
}

void Game::processInventoryChange(int slot, const ItemPtr& item)
{
    // The position carries the slot in its y part, so slot 3 gives (65535, 3, 0), and it is set
    // before the player receives the item. A null item has no position to set but is still handed
    // over below, which is how a slot is emptied.
    if(item)
        item->setPosition(Position(65535, slot, 0));
    if(m_localPlayer)
        m_localPlayer->setInventoryItem(static_cast<Krc::InventorySlot>(slot), item);
}

void Game::processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name, int capacity,
                                bool hasParent, const std::vector<ItemPtr>& items, bool hasPages, int totalSize,
                                int firstIndex, int pageSize)
{
    // The subscript creates a null entry for a new id, so previous is null on a first open. The
    // reference stays valid while other ids are inserted, as std::map does not move its elements.
    ContainerPtr& slot = m_containers[containerId];
    // A copy of the pointer, not a reference to slot: it keeps the replaced container alive until
    // its onClose below has run.
    const ContainerPtr previous = slot;
    const ContainerPtr container(new Container(containerId, capacity, name, containerItem, hasParent));
    container->setPaging(hasPages, totalSize, firstIndex, pageSize);
    // The table gets the new container before the callbacks run, so a lookup by id from inside
    // them finds the new one. Items are added before onOpen, which therefore sees a filled
    // container, and the old one closes last, after it was passed on as previous.
    slot = container;
    container->onAddItems(items);
    container->onOpen(previous);
    if(previous)
        previous->onClose();
}

namespace {

// The open container of that id; a miss leaves an empty entry, as every lookup of the session does.
ContainerPtr findContainer(std::map<int, ContainerPtr>& containers, int id, const char* where)
{
    // Code that walks the table must expect null values because of this insertion.
    const ContainerPtr container = containers[id];
    if(!container)
        g_logger.logFunc(Fw::LogError, "container not found", where);
    return container;
}

}

void Game::processContainerAddItem(int containerId, const ItemPtr& item, int slot)
{
    // The macro expands in this handler, so the log line names the message that missed and not the
    // shared lookup. The local pointer also keeps the container alive during the call, even if the
    // table entry is replaced meanwhile.
    if(const ContainerPtr container = findContainer(m_containers, containerId, __PRETTY_FUNCTION__))
        container->onAddItem(item, slot);
}

void Game::processContainerUpdateItem(int containerId, int slot, const ItemPtr& item)
{
    if(const ContainerPtr container = findContainer(m_containers, containerId, __PRETTY_FUNCTION__))
        container->onUpdateItem(slot, item);
}

void Game::processContainerRemoveItem(int containerId, int slot)
{
    if(const ContainerPtr container = findContainer(m_containers, containerId, __PRETTY_FUNCTION__))
        container->onRemoveItem(slot);
}

void Game::processOpenNpcTrade(const std::vector<NpcTradeEntry>& entries)
{
    g_lua.callGlobalField("g_game", "onOpenNpcTrade", entries);
}

void Game::processPlayerGoods(uint64_t money, const std::vector<std::tuple<ItemPtr, uint32_t>>& goods)
{
    g_lua.callGlobalField("g_game", "onPlayerGoods", money, goods);
}

void Game::processOwnTrade(const std::string& name, const std::vector<ItemPtr>& items)
{
    g_lua.callGlobalField("g_game", "onOwnTrade", name, items);
}

void Game::processCounterTrade(const std::string& name, const std::vector<ItemPtr>& items)
{
    g_lua.callGlobalField("g_game", "onCounterTrade", name, items);
}

void Game::processCritterSpell(int index, const std::string& name, int value)
{
    g_lua.callGlobalField("g_game", "onCritterSpell", index, name, value);
}

void Game::processAddCritter(int slot, const ItemPtr& item, int a, int b)
{
    g_lua.callGlobalField("g_game", "onAddCritter", slot, item, a, b);
}

void Game::processAddCritters(const std::vector<CritterEntry>& critters)
{
    g_lua.callGlobalField("g_game", "onAddCritters", critters);
}
