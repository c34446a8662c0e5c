#pragma once

#include <client/world/town.h>

#include <cstdint>
#include <string>
#include <vector>

// Every known town in the order it was added; ids are unique. Lookups walk the list. Logic thread only.
class TownManager {
public:
    // A town whose id is already listed is not added; the listed one stays.
    void addTown(const TownPtr& town);
    void removeTown(std::uint32_t id);
    TownPtr getTown(std::uint32_t id) const;
    // Exact, case-sensitive name.
    TownPtr getTownByName(const std::string& name) const;
    std::vector<TownPtr> getTowns() const { return m_towns; }
    void clear() { m_towns.clear(); }

private:
    std::vector<TownPtr>::const_iterator findTown(std::uint32_t id) const;

    std::vector<TownPtr> m_towns;
};

extern TownManager g_towns;
