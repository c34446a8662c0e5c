#pragma once

#include <cstdint>
#include <string>

// The companion-creature records the game server sends. Ids, experience and dates are unsigned 32-bit on the
// wire and stay so: Lua gets the number the server sent.

// One offer of the companion-creature market.
struct CritMarket {
    std::uint32_t id = 0;
    std::int32_t critter = 0;
    std::int32_t critball = 0;
    std::int32_t level = 0;
    std::uint32_t experience = 0;
    std::int32_t sex = 0;
    std::int32_t tm1 = 0;
    std::int32_t tm2 = 0;
    std::string lookTypes;
    std::uint64_t price = 0;
    std::uint32_t dateEnd = 0;
    std::string seller;
    std::string ability;
};

// One companion creature the player owns.
struct PlayerCritter {
    std::uint32_t id = 0;
    std::int32_t critter = 0;
    std::int32_t critball = 0;
    std::int32_t level = 0;
    std::uint32_t experience = 0;
    std::int32_t sex = 0;
    std::int32_t tm1 = 0;
    std::int32_t tm2 = 0;
    std::string lookTypes;
    std::int32_t location = 0;
    std::string ability;
};
