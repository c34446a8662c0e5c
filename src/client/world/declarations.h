/*
 * Lets the world headers name each other's classes without including them, which keeps circular
 * includes out. The aliases are references that share ownership through a count. Map and LightSink
 * have no alias here: an effect holds its map through std::shared_ptr and is handed its light sink
 * as a raw pointer.
 */
#pragma once

#include <framework/util/stdext/shared_object.h>

// Counted references of the world model's classes.
class Thing;
class Tile;
class Item;
class Container;
class Creature;
class Player;
class LocalPlayer;
class Monster;
class Npc;
class Effect;
class Missile;
class AnimatedText;
class StaticText;
class Map;
class LightSink;

using ThingPtr = stdext::shared_object_ptr<Thing>;
using TilePtr = stdext::shared_object_ptr<Tile>;
using ItemPtr = stdext::shared_object_ptr<Item>;
using ContainerPtr = stdext::shared_object_ptr<Container>;
using CreaturePtr = stdext::shared_object_ptr<Creature>;
using PlayerPtr = stdext::shared_object_ptr<Player>;
using LocalPlayerPtr = stdext::shared_object_ptr<LocalPlayer>;
using MonsterPtr = stdext::shared_object_ptr<Monster>;
using NpcPtr = stdext::shared_object_ptr<Npc>;
using EffectPtr = stdext::shared_object_ptr<Effect>;
using MissilePtr = stdext::shared_object_ptr<Missile>;
using AnimatedTextPtr = stdext::shared_object_ptr<AnimatedText>;
using StaticTextPtr = stdext::shared_object_ptr<StaticText>;
