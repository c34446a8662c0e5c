#pragma once

#include <client/world/item.h>
#include <client/world/position.h>

#include <framework/core/luaobject.h>

#include <deque>
#include <string>
#include <vector>

// An open container window: its item, its name, its capacity and paging, and the items it shows in slot order.
class Container : public LuaObject {
public:
    Container(int id, int capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent);
    ~Container() override;

    int getId() const { return m_id; }
    int getCapacity() const { return m_capacity; }
    ItemPtr getContainerItem() const { return m_containerItem; }
    std::string getName() const { return m_name; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    bool hasPages() const { return m_hasPages; }
    int getTotalSize() const { return m_totalSize; }
    int getFirstIndex() const { return m_firstIndex; }
    int getPageSize() const { return m_pageSize; }
    void setPaging(bool hasPages, int totalSize, int firstIndex, int pageSize);

    int getItemsCount() const { return static_cast<int>(m_items.size()); }
    std::vector<ItemPtr> getItems() const;
    // The item in that slot, null for an empty or missing slot.
    ItemPtr getItem(int slot) const;
    // The first item of that client id and subtype (any subtype for -1), or null.
    ItemPtr findItemById(std::uint32_t clientId, int subType) const;

    // The server's changes; each but onAddItems raises the Lua callback of its name on the container.
    void onOpen(const ContainerPtr& previousContainer);
    void onClose();
    void onAddItems(const std::vector<ItemPtr>& items);
    // A slot outside 0..count is brought to the nearest end.
    void onAddItem(const ItemPtr& item, int slot);
    // A missing slot is logged and changes nothing.
    void onUpdateItem(int slot, const ItemPtr& item);
    void onRemoveItem(int slot);
    // Every item takes the position of its slot.
    void updateItemsPositions();

    // The position that names a slot of this container: x 65535, y 64 with the container id, z the slot.
    Position getSlotPosition(int slot) const;

private:
    int m_id;
    int m_capacity;
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent;
    bool m_closed = false;
    bool m_hasPages = false;
    int m_totalSize = 0;
    int m_firstIndex = 0;
    int m_pageSize = 0;
    std::deque<ItemPtr> m_items;
};
