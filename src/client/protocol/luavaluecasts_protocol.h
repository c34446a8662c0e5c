#pragma once

#include <framework/lua/luainterface.h>

// The protocol's market records cross into Lua as plain tables with fixed keys. Every push makes a new table and
// returns 1; every read leaves the stack as it found it and reports whether the value was usable.

struct CritMarket;
struct PlayerCritter;
struct MarketSellOffer;
struct MarketBuyOffer;
struct MarketPlayerGood;
struct MarketItem;

int push_luavalue(const CritMarket& offer);
bool luavalue_cast(int index, CritMarket& offer);

int push_luavalue(const PlayerCritter& critter);
bool luavalue_cast(int index, PlayerCritter& critter);

// The item-market records only travel to Lua. Reading one succeeds for any table and changes nothing.
int push_luavalue(const MarketSellOffer& offer);
bool luavalue_cast(int index, MarketSellOffer& offer);
int push_luavalue(const MarketBuyOffer& offer);
bool luavalue_cast(int index, MarketBuyOffer& offer);
int push_luavalue(const MarketPlayerGood& good);
bool luavalue_cast(int index, MarketPlayerGood& good);
int push_luavalue(const MarketItem& item);
bool luavalue_cast(int index, MarketItem& item);
