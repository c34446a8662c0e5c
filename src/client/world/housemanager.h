#pragma once

#include <client/world/house.h>

#include <cstdint>
#include <string>
#include <vector>

// Every known house in the order it was added, ids unique, and the houses file of a map. Logic thread only.
class HouseManager {
public:
    // A null house, or one whose id is already listed, is not added.
    void addHouse(const HousePtr& house);
    void removeHouse(std::uint32_t id);
    HousePtr getHouse(std::uint32_t id) const;
    // Exact, case-sensitive name.
    HousePtr getHouseByName(const std::string& name) const;
    // The houses of the town, in list order; a house without a town belongs to town 0.
    std::vector<HousePtr> filterHouses(std::uint32_t townId) const;
    std::vector<HousePtr> getHouseList() const { return m_houses; }
    void clear() { m_houses.clear(); }

    // Reads the houses file: each "house" element updates the listed house of its id or adds a new one.
    // Failures are logged; the houses read before stay.
    void load(const std::string& file);
    // Writes every house to the file in the write directory, through a temporary file renamed over it.
    // Failures are logged.
    void save(const std::string& file) const;

private:
    std::vector<HousePtr>::const_iterator findHouse(std::uint32_t id) const;

    std::vector<HousePtr> m_houses;
};

extern HouseManager g_houses;
