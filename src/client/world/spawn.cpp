/*
 * Places the creatures of an area on g_map and converts that area from and to an XML element.
 * Loading stores the centre and radius, then passes each child's spawn time, direction and race
 * through the shared type object, from which addCreature copies them into the entry. Saving takes
 * those three from the entries, because the type holds only what was written to it last.
 */
#include <client/world/spawn.h>

#include <client/appearance/xmldata.h>
#include <client/world/creature.h>
#include <client/world/creaturemanager.h>
#include <client/world/map.h>

#include <framework/core/logger.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <tinyxml.h>

#include <sstream>

namespace {

// The stack position spawned creatures take on their tile.
constexpr int spawnStackPos = 4;

std::string text(const Position& position)
{
    std::ostringstream out;
    out << position;
    return out.str();
}

// Floors keep the low 16 bits of what the file says.
std::int16_t readFloor(const TiXmlElement* element, const char* name)
{
    // A value of 65543 becomes 7, and 65535 becomes -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(xmldata::intAttribute(element, name)));
}

// Only the four main directions other than north survive; everything else faces north.
Krc::Direction readDirection(const TiXmlElement* element)
{
    const std::int32_t value = xmldata::intAttribute(element, "direction");
    return value >= Krc::East && value <= Krc::West ? static_cast<Krc::Direction>(value) : Krc::North;
}

// Coordinates wrap at 32 bits, as the file's offsets do when written back.
std::int32_t wrapped(std::int64_t value)
{
    // 2147483647 plus an offset of 1 arrives as a 64-bit sum and leaves as -2147483648, with no
    // signed overflow on the way.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}

void Spawn::addCreature(const Position& position, const CreatureTypePtr& type)
{
    if(!type)
        stdext::throw_exception(
            stdext::format("cannot add an empty creature type to the spawn at %s", text(getCenterPos())));
    const Position centre = getCenterPos();
    const std::int64_t radius = getRadius();
    // The area is a square with its edges included, and the floor is not compared: centre x 100
    // with radius 3 takes x from 97 to 103. The 64-bit radius keeps these sums from overflowing.
    if(radius != AnyDistance && (position.x < centre.x - radius || position.x > centre.x + radius ||
                                 position.y < centre.y - radius || position.y > centre.y + radius)) {
        g_logger.warning(stdext::format(
            "cannot place creature at %s (spawn's center position: %s, spawn radius: %d) (increment radius)",
            text(position), text(centre), static_cast<int>(radius)));
        return;
    }
    g_map.addThing(type->cast(), position, spawnStackPos);
    m_creatures.try_emplace(position, SpawnEntry{type, type->getSpawnTime(), type->getDirection(), type->getRace()});
}

void Spawn::load(const TiXmlElement* node)
{
    const Position centre(xmldata::intAttribute(node, "centerx"), xmldata::intAttribute(node, "centery"),
                          readFloor(node, "centerz"));
    // Centre and radius must be stored before the first child, because addCreature checks against
    // the stored values.
    setCenterPos(centre);
    setRadius(xmldata::intAttribute(node, "radius"));

    for(const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& tag = child->ValueStr();
        // A wrong tag ends the load here; children handled before it stay placed and recorded.
        if(tag != "monster" && tag != "npc")
            stdext::throw_exception(stdext::format("invalid spawn-subnode %s", tag));
        // The lookup folds the name's case and blanks itself.
        const CreatureTypePtr& found = g_creatures.getCreatureByName(xmldata::textAttribute(child, "name"));
        // A name without a known type skips its child silently.
        if(!g_creatures.isKnownType(found))
            continue;
        const CreatureTypePtr type = found;
        type->setSpawnTime(xmldata::intAttribute(child, "spawntime"));
        type->setDirection(readDirection(child));
        type->setRace(tag == "npc" ? CreatureRaceNpc : CreatureRaceMonster);
        // x and y are offsets from the centre, while z is the floor itself: centre x 100 and an x
        // of -3 give 97.
        const Position position(wrapped(std::int64_t(centre.x) + xmldata::intAttribute(child, "x")),
                                wrapped(std::int64_t(centre.y) + xmldata::intAttribute(child, "y")),
                                readFloor(child, "z"));
        addCreature(position, type);
    }
}

void Spawn::save(TiXmlElement* node) const
{
    const Position centre = getCenterPos();
    node->SetAttribute("centerx", centre.x);
    node->SetAttribute("centery", centre.y);
    node->SetAttribute("centerz", centre.z);
    node->SetAttribute("radius", getRadius());
    // The map is unordered, so the children come out in no particular order; they are appended to
    // whatever the node already holds.
    for(const auto& [position, entry] : m_creatures) {
        TiXmlElement creature(entry.race == CreatureRaceMonster ? "monster" : "npc");
        creature.SetAttribute("name", entry.type->getName());
        creature.SetAttribute("spawntime", entry.spawnTime);
        creature.SetAttribute("direction", entry.direction);
        // Reverses the addition made in load: 97 with centre 100 is written as -3.
        creature.SetAttribute("x", wrapped(std::int64_t(position.x) - centre.x));
        creature.SetAttribute("y", wrapped(std::int64_t(position.y) - centre.y));
        creature.SetAttribute("z", position.z);
        node->InsertEndChild(creature);
    }
}
