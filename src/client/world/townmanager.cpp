/*
 * Keeps the global town list, where adding, removing and fetching by id share one linear search,
 * findTown, and end() means not found.
 */
#include "townmanager.h"

#include <algorithm>

TownManager g_towns;

void TownManager::addTown(const TownPtr& town)
{
    // Null is refused here because the searches dereference every stored pointer unchecked.
    if(town && findTown(town->getId()) == m_towns.end())
        m_towns.push_back(town);
}

void TownManager::removeTown(std::uint32_t id)
{
    const auto it = findTown(id);
    if(it != m_towns.end())
        m_towns.erase(it);
}

TownPtr TownManager::getTown(std::uint32_t id) const
{
    const auto it = findTown(id);
    return it != m_towns.end() ? *it : nullptr;
}

TownPtr TownManager::getTownByName(const std::string& name) const
{
    // Names may repeat, since addTown compares only ids; the earliest added match wins.
    const auto it =
        std::find_if(m_towns.begin(), m_towns.end(), [&](const TownPtr& town) { return town->getName() == name; });
    return it != m_towns.end() ? *it : nullptr;
}

std::vector<TownPtr>::const_iterator TownManager::findTown(std::uint32_t id) const
{
    return std::find_if(m_towns.begin(), m_towns.end(), [id](const TownPtr& town) { return town->getId() == id; });
}
