#include "item.h"

#include <client/appearance/thingtypemanager.h>

ItemPtr Item::create(int clientId)
{
    ItemPtr item(new Item);
    item->setId(static_cast<std::uint32_t>(clientId));
    if(const ItemTypePtr type = g_things.findItemTypeByClientId(item->m_clientId))
        item->m_serverId = type->getServerId();
    return item;
}

ItemPtr Item::createFromKrb(int serverId)
{
    ItemPtr item(new Item);
    const ItemTypePtr type = g_things.getItemType(static_cast<std::uint16_t>(serverId));
    if(type && !type->isNull()) {
        item->setId(type->getClientId());
        item->m_serverId = type->getServerId();
    }
    return item;
}

ItemPtr Item::clone() const
{
    return ItemPtr(new Item(*this));
}

void Item::setId(std::uint32_t id)
{
    if(id >= g_things.getThingTypeCount(ThingCategoryItem))
        id = 0;
    m_clientId = static_cast<std::uint16_t>(id);
}

ThingTypePtr Item::getThingType()
{
    return g_things.getThingType(m_clientId, ThingCategoryItem);
}

ThingType* Item::rawGetThingType()
{
    return g_things.rawGetThingType(m_clientId, ThingCategoryItem);
}

int Item::getCount()
{
    return isStackable() ? m_countOrSubType : 1;
}

std::string Item::getName() const
{
    const ItemTypePtr type = g_things.getItemType(m_serverId);
    return type ? type->getName() : std::string();
}

void Item::setCritter(const Critter& critter)
{
    m_critball = true;
    m_critterName = critter.name;
    m_critterSex = critter.sex;
    m_critterLevel = critter.level;
    m_critterOutfit = critter.outfit;
    m_critterTMs = critter.techniques;
    m_critterAddon = critter.addon;
    m_critterAddonName = critter.addonName;
    m_critterHP = critter.hitPoints;
    m_critterAllAddons = critter.allAddons;
}
