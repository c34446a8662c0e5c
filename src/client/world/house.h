#pragma once

#include <client/world/declarations.h>
#include <client/world/position.h>

#include <framework/core/luaobject.h>
#include <framework/util/stdext/packed_storage.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TiXmlElement;
class House;
using HousePtr = stdext::shared_object_ptr<House>;

// A named group of map tiles with an entry, a rent, a size, a town and a guild-hall mark, and the door items
// numbered in the order they were added.
class House : public LuaObject {
public:
    // The flag of a tile that belongs to a house.
    static constexpr std::uint32_t TileFlag = 0x40;
    // Door ids are single bytes in the map file.
    static constexpr std::uint32_t MaxDoors = 256;

    House() = default;
    // The entry is kept only when it is a real position.
    House(std::uint32_t id, const std::string& name, const Position& entry);

    std::uint32_t getId() const { return m_attributes.get<std::uint32_t>(AttrId); }
    void setId(std::uint32_t id) { m_attributes.set(AttrId, id); }
    std::string getName() const { return m_attributes.get<std::string>(AttrName); }
    void setName(const std::string& name) { m_attributes.set(AttrName, name); }
    std::uint32_t getTownId() const { return m_attributes.get<std::uint32_t>(AttrTownId); }
    void setTownId(std::uint32_t townId) { m_attributes.set(AttrTownId, townId); }
    // The invalid position until one is set.
    Position getEntry() const;
    void setEntry(const Position& entry) { m_attributes.set(AttrEntry, entry); }
    std::uint32_t getSize() const { return m_attributes.get<std::uint32_t>(AttrSize); }
    void setSize(std::uint32_t size) { m_attributes.set(AttrSize, size); }
    std::uint32_t getRent() const { return m_attributes.get<std::uint32_t>(AttrRent); }
    void setRent(std::uint32_t rent) { m_attributes.set(AttrRent, rent); }
    bool isGuildHall() const { return m_guildHall; }

    // Adds the house flag to the tile's flags, gives the tile this house's id and keeps the tile, unless one
    // is already kept at its position. A null tile is ignored.
    void setTile(const TilePtr& tile);
    TilePtr getTile(const Position& position) const;

    // Gives the door the next door id and keeps it there. A house that holds MaxDoors doors refuses another
    // with stdext::exception and stays as it was; a null door is ignored.
    void addDoor(const ItemPtr& door);
    // Empties the door's entry (id 0 when it has none); a null door is ignored.
    void removeDoor(const ItemPtr& door);
    // Throws stdext::exception for an id that was never given.
    void removeDoorById(std::uint32_t doorId);

    // One "house" element of the houses file.
    void load(const TiXmlElement* node);
    void save(TiXmlElement* node) const;

private:
    enum Attribute : std::uint8_t { AttrId, AttrName, AttrTownId, AttrEntry, AttrSize, AttrRent };

    // Aligned so that leak checkers see the pointer inside the byte-packed store.
    alignas(8) stdext::packed_storage<std::uint8_t, std::uint8_t> m_attributes;
    std::unordered_map<Position, TilePtr, PositionHasher> m_tiles;
    std::vector<ItemPtr> m_doors;
    std::uint32_t m_doorCount = 0;
    bool m_guildHall = false;
};
