/*
 * Keeps the items of an open container in a deque whose index is the slot, and passes changes on
 * to Lua. Each change to the deque also renews the items' positions, since a position encodes the
 * slot. Single-item changes do this before the callback, so Lua handlers see the list and
 * positions already updated.
 */
#include "container.h"

#include <client/world/item.h>

#include <framework/core/logger.h>
#include <framework/lua/luaobject.h>

#include <algorithm>

Container::Container(int id, int capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent)
    : m_id(id), m_capacity(capacity), m_containerItem(containerItem), m_name(name), m_hasParent(hasParent)
{
}

Container::~Container() = default;

void Container::setPaging(bool hasPages, int totalSize, int firstIndex, int pageSize)
{
    m_hasPages = hasPages;
    m_totalSize = totalSize;
    m_firstIndex = firstIndex;
    m_pageSize = pageSize;
}

std::vector<ItemPtr> Container::getItems() const
{
    return {m_items.begin(), m_items.end()};
}

ItemPtr Container::getItem(int slot) const
{
    if(slot < 0 || slot >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[slot];
}

ItemPtr Container::findItemById(std::uint32_t clientId, int subType) const
{
    // Items are searched in slot order and dereferenced unchecked, so the deque must hold no null
    // item.
    for(const ItemPtr& item : m_items)
        if(item->getId() == clientId && (subType == -1 || item->getSubType() == subType))
            return item;
    return nullptr;
}

void Container::onOpen(const ContainerPtr& previousContainer)
{
    callLuaField("onOpen", previousContainer);
}

void Container::onClose()
{
    // Set before the callback, so a handler that asks isClosed gets true.
    m_closed = true;
    callLuaField("onClose");
}

void Container::onAddItems(const std::vector<ItemPtr>& items)
{
    m_items.insert(m_items.end(), items.begin(), items.end());
    updateItemsPositions();
}

void Container::onAddItem(const ItemPtr& item, int slot)
{
    // With four items, slot 9 becomes 4 and appends; the callback receives this adjusted slot.
    slot = std::clamp(slot, 0, getItemsCount());
    m_items.insert(m_items.begin() + slot, item);
    updateItemsPositions();
    callLuaField("onAddItem", slot, item);
}

void Container::onUpdateItem(int slot, const ItemPtr& item)
{
    if(slot < 0 || slot >= getItemsCount()) {
        g_logger.logFunc(Fw::LogError, "slot not found", "void Container::onUpdateItem(int, const ItemPtr&)");
        return;
    }
    // Kept so that the callback can hand over the replaced item; no other slot shifts, so one
    // position is enough.
    const ItemPtr old = m_items[slot];
    m_items[slot] = item;
    item->setPosition(getSlotPosition(slot));
    callLuaField("onUpdateItem", slot, item, old);
}

void Container::onRemoveItem(int slot)
{
    if(slot < 0 || slot >= getItemsCount()) {
        g_logger.logFunc(Fw::LogError, "slot not found", "void Container::onRemoveItem(int)");
        return;
    }
    // This reference keeps the item alive past the erase, for the callback.
    const ItemPtr removed = m_items[slot];
    m_items.erase(m_items.begin() + slot);
    updateItemsPositions();
    callLuaField("onRemoveItem", slot, removed);
}

void Container::updateItemsPositions()
{
    for(int slot = 0; slot < getItemsCount(); ++slot)
        m_items[slot]->setPosition(getSlotPosition(slot));
}

Position Container::getSlotPosition(int slot) const
{
    constexpr std::int32_t slotX = 65535;
    constexpr std::int32_t containerBit = 64;
    // Slot 2 of container 3 gives (65535, 67, 2); z keeps the slot's low eight bits.
    return Position(slotX, containerBit | (m_id & 0xFFFF), static_cast<std::int16_t>(slot & 0xFF));
}
