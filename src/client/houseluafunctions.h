#pragma once

// Publishes g_houses, g_towns and the House and Town classes to Lua.
void registerHouseAndTownLuaFunctions();
