#!/usr/bin/env python3
"""Writes the recording_chunks target's seeds: whole downloads in one and in several chunks, a titled one,
the failures (out of order, past the announced total, superseded, cancelled), a chunk on a stream session,
and deletions of names inside and outside the folder. Each seed is a list of records as the target reads them:
a kind byte, a little-endian u16 length and the record's bytes.

Usage: recordingchunkscorpus.py FOLDER
"""

import os
import struct
import sys

MAIN, SESSION, TITLE, DELETE, CLOCK = range(5)


def record(kind, payload):
    return struct.pack("<BH", kind, len(payload)) + payload


def chunk(recording_id, offset, total, data, kind=MAIN):
    # The target puts the opcode in front.
    return record(kind, struct.pack("<IIIH", recording_id, offset, total, len(data)) + data)


def data(size, seed=0):
    return bytes((i * 131 + seed) % 256 for i in range(size))


def title(recording_id, text):
    return record(TITLE, struct.pack("<I", recording_id) + text)


def clock(steps):
    return record(CLOCK, bytes([steps]))


SEEDS = {
    "whole": chunk(7, 0, 40, data(40)),
    "two_chunks": chunk(7, 0, 60, data(30)) + clock(20) + chunk(7, 30, 60, data(30, 1)),
    "titled": title(12, b"Best run: 2/3 (final)") + chunk(12, 0, 20, data(20)) + clock(1),
    "title_with_dots": title(9, b"../../7") + chunk(9, 0, 8, data(8)),
    "out_of_order": chunk(7, 0, 60, data(20)) + chunk(7, 40, 60, data(20)),
    "past_total": chunk(7, 0, 30, data(20)) + chunk(7, 20, 30, data(20)),
    "superseded": chunk(7, 0, 60, data(20)) + chunk(9, 0, 20, data(20)),
    "cancelled": chunk(7, 0, 60, data(20)) + chunk(7, 20, 0, b""),
    "stray": chunk(7, 0, 40, data(20)) + chunk(9, 20, 40, data(20)) + chunk(7, 20, 40, data(20)),
    "session": chunk(7, 0, 40, data(20)) + chunk(7, 20, 40, data(20), SESSION) + chunk(7, 20, 40, data(20)),
    "empty_chunk": chunk(7, 0, 10, b"") + clock(15) + chunk(7, 0, 10, data(10)),
    "delete": chunk(7, 0, 4, data(4)) + record(DELETE, b"7.wyr") + record(DELETE, b"../7.wyr")
    + record(DELETE, b"../../7.wyr") + record(DELETE, b"7.wyr\0.wyr") + record(DELETE, b"..\\outside.wyr"),
    "unfinished": title(5, b"left") + chunk(5, 0, 100, data(50)),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, seed in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
