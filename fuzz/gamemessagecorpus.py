#!/usr/bin/env python3
"""Writes the game_message target's seeds for the world messages: map descriptions with skip runs across
floors, moves, floor changes, tile updates, creature records of every kind, property updates, effects, and a
known-creature record of an id the client does not know. Each seed is a feature byte (bits 0..3: 13, 31, 35,
36) and one frame body, as the target reads it.

Usage: gamemessagecorpus.py FOLDER
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "client", "protocol"))

from worldmodel import Creature, Item, World, position, u8, u16, u32  # noqa: E402
import gamemessages  # noqa: E402

FEATURE_13 = 1
FEATURE_35 = 4


def small_world(features=()):
    w = World((100, 100, 7))
    w.top, w.right, w.bottom, w.left = 1, 1, 1, 1
    w.features = set(features)
    for pos in [(99, 99, 7), (100, 100, 7), (100, 100, 6)]:
        w.tiles[pos] = []
        w.place(pos, Item(100), 0)
    w.place((100, 100, 7), Item(119, 12), 1)
    rat = Creature(0x40000001, "Rat", outfit=(1, 2, 3, 4, 5))
    w.creatures[rat.id] = rat
    w.place((100, 100, 7), rat, -1)
    return w, rat


def seeds():
    # The description's aware range is the map's default in the target, 8/9 by 6/7: a small world's description
    # reads as far as its bytes go and ends early; the moves and updates read whole.
    for features, flag in (((), 0), ((13,), FEATURE_13)):
        w, rat = small_world(features)
        yield "world_description_f%d" % flag, flag, w.full_description()
        yield "world_moves_f%d" % flag, flag, w.move(0, -1) + w.move(1, 0) + w.move(0, 1) + w.move(-1, 0)
        yield "world_floor_changes_f%d" % flag, flag, w.floor_change_down() + w.floor_change_up()
        yield "world_tile_update_f%d" % flag, flag, w.update_tile((100, 101, 7), [Item(100), Item(102), Item(104)])
    w, rat = small_world()
    trader = Creature(0x90000001, "Trader")
    player = Creature(0x10000007, "Ann")
    yield "world_creature_records", 0, w.add_thing((99, 99, 7), trader) + w.add_thing((99, 99, 7), player) + \
        w.known_in_tile_update(rat, (100, 100, 7)) + w.creature_turn(rat, 1)
    yield "world_add_transform_remove", 0, w.add_thing((99, 99, 7), Item(103), 1) + \
        w.transform(w.tiles[(99, 99, 7)][1], Item(119, 3)) + w.remove(w.tiles[(99, 99, 7)][1]) + \
        w.creature_move(rat, (99, 99, 7)) + w.creature_move(rat, (100, 100, 7), by_position=False)
    yield "world_properties", 0, w.health(rat, 5) + w.outfit(rat, (2, 1, 1, 1, 1)) + w.speed(rat, 90) + \
        w.skull(rat, 1) + w.shield(rat, 1) + w.emblem(rat, 1) + w.color(rat, 3) + w.scale(rat, 120) + \
        w.light(rat, 3, 4) + b"\x86" + u32(rat.id) + u8(5) + b"\x87" + u8(2) + u32(rat.id) + u32(9) + \
        b"\xd8" + u32(rat.id) + u16(6) + b"ff0000" + u16(0) + \
        b"\xd9" + u32(rat.id) + u16(4) + b"glow" + u8(1) + u16(100) * 5 + u8(2) + bytes(6) + \
        b"\x36" + u8(0) + u8(0) + u16(1) + b"\x37" + position((100, 100, 7)) + u8(0) + u16(2) + \
        b"\x38" + u8(3) + u16(4) + b"\xe6" + u32(rat.id) + \
        b"\x48" + u32(1) + u8(1) + u8(1) + u8(2) + u8(3) + u16(4) + u32(5) + u32(6) + u16(4) + b"boss"
    yield "world_effects", 0, w.magic_effect((100, 100, 7), 3) + w.missile((100, 100, 7), (101, 100, 7), 2) + \
        w.animated_text((100, 100, 7), 5, "hit") + w.special_effect((100, 100, 7), 104, 1086, 900) + \
        b"\x45" + position((100, 100, 7)) + u8(4) + u8(2) + \
        b"\x46" + position((100, 100, 7)) + position((99, 99, 7)) + u16(1) + u8(3) + \
        b"\x41" + u16(104) + u16(170) + b"\x42" + u32(rat.id) + u16(10) + u32(300) + \
        b"\x44" + u32(rat.id) + u8(1) + u16(2)
    yield "world_aware_range", 0, b"\x33" + u8(17) + u8(13) + b"\x33" + u8(0) + u8(5)
    out_of_step = b"\x82\x01\x02\x6a" + position((100, 100, 7)) + u8(255) + u16(98) + u32(0x40000055) + \
        rat.body() + b"\x82\x03\x04"
    yield "world_out_of_step_known_creature", 0, out_of_step
    # Chat, player state, containers and trades, companions, markets and extended opcodes, as the session
    # test plays them, and a market list that claims more records than its message holds.
    collector = gamemessages.Collector()
    gamemessages.all_steps(collector)
    for index, body in enumerate(collector.bodies):
        yield "messages_%02x_%03d" % (body[0], index), FEATURE_35, body
    yield "messages_market_huge_count", FEATURE_35, b"\xe1\x01" + u32(0x7FFFFFFF) + bytes(14)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, flags, body in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(struct.pack("<B", flags) + body)


if __name__ == "__main__":
    main()
