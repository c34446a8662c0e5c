#pragma once

#include <client/world/creaturetype.h>
#include <client/world/position.h>
#include <client/world/spawn.h>

#include <string>
#include <unordered_map>
#include <vector>

class TiXmlElement;

// The creature types (g_creatures) read from the monster index, single creature files and NPC folders, and
// the spawns of the map read from and written to the spawns file. Only a type's name and look come from the
// creature files. Lookups fall back to an empty type instead of failing. Logic thread only.
class CreatureManager {
public:
    CreatureManager();

    // Drops the spawns, the types and the fallback type; later failed lookups give an empty pointer.
    void terminate();

    // The index names one creature file per child element ("file", ".xml" added when missing), read from the
    // index's own folder. Throws stdext::exception on the first file that fails; the types read before stay,
    // and the manager counts as loaded only after the whole index.
    void loadMonsters(const std::string& file);
    // Every file of the folder is a creature file. Throws on the first that fails or when the folder is missing.
    void loadNpcs(const std::string& folder);
    void loadSingleCreature(const std::string& file);
    // One "monster" or "npc" document; a document without a "look" element adds nothing.
    void loadCreatureBuffer(const std::string& buffer);
    // Appends the type with the look the element gives, unless that very type is listed already.
    void internalLoadCreatureBuffer(const TiXmlElement* look, const CreatureTypePtr& type);

    const std::vector<CreatureTypePtr>& getCreatures() const { return m_creatures; }
    // The first type whose name matches the lower-cased and trimmed name; the fallback type and a warning
    // when none does.
    const CreatureTypePtr& getCreatureByName(std::string name) const;
    // The first type whose look type or appearance id is lookType; the fallback type and a warning otherwise.
    const CreatureTypePtr& getCreatureByLook(int lookType) const;
    // False for what a failed lookup gives.
    bool isKnownType(const CreatureTypePtr& type) const { return type && type != m_nullCreature; }
    bool isLoaded() const { return m_loaded; }
    // Forgets the types; the spawns and the flags stay.
    void clear() { m_creatures.clear(); }

    // Reads the spawns file once the monster index is loaded, placing its creatures on g_map. A failure is
    // logged, not thrown; the spawns read before it stay and the file may be read again.
    void loadSpawns(const std::string& file);
    // Writes every spawn to the file behind the path (one not there yet goes to the write directory). A
    // failure is logged, not thrown.
    void saveSpawns(const std::string& file) const;
    // The spawn at the centre, made when missing; an existing one takes the radius.
    SpawnPtr addSpawn(const Position& centre, int radius);
    // The spawn at the centre, or null.
    SpawnPtr getSpawn(const Position& centre) const;
    const std::unordered_map<Position, SpawnPtr, PositionHasher>& getSpawns() const { return m_spawns; }
    bool isSpawnLoaded() const { return m_spawnLoaded; }
    // Empties every spawn, then forgets them; the creatures they placed stay on the map.
    void clearSpawns();

private:
    void readSpawns(const std::string& file);
    void writeSpawns(const std::string& file) const;

    std::vector<CreatureTypePtr> m_creatures;
    std::unordered_map<Position, SpawnPtr, PositionHasher> m_spawns;
    bool m_loaded = false;
    bool m_spawnLoaded = false;
    CreatureTypePtr m_nullCreature;
};

extern CreatureManager g_creatures;
