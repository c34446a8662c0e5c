#!/usr/bin/env python3
"""Writes the bundled work directory's recording: a walk of about twenty seconds through a small village.

Usage: makerecording.py OUT.wyr

The world is the scripted game server's world model (tests/client/protocol/worldmodel.py) over the items of
the bundled appearance data (tools/makegameworld): grass, a cobbled path round a pond, trees, a house with
walls, a wooden floor and a roof on the floor above, flowers and torches, at dusk. The player "Wren" walks the
path once round, through the house and out again; a rat circles the pond, a wolf paces up and down, a trader stands by
the house, calls out wares now and then and throws fireballs at the rat; sparkles, bursts, texts and health changes
come and go. The
packets are written with the recording writer of the replay tests (make_recording.Writer), one tick every
250 ms, for protocol 850 with its usual features (two-byte outfit looks with addons, two-byte effect ids).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "client", "session"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "client", "protocol"))

import make_recording  # noqa: E402
import worldmodel  # noqa: E402
from worldmodel import Creature850, Item, World, u8, u16, u32  # noqa: E402

# The bundled appearance data's items (see makegameworld.cpp) and where they stack.
GRASS, PATH, WATER, WOOD, WALL, TREE, ROOF, FLOWERS, TORCH = range(100, 109)
worldmodel.ITEMS.update({
    GRASS: (worldmodel.GROUND, False), PATH: (worldmodel.GROUND, False), WATER: (worldmodel.GROUND, False),
    WOOD: (worldmodel.GROUND, False), ROOF: (worldmodel.GROUND, False), WALL: (worldmodel.BOTTOM, False),
    TREE: (worldmodel.BOTTOM, False), FLOWERS: (worldmodel.OTHER, False), TORCH: (worldmodel.OTHER, False),
})
# Outfits (creature appearances) and effects of the bundled appearance data.
LOOK_PLAYER, LOOK_RAT, LOOK_WOLF, LOOK_TRADER = 1, 2, 3, 4
SPARKLES, BURST, CLOUD = 1, 2, 3
FIREBALL = 1

DUSK_INTENSITY, DUSK_COLOUR = 150, 173

PLAYER_ID = 0x10000001
PLAYER_NAME = "Wren"
TICK_MS = 250
DIRECTIONS = {(0, -1): 0, (1, 0): 1, (0, 1): 2, (-1, 0): 3}


# The player's loop: along the path's edges, through the house on its east side.
LOOP_WEST, LOOP_EAST, LOOP_NORTH, LOOP_SOUTH = 95, 107, 95, 103
HOUSE = (105, 97, 109, 101)  # west, north, east, south walls
POND = (100, 98, 102, 100)


def on_loop(x, y):
    return (LOOP_WEST <= x <= LOOP_EAST and y in (LOOP_NORTH, LOOP_SOUTH)) or \
        (LOOP_NORTH <= y <= LOOP_SOUTH and x in (LOOP_WEST, LOOP_EAST))


def in_box(x, y, box):
    return box[0] <= x <= box[2] and box[1] <= y <= box[3]


def scattered(x, y):
    """A deterministic choice of about one square in six."""
    h = (x * 73856093) ^ (y * 19349663)
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return (h >> 16) % 6 == 0


def build_world():
    w = World((LOOP_WEST, LOOP_NORTH, 7))
    w.features.add(16)

    def put(pos, *ids):
        w.tiles[pos] = []
        for item_id in ids:
            w.place(pos, Item(item_id), len(w.tiles[pos]))

    for x in range(84, 121):
        for y in range(86, 115):
            if on_loop(x, y):
                put((x, y, 7), PATH)
            elif in_box(x, y, POND):
                put((x, y, 7), WATER)
            elif not in_box(x, y, (LOOP_WEST - 1, LOOP_NORTH - 1, LOOP_EAST + 3, LOOP_SOUTH + 1)) and scattered(x, y):
                put((x, y, 7), GRASS, TREE)
            else:
                put((x, y, 7), GRASS)
    west, north, east, south = HOUSE
    for x in range(west, east + 1):
        for y in range(north, south + 1):
            edge = x in (west, east) or y in (north, south)
            door = x == LOOP_EAST and y in (north, south)
            put((x, y, 7), *((WOOD, WALL) if edge and not door else (WOOD,)))
            # The roof: the floor above, drawn one square up and left of the floor below.
            put((x + 1, y + 1, 6), ROOF)
    for pos in ((97, 97), (97, 100), (98, 102), (104, 96), (96, 106), (110, 94)):
        put(pos + (7,), GRASS, FLOWERS)
    for pos in ((106, 96), (108, 104), (94, 94)):
        put(pos + (7,), GRASS, TORCH)
    return w


def loop_steps():
    """The player's positions round the loop, starting and ending at its north-west corner."""
    steps = []
    x, y = LOOP_WEST, LOOP_NORTH
    for dx, dy, length in ((1, 0, LOOP_EAST - LOOP_WEST), (0, 1, LOOP_SOUTH - LOOP_NORTH),
                           (-1, 0, LOOP_EAST - LOOP_WEST), (0, -1, LOOP_SOUTH - LOOP_NORTH)):
        for _ in range(length):
            x, y = x + dx, y + dy
            steps.append((dx, dy, (x, y, 7)))
    return steps


