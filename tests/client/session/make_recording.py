#!/usr/bin/env python3
"""Writes recordings (.wyr) for the replay tests, the reader's fuzz corpus and the seek benchmark.

A recording is gzip-compressed (or stored plain when asked): "WYRC", version u16, header length u16, the
header, then records of kind u8, time u32 (ms), length u32 and the packet body. All integers little-endian.

Usage:
  make_recording.py CASE OUT         one case of CASES into the file OUT
  make_recording.py --all FOLDER     every case into FOLDER/CASE.wyr
  make_recording.py --long MINUTES OUT   a long walk around a small world, one packet every 100 ms
  make_recording.py --sized BYTES OUT    a first packet, records of other kinds filling up and an end at 4000 ms,
                                         BYTES of records in all
  make_recording.py --zeros BYTES OUT    a first packet, then zero bytes (empty records at 0 ms), BYTES in all
  make_recording.py --corpus FOLDER  every case stored plain (the reader's fuzz seeds), and one compressed

The module is also imported by the scripted game server, which records what it sends with Writer.
"""

import gzip
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "protocol"))

from scriptedserver import ground_field  # noqa: E402
from worldmodel import Creature, Item, World, position, u8, u16, u32  # noqa: E402

PACKET = 1
END = 2
MAX_PAYLOAD = 0x4FFFF4


def header(name="Caster", title="A day out", start_ms=1700000000123, protocol=850, aware_x=0, aware_y=0,
           flags=2, trim=0, block_version=1, replay_flags=3, words=(7, 9), extra=b"", cut=None):
    """The header bytes; cut keeps only that many of them (a header ending early)."""
    name_bytes = name.encode() if isinstance(name, str) else name
    title_bytes = title.encode() if isinstance(title, str) else title
    data = struct.pack("<II", *words)
    data += struct.pack("<H", len(name_bytes)) + name_bytes
    data += struct.pack("<H", len(title_bytes)) + title_bytes
    data += struct.pack("<QHBBI", start_ms, protocol, aware_x, aware_y, flags)
    data += struct.pack("<IHI", trim, block_version, replay_flags)
    data += extra
    return data if cut is None else data[:cut]


def preamble(head, magic=b"WYRC", version=1, length=None):
    return magic + struct.pack("<HH", version, len(head) if length is None else length) + head


def record(kind, time, payload=b"", length=None):
    return struct.pack("<BII", kind, time, len(payload) if length is None else length) + payload


def save(path, data, compress=True):
    if compress:
        with gzip.open(path, "wb", compresslevel=6) as f:
            f.write(data)
    else:
        with open(path, "wb") as f:
            f.write(data)


class Writer:
    """Records packets as they are sent: time is taken from the caller's clock in ms."""

    def __init__(self, path, **fields):
        self.path = path
        self.data = bytearray(preamble(header(**fields)))

    def packet(self, time, body):
        self.data += record(PACKET, time, body)

    def end(self, time):
        self.data += record(END, time)

    def close(self, compress=True):
        save(self.path, bytes(self.data), compress)


def light(intensity, colour=0xAB):
    return bytes([0x82, intensity, colour])


def small_world():
    w = World((100, 100, 7))
    ground_field(w)
    w.place((95, 96, 7), Item(119, 12), 1)
    rat = Creature(0x40000001, "Rat", outfit=(3, 0, 0, 0, 0), speed=110)
    w.creatures[rat.id] = rat
    w.place((101, 100, 7), rat, -1)
    return w, rat


def world_packets():
    """(time, body) of a short session: a description, then a change every second; the world light carries
    the step number so a test can tell which packets were applied."""
    w, rat = small_world()
    steps = [w.full_description() + light(1)]
    steps.append(w.move(0, -1) + light(2))
    steps.append(w.move(1, 0) + light(3))
    steps.append(w.add_thing((100, 100, 7), Item(119, 4)) + light(4))
    steps.append(w.creature_move(rat, (102, 100, 7)) + light(5))
    steps.append(w.health(rat, 40) + light(6))
    steps.append(w.move(0, 1) + light(7))
    steps.append(w.move(-1, 0) + light(8))
    return [(1000 * i, body) for i, body in enumerate(steps)]


