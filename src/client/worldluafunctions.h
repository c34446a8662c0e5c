#pragma once

// The world classes Lua holds and queries: the protocol, the stream sessions, things, creatures, items, tiles,
// containers, houses, towns, spawns, creature types and the appearance types.
void registerWorldClassLuaFunctions();
