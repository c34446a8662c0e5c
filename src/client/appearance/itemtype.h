#pragma once

#include <framework/core/binarytree.h>
#include <framework/core/luaobject.h>
#include <framework/util/stdext/dynamic_storage.h>

#include <cstdint>
#include <string>

class ItemType;
using ItemTypePtr = stdext::shared_object_ptr<ItemType>;

// Item categories the items document sets; the database may hold any other byte as it is.
enum ItemCategory : std::uint8_t {
    ItemCategoryInvalid = 0,
    ItemCategoryWeapon = 3,
    ItemCategoryAmmunition = 4,
    ItemCategoryArmor = 5,
    ItemCategoryCharges = 6,
    ItemCategoryTeleport = 7,
    ItemCategoryMagicField = 8,
    ItemCategoryKey = 10,
    ItemCategoryDoor = 13,
};

enum ItemTypeAttr : std::uint8_t {
    ItemTypeAttrServerId = 16,
    ItemTypeAttrClientId = 17,
    ItemTypeAttrName = 18,
    ItemTypeAttrDesc = 19,
};

// One record of the item-type database: the server's item id, the client's appearance id, a category and a
// name. Shared by the catalogue, items and Lua. Logic thread only.
class ItemType : public LuaObject {
public:
    // Reads one record node: category byte, unused flags word, then attributes (u8 number, u16 length, data)
    // until the payload ends or a number of 0 or 255. Server ids 20001..20099 stand for 1..99. Every
    // attribute's length is honoured; a server or client id shorter than two bytes is refused.
    void unserialize(const BinaryTreePtr& node);

    // A record that stands for a server id the database skipped: null, category 0, only its server id.
    static ItemTypePtr makePlaceholder(std::uint16_t serverId);

    std::uint16_t getServerId() const { return m_attribs.get<std::uint16_t>(ItemTypeAttrServerId); }
    void setServerId(std::uint16_t id) { m_attribs.set(ItemTypeAttrServerId, id); }
    std::uint16_t getClientId() const { return m_attribs.get<std::uint16_t>(ItemTypeAttrClientId); }
    void setClientId(std::uint16_t id) { m_attribs.set(ItemTypeAttrClientId, id); }
    std::string getName() const { return m_attribs.get<std::string>(ItemTypeAttrName); }
    void setName(const std::string& name) { m_attribs.set(ItemTypeAttrName, name); }
    std::string getDesc() const { return m_attribs.get<std::string>(ItemTypeAttrDesc); }
    void setDesc(const std::string& desc) { m_attribs.set(ItemTypeAttrDesc, desc); }
    ItemCategory getCategory() const { return m_category; }
    void setCategory(ItemCategory category) { m_category = category; }
    bool isNull() const { return m_null; }

private:
    ItemCategory m_category = ItemCategoryInvalid;
    bool m_null = true;
    stdext::dynamic_storage<std::uint8_t> m_attribs;
};
