#pragma once

#include <client/world/creaturetype.h>
#include <client/world/position.h>

#include <framework/lua/luaobject.h>
#include <framework/util/stdext/dynamic_storage.h>

#include <cstdint>
#include <unordered_map>

class TiXmlElement;
class Spawn;
using SpawnPtr = stdext::shared_object_ptr<Spawn>;

// One creature of a spawn: its type and the spawn time, facing and race this very entry was given. Entries of
// one type keep their own values even though they share the type object.
struct SpawnEntry {
    CreatureTypePtr type;
    int spawnTime = 0;
    Krc::Direction direction = Krc::North;
    CreatureRace race = CreatureRaceNpc;
};

// An area of the map, a centre and a radius, with the creatures placed inside it. Adding a creature puts a
// visible one on g_map; removing an entry leaves that creature where it stands.
class Spawn : public LuaObject {
public:
    enum Attribute : std::uint8_t {
        AttrRadius = 0,
        AttrCenter = 1,
    };
    // The radius that lets a spawn take creatures at any distance.
    static constexpr int AnyDistance = -1;

    Position getCenterPos() const
    {
        return m_attribs.has(AttrCenter) ? m_attribs.get<Position>(AttrCenter) : Position();
    }
    void setCenterPos(const Position& position) { m_attribs.set(AttrCenter, position); }
    int getRadius() const { return m_attribs.get<std::int32_t>(AttrRadius); }
    void setRadius(int radius) { m_attribs.set(AttrRadius, static_cast<std::int32_t>(radius)); }

    // Places a creature of the type on g_map and records it with the type's current spawn time, direction and
    // race, unless the position lies outside the radius (a warning then, nothing placed). A position already
    // recorded keeps its first entry, though the new creature appears all the same. Throws stdext::exception
    // for an empty type.
    void addCreature(const Position& position, const CreatureTypePtr& type);
    void removeCreature(const Position& position) { m_creatures.erase(position); }
    void clear() { m_creatures.clear(); }
    const std::unordered_map<Position, SpawnEntry, PositionHasher>& getCreatures() const { return m_creatures; }

    // One "spawn" element: its centre and radius, then each "monster" or "npc" child. Throws stdext::exception
    // for a child of another name.
    void load(const TiXmlElement* node);
    void save(TiXmlElement* node) const;

private:
    stdext::dynamic_storage<std::uint8_t> m_attribs;
    std::unordered_map<Position, SpawnEntry, PositionHasher> m_creatures;
};
