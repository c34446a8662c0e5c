/*
 * Keeps a house's values, its tiles by position and its doors by number, and moves the values to
 * and from an XML element. A tile is stamped with the house id when it is added, so the id must be
 * set before setTile. load and save leave tiles and doors alone. save writes the id but load does
 * not read it, relying on the caller to have matched the element to this house.
 */
#include "house.h"

#include <client/appearance/xmldata.h>
#include <client/world/item.h>
#include <client/world/tile.h>

#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <tinyxml.h>

#include <string>

House::House(std::uint32_t id, const std::string& name, const Position& entry)
{
    setId(id);
    setName(name);
    if(entry != Position())
        setEntry(entry);
}

Position House::getEntry() const
{
    return m_attributes.has(AttrEntry) ? m_attributes.get<Position>(AttrEntry) : Position();
}

void House::setTile(const TilePtr& tile)
{
    if(!tile)
        return;
    tile->setFlag(TileFlag);
    // The map file writes a house tile with the id it carries.
    tile->setHouseId(getId());
    m_tiles.emplace(tile->getPosition(), tile);
}

TilePtr House::getTile(const Position& position) const
{
    const auto it = m_tiles.find(position);
    return it != m_tiles.end() ? it->second : nullptr;
}

void House::addDoor(const ItemPtr& door)
{
    if(!door)
        return;
    // Checked before anything changes. Ids run from 0 to 255, so the cast to one byte below loses
    // nothing.
    if(m_doorCount >= MaxDoors)
        throw stdext::exception(
            stdext::format("Failed to add door to house %d: a house holds at most %d doors", getId(), MaxDoors));
    door->setDoorId(static_cast<std::uint8_t>(m_doorCount));
    if(m_doors.size() <= m_doorCount)
        m_doors.resize(m_doorCount + 1);
    // The count doubles as the next id and is never lowered.
    m_doors[m_doorCount++] = door;
}

void House::removeDoor(const ItemPtr& door)
{
    if(door)
        removeDoorById(door->getDoorId());
}

void House::removeDoorById(std::uint32_t doorId)
{
    if(doorId >= m_doorCount)
        throw stdext::exception(
            stdext::format("Failed to remove door of id %d (would overflow), max id: %d", doorId, m_doorCount));
    // The slot is emptied, not erased, so the other doors keep their ids. After doors 0, 1 and 2,
    // removing 1 still makes the next door 3.
    m_doors[doorId] = nullptr;
}

void House::load(const TiXmlElement* node)
{
    std::string name = xmldata::textAttribute(node, "name");
    // The placeholder becomes the stored name, so save writes it out like any other; house 7 would
    // be "Unnamed house #7".
    if(name.empty())
        name = stdext::format("Unnamed house #%lu", static_cast<unsigned long>(getId()));
    setName(name);
    setRent(xmldata::unsignedAttribute(node, "rent"));
    setSize(xmldata::unsignedAttribute(node, "size"));
    setTownId(xmldata::unsignedAttribute(node, "townid"));
    // Only the text "1" marks a guild hall: "01", " 1" or "1x" do not.
    m_guildHall = xmldata::textAttribute(node, "guildhall") == "1";
    // The entry is read signed, as it is written.
    setEntry(Position(xmldata::intAttribute(node, "entryx"), xmldata::intAttribute(node, "entryy"),
                      static_cast<std::int16_t>(xmldata::intAttribute(node, "entryz"))));
}

void House::save(TiXmlElement* node) const
{
    // A house without an entry writes the coordinates of the default position.
    const Position entry = getEntry();
    // Unsigned fields are written unsigned: a negative text would read back as 0.
    node->SetAttribute("name", getName());
    node->SetAttribute("houseid", std::to_string(getId()));
    node->SetAttribute("entryx", entry.x);
    node->SetAttribute("entryy", entry.y);
    node->SetAttribute("entryz", entry.z);
    node->SetAttribute("rent", std::to_string(getRent()));
    node->SetAttribute("townid", std::to_string(getTownId()));
    node->SetAttribute("size", std::to_string(getSize()));
    // Written as 1 or 0 to suit load, which compares with the exact text "1".
    node->SetAttribute("guildhall", m_guildHall ? 1 : 0);
}
