/*
 * Holds the program-wide list of houses and reads and writes it as XML. Lookups by id go through
 * findHouse, a linear scan, and addHouse uses it to refuse a second house of the same id. load
 * merges into the list instead of replacing it, so a fresh start needs clear first. load and save
 * catch standard exceptions and log them, so a failure shows in the log and is not returned.
 */
#include "housemanager.h"

#include <client/appearance/xmldata.h>
#include <client/world/safefilesave.h>

#include <framework/core/filestream.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <tinyxml.h>

#include <algorithm>

HouseManager g_houses;

void HouseManager::addHouse(const HousePtr& house)
{
    // The id is compared at this moment only; calling setId on a listed house later bypasses the
    // check.
    if(house && findHouse(house->getId()) == m_houses.end())
        m_houses.push_back(house);
}

void HouseManager::removeHouse(std::uint32_t id)
{
    const auto it = findHouse(id);
    // Drops the list's reference; a house still held elsewhere lives on.
    if(it != m_houses.end())
        m_houses.erase(it);
}

HousePtr HouseManager::getHouse(std::uint32_t id) const
{
    const auto it = findHouse(id);
    return it != m_houses.end() ? *it : nullptr;
}

HousePtr HouseManager::getHouseByName(const std::string& name) const
{
    // Names need not be unique: the first match in list order wins.
    const auto it =
        std::find_if(m_houses.begin(), m_houses.end(), [&](const HousePtr& house) { return house->getName() == name; });
    return it != m_houses.end() ? *it : nullptr;
}

std::vector<HousePtr> HouseManager::filterHouses(std::uint32_t townId) const
{
    std::vector<HousePtr> houses;
    // The result shares the listed houses, so a change made through it shows in the list too.
    std::copy_if(m_houses.begin(), m_houses.end(), std::back_inserter(houses),
                 [townId](const HousePtr& house) { return house->getTownId() == townId; });
    return houses;
}

void HouseManager::load(const std::string& file)
{
    try {
        TiXmlDocument document;
        std::string error;
        int line = 0;
        if(!xmldata::parse(document, g_resources.readFileContents(file), error, line))
            throw stdext::exception(stdext::format("failed to load '%s': %s (House XML)", file, error));
        const TiXmlElement* root = document.FirstChildElement();
        if(!root || root->ValueStr() != "houses")
            throw stdext::exception("invalid root tag name");
        // Visits elements only, so XML comments between houses do no harm, while an element of
        // another name ends the reading.
        for(const TiXmlElement* node = root->FirstChildElement(); node; node = node->NextSiblingElement()) {
            if(node->ValueStr() != "house")
                throw stdext::exception("invalid house tag.");
            const std::uint32_t id = xmldata::unsignedAttribute(node, "houseid");
            // An id repeated in the file finds the same house again, so the values of its last
            // element win.
            HousePtr house = getHouse(id);
            if(!house) {
                // The empty name and default entry are replaced by load just below.
                house = HousePtr(new House(id, std::string(), Position()));
                addHouse(house);
            }
            house->load(node);
        }
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", file, e.what()));
    }
}

void HouseManager::save(const std::string& file) const
{
    try {
        TiXmlDocument document;
        document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
        auto* root = new TiXmlElement("houses");
        // LinkEndChild hands the element to its parent, which deletes it later, so nothing here is
        // freed by hand.
        document.LinkEndChild(root);
        for(const HousePtr& house : m_houses) {
            auto* node = new TiXmlElement("house");
            house->save(node);
            root->LinkEndChild(node);
        }
        // The whole text is built in memory before the file is opened, so an exception up to here
        // leaves the old file untouched.
        TiXmlPrinter printer;
        document.Accept(&printer);
        try {
            SafeFileSave save(file);
            const std::string& text = printer.Str();
            save.stream()->write(text.data(), static_cast<std::uint32_t>(text.size()));
            // Must follow the write, as it puts the finished file in place of the old one.
            save.commit();
        } catch(const std::exception& e) {
            // Adds the real path, then goes to the outer handler, which logs it with the name the
            // caller gave.
            throw stdext::exception(
                stdext::format("failed to save houses XML %s: %s", SafeFileSave::realPath(file), e.what()));
        }
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to save '%s': %s", file, e.what()));
    }
}

std::vector<HousePtr>::const_iterator HouseManager::findHouse(std::uint32_t id) const
{
    return std::find_if(m_houses.begin(), m_houses.end(), [id](const HousePtr& house) { return house->getId() == id; });
}
