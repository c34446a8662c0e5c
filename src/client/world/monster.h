#pragma once

#include <client/world/creature.h>

// A creature the server runs as a monster.
class Monster : public Creature {
public:
    bool isMonster() override { return true; }
};
