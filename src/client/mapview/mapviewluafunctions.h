#pragma once

// Publishes g_minimap to Lua.
void registerMinimapLuaFunctions();
// Publishes the game widget classes and the map anchor layout to Lua; the layout comes last.
void registerGameWidgetLuaFunctions();
