#pragma once

// Binds g_ui and the toolkit's classes (UIWidget, UILayout) into g_lua; part of the application's Lua API.
void registerUILuaFunctions();
// The concrete layout classes; run by registerUILuaFunctions after UILayout.
void registerUILayoutLuaFunctions();
