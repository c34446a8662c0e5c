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

}
