#pragma once

#include <client/world/animatedtext.h>
#include <client/world/container.h>
#include <client/world/effect.h>
#include <client/world/localplayer.h>
#include <client/world/missile.h>
#include <client/world/monster.h>
#include <client/world/npc.h>
#include <client/world/statictext.h>
#include <client/world/tile.h>

#include <framework/lua/luainterface.h>

// The world's classes known to Lua without their functions, so that what the world hands scripts (a callback's
// object) can be pushed in programs that do not link the client's bindings.
inline void registerWorldClassesForTests()
{
    g_lua.registerClass<Thing>();
    g_lua.registerClass<Creature, Thing>();
    g_lua.registerClass<Item, Thing>();
    g_lua.registerClass<Effect, Thing>();
    g_lua.registerClass<Missile, Thing>();
    g_lua.registerClass<StaticText, Thing>();
    g_lua.registerClass<AnimatedText, Thing>();
    g_lua.registerClass<Player, Creature>();
    g_lua.registerClass<Npc, Creature>();
    g_lua.registerClass<Monster, Creature>();
    g_lua.registerClass<LocalPlayer, Player>();
    g_lua.registerClass<Tile>();
    g_lua.registerClass<Container>();
}
