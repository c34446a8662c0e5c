/*
 * Turns creature XML into a list of types and spawn XML into a map keyed by centre, and writes the
 * spawns back. The index and folder loaders read each file and hand its text to
 * loadCreatureBuffer, which builds a type and passes it on to be listed. The monster index has to
 * load to its end before loadSpawns reads anything. Problems travel as exceptions: loadSpawns and
 * saveSpawns catch and log them, while the creature loaders let them out to the caller.
 */
#include <client/world/creaturemanager.h>

#include <client/appearance/xmldata.h>
#include <client/world/safefilesave.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

CreatureManager g_creatures;

namespace {

// Stored and searched names both pass through here, so lookups can compare exactly: " Orc Shaman "
// becomes "orc shaman".
std::string folded(std::string name)
{
    stdext::tolower(name);
    stdext::trim(name);
    return name;
}

// Where a monster file named by the index lies: beside the index. An index named without any folder finds its
// files in the same current folder it was found in.
std::string monsterFilePath(const std::string& index, const std::string& name)
{
    // The index "data/monsters.xml" and the name "orcs/orc" give "data/orcs/orc.xml".
    const std::size_t slash = index.rfind('/');
    std::string path = slash == std::string::npos ? name : index.substr(0, slash) + "/" + name;
    if(!stdext::ends_with(path, ".xml"))
        path += ".xml";
    return path;
}

// Whether a name steps up out of its folder somewhere; the virtual file system refuses such names itself.
bool climbsUp(const std::string& file)
{
    // Compares whole path parts, so "a/../b" matches and "a..b/c" does not.
    const std::vector<std::string> parts = stdext::split(file, "/");
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// The file on disk behind a virtual path: where the search path holds it, else in the write directory.
std::string realSavePath(const std::string& file)
{
    if(!g_resources.getRealDir(file).empty())
        return g_resources.getRealPath(file);
    // Reached when the search path does not hold the file. An empty result tells writeSpawns that
    // there is nowhere to write.
    const std::string writeDir = g_resources.getCurrentWriteDir();
    if(writeDir.empty())
        return {};
    return writeDir + g_resources.resolvePath(file);
}

}

CreatureManager::CreatureManager() : m_nullCreature(new CreatureType) {}

void CreatureManager::terminate()
{
    clearSpawns();
    clear();
    m_nullCreature = nullptr;
}

void CreatureManager::loadMonsters(const std::string& file)
{
    TiXmlDocument document;
    std::string error;
    int line = 0;
    if(!xmldata::parse(document, g_resources.readFileContents(file), error, line))
        stdext::throw_exception(stdext::format("cannot open monsters file '%s': '%s'", file, error));
    const TiXmlElement* root = document.FirstChildElement();
    if(!root || root->ValueStr() != "monsters")
        stdext::throw_exception("malformed monsters xml file");
    for(const TiXmlElement* monster = root->FirstChildElement(); monster; monster = monster->NextSiblingElement())
        loadSingleCreature(monsterFilePath(file, xmldata::textAttribute(monster, "file")));
    m_loaded = true;
}

void CreatureManager::loadNpcs(const std::string& folder)
{
    std::string path = folder;
    if(!stdext::ends_with(path, "/"))
        path += "/";
    if(!g_resources.directoryExists(path))
        stdext::throw_exception(stdext::format("NPCs folder '%s' was not found.", folder));
    for(const std::string& name : g_resources.listDirectoryFiles(path))
        loadCreatureBuffer(g_resources.readFileContents(path + name));
}

void CreatureManager::loadSingleCreature(const std::string& file)
{
    loadCreatureBuffer(g_resources.readFileContents(file));
}

void CreatureManager::loadCreatureBuffer(const std::string& buffer)
{
    TiXmlDocument document;
    std::string error;
    int line = 0;
    if(!xmldata::parse(document, buffer, error, line))
        stdext::throw_exception(stdext::format("cannot load creature buffer: %s", error));
    const TiXmlElement* root = document.FirstChildElement();
    if(!root || (root->ValueStr() != "monster" && root->ValueStr() != "npc"))
        stdext::throw_exception("invalid root tag name");
    const CreatureTypePtr type(new CreatureType(folded(xmldata::textAttribute(root, "name"))));
    if(const TiXmlElement* look = root->FirstChildElement("look"))
        internalLoadCreatureBuffer(look, type);
}

void CreatureManager::internalLoadCreatureBuffer(const TiXmlElement* look, const CreatureTypePtr& type)
{
    // Compares pointers, not names. Each call of loadCreatureBuffer makes a new type, so reading a
    // file twice lists its creature twice, and lookups find the earlier one.
    if(std::find(m_creatures.begin(), m_creatures.end(), type) != m_creatures.end())
        return;
    Outfit outfit;
    // A positive type is a creature look. With 0 or less the creature is shown as the item given
    // by typeex, and that number goes into the auxiliary id.
    if(const std::int32_t lookType = xmldata::intAttribute(look, "type"); lookType > 0) {
        outfit.setCategory(ThingCategoryCreature);
        outfit.setId(lookType);
    } else {
        outfit.setCategory(ThingCategoryItem);
        outfit.setAuxId(xmldata::intAttribute(look, "typeex"));
    }
    outfit.setHead(xmldata::intAttribute(look, "head"));
    outfit.setBody(xmldata::intAttribute(look, "body"));
    outfit.setLegs(xmldata::intAttribute(look, "legs"));
    outfit.setFeet(xmldata::intAttribute(look, "feet"));
    outfit.setAddons(xmldata::intAttribute(look, "addons"));
    outfit.setMount(xmldata::intAttribute(look, "mount"));
    type->setOutfit(outfit);
    m_creatures.push_back(type);
}

// The reference points into m_creatures or to m_nullCreature. Loading more types may move the
// list's storage, so a caller that keeps the result must copy the pointer.
const CreatureTypePtr& CreatureManager::getCreatureByName(std::string name) const
{
    name = folded(std::move(name));
    const auto it = std::find_if(m_creatures.begin(), m_creatures.end(),
                                 [&](const CreatureTypePtr& type) { return type->getName() == name; });
    if(it != m_creatures.end())
        return *it;
    g_logger.warning(stdext::format("could not find creature with name: %s", name));
    return m_nullCreature;
}

const CreatureTypePtr& CreatureManager::getCreatureByLook(int lookType) const
{
    const auto it = std::find_if(m_creatures.begin(), m_creatures.end(), [&](const CreatureTypePtr& type) {
        const Outfit outfit = type->getOutfit();
        // One number is tried against both ids, so a creature look 100 and an item look 100 both
        // match, and the one listed first wins.
        return outfit.getId() == lookType || outfit.getAuxId() == lookType;
    });
    if(it != m_creatures.end())
        return *it;
    g_logger.warning(stdext::format("could not find creature with looktype: %d", lookType));
    return m_nullCreature;
}

void CreatureManager::loadSpawns(const std::string& file)
{
    if(!m_loaded) {
        g_logger.warning("creatures aren't loaded yet to load spawns.");
        return;
    }
    // Nothing resets this flag, clearSpawns included, so a completed read is the last one.
    if(m_spawnLoaded) {
        g_logger.warning("attempt to reload spawns.");
        return;
    }
    try {
        readSpawns(file);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to load '%s': %s", file, e.what()));
    }
}

void CreatureManager::readSpawns(const std::string& file)
{
    TiXmlDocument document;
    std::string error;
    int line = 0;
    if(!xmldata::parse(document, g_resources.readFileContents(file), error, line))
        stdext::throw_exception(stdext::format("cannot load spawns xml file '%s: '%s'", file, error));
    const TiXmlElement* root = document.FirstChildElement();
    if(!root || root->ValueStr() != "spawns")
        stdext::throw_exception("malformed spawns file");
    for(const TiXmlElement* node = root->FirstChildElement(); node; node = node->NextSiblingElement()) {
        if(node->ValueStr() != "spawn")
            stdext::throw_exception("invalid spawn node");
        // The centre is known only after load, so the spawn is read before it gets its key. When
        // two nodes share a centre, both are loaded but the map keeps the first.
        const SpawnPtr spawn(new Spawn);
        spawn->load(node);
        m_spawns.try_emplace(spawn->getCenterPos(), spawn);
    }
    m_spawnLoaded = true;
}

void CreatureManager::saveSpawns(const std::string& file) const
{
    try {
        writeSpawns(file);
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Failed to save '%s': %s", file, e.what()));
    }
}

// Builds the whole text in memory before touching the disk, so an exception from a spawn's save
// leaves the file alone. The nodes come in the hash map's order, which carries no meaning.
void CreatureManager::writeSpawns(const std::string& file) const
{
    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement root("spawns");
    for(const auto& [centre, spawn] : m_spawns) {
        TiXmlElement node("spawn");
        spawn->save(&node);
        // Stores a copy, so node has to be complete by now; the same goes for root below.
        root.InsertEndChild(node);
    }
    document.InsertEndChild(root);
    TiXmlPrinter printer;
    document.Accept(&printer);

    // The stream below writes straight to disk, past the virtual file system and its refusal of
    // such names, so the check is made here.
    if(climbsUp(file))
        stdext::throw_exception(
            stdext::format("failed to save spawns XML %s: %s", file, "a file name may not lead out of its folder"));
    const std::string path = realSavePath(file);
    if(path.empty())
        stdext::throw_exception(stdext::format("failed to save spawns XML %s: %s", file,
                                               "neither a folder of the search path nor a write directory holds it"));
    // Written beside the target first, so that a failed write leaves the old file whole.
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << printer.Str();
    // Buffered text may reach the disk only on closing, so a full disk can show up here; the test
    // has to follow the close.
    out.close();
    if(!out) {
        // Read before std::remove, which may change errno itself.
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        stdext::throw_exception(stdext::format("failed to save spawns XML %s: %s", path, reason));
    }
    // Has to precede the rename, so that the target's name does not point to data still on its way
    // to the disk.
    SafeFileSave::flushToDisk(temporary);
    if(!g_resources.atomicRenameFile(temporary, path)) {
        std::remove(temporary.c_str());
        stdext::throw_exception(stdext::format("failed to save spawns XML %s: %s", path, "cannot replace the file"));
    }
}

SpawnPtr CreatureManager::addSpawn(const Position& centre, int radius)
{
    if(const auto it = m_spawns.find(centre); it != m_spawns.end()) {
        if(it->second->getRadius() != radius)
            it->second->setRadius(radius);
        return it->second;
    }
    const SpawnPtr spawn(new Spawn);
    spawn->setRadius(radius);
    // The map key and the spawn's own centre must agree, as readSpawns takes the key from
    // getCenterPos; changing the centre later would leave the key behind.
    spawn->setCenterPos(centre);
    m_spawns.emplace(centre, spawn);
    return spawn;
}

SpawnPtr CreatureManager::getSpawn(const Position& centre) const
{
    if(const auto it = m_spawns.find(centre); it != m_spawns.end())
        return it->second;
    g_logger.debug(stdext::format("failed to find spawn at center %d %d %d", centre.x, centre.y, int(centre.z)));
    return nullptr;
}

void CreatureManager::clearSpawns()
{
    // Callers may still hold pointers from addSpawn or getSpawn, so dropping the map's pointers
    // alone would leave those spawns filled.
    for(const auto& [centre, spawn] : m_spawns)
        spawn->clear();
    m_spawns.clear();
}
