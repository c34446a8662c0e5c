#include "container.h"

#include <client/world/item.h>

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

void Container::onAddItems(const std::vector<ItemPtr>& items)
{
    m_items.insert(m_items.end(), items.begin(), items.end());
}

Position Container::getSlotPosition(int slot) const
{
    constexpr std::int32_t slotX = 65535;
    constexpr std::int32_t containerBit = 64;
    return Position(slotX, containerBit | (m_id & 0xFFFF), static_cast<std::int16_t>(slot & 0xFF));
}
