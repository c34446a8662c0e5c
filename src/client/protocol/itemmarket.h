#pragma once

#include <cstdint>
#include <string>

// The item-market records the game server sends. Ids, amounts and dates are unsigned 32-bit on the wire and
// stay so: Lua gets the number the server sent.

struct MarketSellOffer {
    std::uint32_t id = 0;
    std::int32_t itemId = 0;
    std::uint32_t amountTotal = 0;
    std::uint32_t amountSold = 0;
    std::uint64_t price = 0;
    std::uint32_t dateLimit = 0;
    std::string seller;
};

struct MarketBuyOffer {
    std::uint32_t id = 0;
    std::int32_t itemId = 0;
    std::uint32_t amountTotal = 0;
    std::uint32_t amountBought = 0;
    std::uint64_t price = 0;
    std::uint32_t dateLimit = 0;
    std::string buyer;
};

// One of the player's goods that can be put on the market.
struct MarketPlayerGood {
    std::int32_t itemId = 0;
    std::uint32_t amount = 0;
};

// One entry of the market's item catalogue.
struct MarketItem {
    std::int32_t itemId = 0;
    std::int32_t spriteId = 0;
    std::string itemName;
};
