#pragma once

#include <cstdint>
#include <string>

// The market attribute of an appearance: how the item is listed in the market.
struct MarketData {
    std::string name;
    std::int32_t category = 0;
    std::uint16_t requiredLevel = 0;
    std::uint16_t restrictVocation = 0;
    std::uint16_t showAs = 0;
    std::uint16_t tradeAs = 0;
};
