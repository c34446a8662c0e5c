#pragma once

// The player's actions on g_game and the protocol's client-message methods offered to Lua.
void registerGameActionLuaFunctions();
