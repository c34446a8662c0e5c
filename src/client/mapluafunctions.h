#pragma once

// The g_map table, with the global functions that put coloured effects and missiles on the map and set the
// opacity of effects and missiles.
void registerMapLuaFunctions();
