#pragma once

// The g_game table: the game session's functions, in the order Lua scripts know them.
void registerGameLuaFunctions();
