#pragma once

#include <cstdint>

// What kind of appearance an id refers to. Item ids start at 100, the others at 1.
enum ThingCategory : std::uint8_t {
    ThingCategoryItem = 0,
    ThingCategoryCreature,
    ThingCategoryEffect,
    ThingCategoryMissile,
    ThingInvalidCategory
};

namespace Krc {

// The game's feature switches, one bit each in the session's feature set. They are known by number only; the
// fixed underlying type lets any number through so that the feature set itself can refuse one out of range.
enum GameFeature : int { LastGameFeature = 101 };

// Facing and step directions. InvalidDirection (8) stands for "no direction".
enum Direction : int { North = 0, East, South, West, NorthEast, SouthEast, SouthWest, NorthWest, InvalidDirection };

// How the player fights and whether it chases its target; sent to the server as plain bytes.
enum FightModes : int { FightOffensive = 1, FightBalanced = 2, FightDefensive = 3 };
enum ChaseModes : int { DontChase = 0, ChaseOpponent = 1 };

// The local player's skills, 0 to 6.
enum Skill : int { Fist = 0, Club, Sword, Axe, Distance, Shielding, Fishing, LastSkill };

// The local player's inventory slots, 0 to 15.
enum InventorySlot : int { FirstInventorySlot = 0, LastInventorySlot = 16 };

// The client's own numbering of chat and text-message modes; scripts see the plain numbers. Modes up to
// LastServerMessageMode can be exchanged with the server; the program's own modes above it only arrive.
enum MessageMode : int {
    MessageNone = 0,
    MessageSay = 1,
    MessageWhisper = 2,
    MessageYell = 3,
    LastServerMessageMode = 48,
    MessageInvalid = 255
};

}

// A tile's flag bits from the map files and houses.
using tileflags_t = std::uint32_t;
