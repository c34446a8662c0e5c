#pragma once

#include <client/const.h>
#include <client/world/declarations.h>
#include <client/world/outfit.h>

#include <framework/lua/luaobject.h>
#include <framework/util/stdext/dynamic_storage.h>

#include <cstdint>
#include <string>

class CreatureType;
using CreatureTypePtr = stdext::shared_object_ptr<CreatureType>;

// Who a spawn entry brings: an NPC or a monster. An entry that never said counts as an NPC.
enum CreatureRace : std::uint8_t {
    CreatureRaceNpc = 0,
    CreatureRaceMonster = 1,
};

// A named look of a monster or an NPC as the creature files describe it, with the spawn values last given to
// it. Every value may be absent and reads its default then.
class CreatureType : public LuaObject {
public:
    enum Attribute : std::uint8_t {
        AttrName = 1,
        AttrOutfit = 2,
        AttrSpawnTime = 3,
        AttrDirection = 4,
        AttrRace = 5,
    };

    CreatureType() = default;
    explicit CreatureType(const std::string& name) { setName(name); }

    std::string getName() const { return m_attribs.get<std::string>(AttrName); }
    // Kept as given; only the file readers fold the case.
    void setName(const std::string& name) { m_attribs.set(AttrName, name); }
    Outfit getOutfit() const { return m_attribs.has(AttrOutfit) ? m_attribs.get<Outfit>(AttrOutfit) : Outfit(); }
    void setOutfit(const Outfit& outfit) { m_attribs.set(AttrOutfit, outfit); }
    int getSpawnTime() const { return m_attribs.get<std::int32_t>(AttrSpawnTime); }
    void setSpawnTime(int spawnTime) { m_attribs.set(AttrSpawnTime, static_cast<std::int32_t>(spawnTime)); }
    Krc::Direction getDirection() const
    {
        return m_attribs.has(AttrDirection) ? m_attribs.get<Krc::Direction>(AttrDirection) : Krc::North;
    }
    void setDirection(Krc::Direction direction) { m_attribs.set(AttrDirection, direction); }
    CreatureRace getRace() const
    {
        return m_attribs.has(AttrRace) ? m_attribs.get<CreatureRace>(AttrRace) : CreatureRaceNpc;
    }
    void setRace(CreatureRace race) { m_attribs.set(AttrRace, race); }

    // A new creature showing this type: its name with every word capitalised, its direction and its look.
    // It stands nowhere yet.
    CreaturePtr cast() const;

private:
    stdext::dynamic_storage<std::uint8_t> m_attribs;
};
