#pragma once

// Publishes g_game and the ProtocolGame class to Lua.
void registerGameLuaFunctions();