def long_packets(minutes):
    """A description, then one change every 100 ms for the given minutes: the rat walks a square and back,
    the player walks a ring, and lights and health change between."""
    w, rat = small_world()
    packets = [(0, w.full_description())]
    ring = [(0, -1), (1, 0), (0, 1), (-1, 0)]
    total = minutes * 60 * 10
    here = (101, 100, 7)
    for i in range(1, total):
        kind = i % 5
        if kind == 0:
            body = w.move(*ring[(i // 5) % 4])
        elif kind == 1:
            there = (here[0] + (1 if here[0] == 101 else -1), here[1], 7)
            if w.aware(there) and w.tiles.get(there):
                body = w.creature_move(rat, there)
                here = there
            else:
                body = light(i % 250)
        elif kind == 2:
            body = w.health(rat, 20 + i % 80)
        else:
            body = light(i % 250)
        packets.append((100 * i, body))
    return packets


def packets_file(packets, end=True, **fields):
    data = preamble(header(**fields))
    for time, body in packets:
        data += record(PACKET, time, body)
    if end:
        data += record(END, packets[-1][0] + 500 if packets else 0)
    return data


def sized_records(total):
    """A packet at 0 ms, records of kind 0 at 1000 ms filled with zeros, an end at 4000 ms: total bytes."""
    first = record(PACKET, 0, light(1))
    last = record(END, 4000)
    left = total - len(first) - len(last)
    filler = bytearray()
    while left > 0:
        payload = min(MAX_PAYLOAD, left - 9)
        if 0 < left - 9 - payload < 9:
            payload -= 9
        filler += record(0, 1000, bytes(payload))
        left -= 9 + payload
    assert left == 0
    return first + bytes(filler) + last


def zero_records(total):
    first = record(PACKET, 0, light(1))
    return first + bytes(total - len(first))


def cases():
    """name -> (bytes, compress)."""
    good = header()
    full = packets_file(world_packets())
    c = {
        "world": (full, True),
        "world_plain": (full, False),
        "world_no_end": (packets_file(world_packets(), end=False), True),
        "world_trim": (packets_file(world_packets(), trim=2500), True),
        "world_trim_beyond": (packets_file(world_packets(), trim=20000), True),
        "world_aware": (packets_file(world_packets(), aware_x=10, aware_y=7, flags=3), True),
        "short_preamble": (b"WYRC\x01\x00\x20", True),
        "bad_magic": (preamble(good, magic=b"WYRD"), True),
        "version_2": (preamble(good, version=2), True),
        "truncated_header": (preamble(good, length=len(good) + 40), True),
        "header_without_start": (preamble(header(name="", title="", cut=12)), True),
        "header_without_flags": (preamble(header(cut=len(header()) - 14)), True),
        "old_format": (preamble(header(flags=1)), True),
        "short_block": (preamble(header(cut=len(header()) - 1)), True),
        "block_version_2": (preamble(header(block_version=2)), True),
        "replay_flags_4": (preamble(header(replay_flags=4)), True),
        "no_records": (preamble(good), True),
        "impossible_record": (preamble(good) + record(PACKET, 0, length=MAX_PAYLOAD + 1), True),
        "cut_record": (preamble(good) + record(PACKET, 0, light(1)) + record(PACKET, 700, light(2))[:11], True),
        "odd_kind": (preamble(good) + record(PACKET, 0, world_packets()[0][1]) + record(3, 400, b"xyz")
                     + record(PACKET, 800, light(9)) + record(END, 900), True),
        "bad_packet": (preamble(good) + record(PACKET, 0, world_packets()[0][1]) + record(PACKET, 300, b"\x01")
                       + record(PACKET, 600, light(9)) + record(END, 900), True),
        # Times beyond what a signed 32-bit millisecond count holds.
        "late_records": (preamble(good) + record(PACKET, 0, light(1)) + record(PACKET, 0xF0000000, light(2))
                         + record(END, 0xFFFFFFFF), True),
        # The recorded player dies: the session protocol tells Lua while the packet is parsed.
        "death_inside": (preamble(good) + record(PACKET, 0, world_packets()[0][1])
                         + record(PACKET, 300, b"\x28" + light(5)) + record(PACKET, 600, light(9))
                         + record(END, 900), True),
        # The recorded player dies in every packet, so that a Lua handler runs inside each of them.
        "deaths": (preamble(good) + record(PACKET, 0, world_packets()[0][1] + b"\x28")
                   + b"".join(record(PACKET, 100 * i, light(i + 1) + b"\x28") for i in range(1, 4))
                   + record(END, 400), True),
        # A stream announcement inside a recording must never open anything.
        "stream_inside": (preamble(good) + record(PACKET, 0, world_packets()[0][1])
                          + record(PACKET, 200, b"\xd6" + struct.pack("<H", 6) + b"Caster" + struct.pack("<H", 5)
                                   + b"token") + record(PACKET, 400, light(4)) + record(END, 500), True),
    }
    return c


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--all":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, (data, compress) in cases().items():
            save(os.path.join(sys.argv[2], name + ".wyr"), data, compress)
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "--corpus":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, (data, _) in cases().items():
            save(os.path.join(sys.argv[2], name), data, False)
        save(os.path.join(sys.argv[2], "world_compressed"), cases()["world"][0], True)
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "--long":
        save(sys.argv[3], packets_file(long_packets(int(sys.argv[2]))))
        return 0
    if len(sys.argv) == 4 and sys.argv[1] in ("--sized", "--zeros"):
        records = (sized_records if sys.argv[1] == "--sized" else zero_records)(int(sys.argv[2]))
        save(sys.argv[3], preamble(header()) + records)
        return 0
    if len(sys.argv) == 3:
        data, compress = cases()[sys.argv[1]]
        save(sys.argv[2], data, compress)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
