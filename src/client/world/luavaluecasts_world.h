#pragma once

#include <framework/lua/luainterface.h>

// The world's value records cross into Lua as plain tables with fixed keys. Every push makes a new table and
// returns 1; every read leaves the stack as it found it and reports whether the value was usable.

class Outfit;
class Position;
struct MarketData;

// "mount" is written and read only while the game has the mounts feature enabled. The colours are not in the
// table: reading a clothing index sets its colour with it.
int push_luavalue(const Outfit& outfit);
bool luavalue_cast(int index, Outfit& outfit);

// The invalid position is pushed as nil. Reading nil fails, unlike for points.
int push_luavalue(const Position& position);
bool luavalue_cast(int index, Position& position);

int push_luavalue(const MarketData& data);
bool luavalue_cast(int index, MarketData& data);
