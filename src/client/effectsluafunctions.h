#pragma once

// The corruption-session, world-shader, material-corruption and light-override members of g_map, bound into
// the "g_map" table at their place in its list.
void registerMapCorruptionLuaFunctions();
// The g_shaders and g_atlas tables.
void registerShaderAndAtlasLuaFunctions();
