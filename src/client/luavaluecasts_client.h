#pragma once

#include <framework/lua/luainterface.h>

// The game's value records cross into Lua as plain tables with fixed keys. Every push makes a new table and
// returns 1; every read leaves the stack as it found it and reports whether the value was usable.

class Outfit;
class Position;
struct MarketData;
struct CritMarket;
struct PlayerCritter;
struct MarketSellOffer;
struct MarketBuyOffer;
struct MarketPlayerGood;
struct MarketItem;

// "mount" is written and read only while the game has the mounts feature enabled. The colours are not in the
// table: reading a clothing index sets its colour with it.
int push_luavalue(const Outfit& outfit);
bool luavalue_cast(int index, Outfit& outfit);

// The invalid position is pushed as nil. Reading nil fails, unlike for points.
int push_luavalue(const Position& position);
bool luavalue_cast(int index, Position& position);

int push_luavalue(const MarketData& data);
bool luavalue_cast(int index, MarketData& data);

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
