#!/usr/bin/env python3
"""Fails when a file of the game layer includes a header of a layer above its own, or the engine includes the game.

The table below is the one place that says which layer stands on which: each layer may include its own headers and
those of the layers listed before it."""
import pathlib
import re
import sys

# (layer, path prefixes under src/ or tests/). The first prefix that matches a path decides its layer.
LAYERS = [
    ("types", ["client/const.h", "client/world/position.h", "client/tempdir.h"]),
    ("effects", ["client/effects/"]),
    ("appearance", ["client/appearance/"]),
    ("world", ["client/world/"]),
    ("session", ["client/protocol/", "client/session/"]),
    ("view", ["client/mapview/", "client/effectsruntime/"]),
    ("client", ["client/"]),
]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](client/[^>"]+|framework/[^>"]+)[>"]')


def layer_of(path):
    for rank, (name, prefixes) in enumerate(LAYERS):
        if any(path == prefix or path.startswith(prefix) for prefix in prefixes if prefix.endswith("/")) or path in prefixes:
            return rank, name
    return None


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    faults = []
    for base in ("src", "tests"):
        for file in sorted((root / base).rglob("*")):
            if file.suffix not in (".h", ".cpp"):
                continue
            relative = file.relative_to(root / base).as_posix()
            own = layer_of(relative)
            for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                if relative.startswith("framework/") and header.startswith("client/"):
                    faults.append(f"{base}/{relative}:{number}: the engine includes the game: {header}")
                    continue
                target = layer_of(header)
                if own and target and target[0] > own[0]:
                    faults.append(f"{base}/{relative}:{number}: layer '{own[1]}' includes '{header}' of the higher layer '{target[1]}'")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) reach a higher layer; the layers are listed in {pathlib.Path(__file__).name}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