def ring(box):
    """The squares round a box's edge, clockwise from its north-west corner."""
    x0, y0, x1, y1 = box
    squares = [(x, y0) for x in range(x0, x1)] + [(x1, y) for y in range(y0, y1)]
    squares += [(x, y1) for x in range(x1, x0, -1)] + [(x0, y) for y in range(y1, y0, -1)]
    return [s + (7,) for s in squares]


def say(creature, pos, text):
    """A line the creature says on its square (mode byte 1 of protocol 850), with statement id and level."""
    return b"\xaa" + u32(0) + worldmodel.string(creature.name) + u16(0) + u8(1) + worldmodel.position(pos) + \
        worldmodel.string(text)


def packets():
    w = build_world()
    player = Creature850(PLAYER_ID, PLAYER_NAME, outfit=(LOOK_PLAYER, 0, 0, 0, 0), speed=320)
    rat = Creature850(0x40000001, "Rat", outfit=(LOOK_RAT, 0, 0, 0, 0), speed=220, health=100)
    wolf = Creature850(0x40000002, "Wolf", outfit=(LOOK_WOLF, 0, 0, 0, 0), speed=200, health=90)
    trader = Creature850(0x80000001, "Trader Mira", outfit=(LOOK_TRADER, 0, 0, 0, 0), direction=3)
    rat_ring = ring((99, 97, 103, 101))
    wolf_line = [(x, 102, 7) for x in range(99, 105)]
    wolf_line += wolf_line[-2:0:-1]
    placed = ((player, (LOOP_WEST, LOOP_NORTH, 7)), (rat, rat_ring[0]), (wolf, wolf_line[0]), (trader, (104, 99, 7)))
    for creature, pos in placed:
        w.creatures[creature.id] = creature
        w.place(pos, creature, -1)

    login = b"\x17" + u32(PLAYER_ID) + u16(50) + u8(0)
    # Dusk: a dim bluish world light (colour 173 of the colour cube: 204, 204, 255), so the torches' glow shows.
    out = [(0, login + w.full_description() + make_recording.light(DUSK_INTENSITY, DUSK_COLOUR))]

    # The player walks a step every other tick and stands still for a while inside the house.
    plan = []
    for dx, dy, pos in loop_steps():
        plan += [(dx, dy, pos), None]
        if pos == (LOOP_EAST, 99, 7):
            plan += [None] * 8
    rat_at, wolf_at = 0, 0
    for tick in range(1, len(plan) + 1):
        body = b""
        step = plan[tick - 1]
        if step:
            dx, dy, pos = step
            player.direction = DIRECTIONS[(dx, dy)]
            body += w.creature_move(player, pos) + w.move(dx, dy)
        if tick % 3 == 0:
            rat_at = (rat_at + 1) % len(rat_ring)
            body += w.creature_move(rat, rat_ring[rat_at])
        if tick % 4 == 0:
            wolf_at = (wolf_at + 1) % len(wolf_line)
            body += w.creature_move(wolf, wolf_line[wolf_at])
        if tick % 12 == 6:
            body += w.creature_turn(trader, 2 if trader.direction == 3 else 3)
        if tick in (4, 60):
            body += say(trader, w.where[trader.id], "Fresh bread, fresh fish!")
        if tick % 12 == 0:
            body += w.magic_effect((101, 99, 7), SPARKLES)
        if tick % 20 == 10:
            target = w.where[rat.id]
            body += w.missile((104, 99, 7), target, FIREBALL)
            body += w.magic_effect(target, BURST) + w.health(rat, max(10, rat.health - 30))
            body += w.animated_text(target, 180, "30")
        if tick % 20 == 0:
            body += w.health(rat, 100)
        # The player is left alone for the first seconds, which the screenshot test looks at.
        if tick in (32, 64):
            body += w.magic_effect(w.where[player.id], CLOUD) + w.health(player, 70)
        if tick in (44, 76):
            body += w.health(player, 100) + w.animated_text(w.where[player.id], 30, "+30")
        if body:
            out.append((tick * TICK_MS, body))
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    writer = make_recording.Writer(sys.argv[1], name=PLAYER_NAME, title="A walk round the village")
    last = 0
    for time, body in packets():
        writer.packet(time, body)
        last = time
    writer.end(last + TICK_MS)
    writer.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
