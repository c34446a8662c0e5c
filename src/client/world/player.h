/*
 * Lets code holding a Creature recognise a player through isPlayer().
 */
#pragma once

#include <client/world/creature.h>

// Another player's character.
class Player : public Creature {
public:
    bool isPlayer() override { return true; }
};
