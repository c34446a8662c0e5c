#pragma once

// Bind the toolkit's names into g_lua, as parts of the application's Lua API: the singleton g_ui, then the classes
// (UIWidget, UILayout).
void registerUIManagerLuaFunctions();
void registerUIWidgetLuaFunctions();
// The concrete layout classes; run by registerUIWidgetLuaFunctions after UILayout.
void registerUILayoutLuaFunctions();
