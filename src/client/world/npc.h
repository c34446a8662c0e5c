#pragma once

#include <client/world/creature.h>

// A non-player character the server runs.
class Npc : public Creature {
public:
    bool isNpc() override { return true; }
    // The kind byte the server sends with an NPC's record; nothing else reads it.
    std::uint8_t getNpcType() const { return m_npcType; }
    void setNpcType(std::uint8_t type) { m_npcType = type; }

private:
    std::uint8_t m_npcType = 2;
};
