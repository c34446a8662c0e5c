#pragma once

#include <client/world/creature.h>

// A non-player character the server runs.
class Npc : public Creature {
public:
    bool isNpc() override { return true; }
};
