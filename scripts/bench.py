#!/usr/bin/env python3
"""Runs the benchmarks three times each, pinned to one core, and prints one table: what is measured, beside which
anchor, the lowest and highest figure of the runs, the aim, and whether every run held it.

Usage: scripts/bench.py <bench folder> [program ...]   (scripts/bench.sh builds the programs first)
Each row reads one figure of a run: the CPU time of ours over the CPU time of its anchor (both in the same run),
a counter the benchmark reports (most report "x_anchor", their time over the anchor's), or a rate."""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

RUNS = int(os.environ.get("KORIN_BENCH_RUNS", "3"))
CORE = os.environ.get("KORIN_BENCH_CPU", "2")

# (program, what, anchor, figure, aim). A figure is ("ratio", ours, anchor benchmark) of CPU times, ("real ratio", ours,
# anchor benchmark) of wall times, ("counter", benchmark,
# counter) or ("rate", benchmark) in MB/s; an aim is ("<=", limit) or (">=", limit). Benchmark names match a
# run's name up to its first "/min_time", "/real_time" or "/iterations" part.
AIMS = [
    ("bench_world", "tile stack add/remove", "plain vector", ("ratio", "BM_TileStack", "BM_VectorAnchor"), ("<=", 2.0)),
    ("bench_tiledraw", "tile draw passes", "plain loop over the stacks",
     ("ratio", "BM_TilePasses", "BM_DrawLoopAnchor"), ("<=", 1.5)),
    ("bench_creature_draw", "creature draw", "hand-written queue appends",
     ("ratio", "BM_CreatureDraw", "BM_HandWrittenAnchor"), ("<=", 2.0)),
    ("bench_lua_binding", "native -> Lua callback", "hand-written registry call",
     ("ratio", "BM_CallbackFromNative", "BM_CallbackHandWritten"), ("<=", 3.0)),
    ("bench_lua_binding", "Lua -> native member call", "hand-written lua_CFunction",
     ("ratio", "BM_MethodCallThroughBinder", "BM_MethodCallHandWritten"), ("<=", 1.2)),
    ("bench_replay_seek", "replay seek to the end (CPU)", "packets fed to the parser",
     ("counter", "BM_ReplaySeekToEnd", "x_anchor_cpu"), ("<=", 1.2)),
    ("bench_corruption_load", "corruption session, cold", "GLSL compiled through GL",
     ("counter", "BM_SessionToReadyCold", "x_anchor"), ("<=", 2.0)),
    ("bench_corruption_load", "corruption session, warm", "GLSL compiled through GL",
     ("counter", "BM_SessionToReadyWarm", "x_anchor"), ("<=", 1.2)),
    ("bench_mapview_frame", "map-view frame", "hand-written walk of the tiles",
     ("counter", "BM_MapViewFrame", "x_anchor"), ("<=", 1.25)),
    ("bench_mapfile", "map load, MB/s", "-", ("rate", "BM_LoadKrbm"), (">=", 100.0)),
    ("bench_mapfile", "map load, heap B per plain tile", "-", ("counter", "BM_LoadKrbm", "heapBytesPerTile"),
     ("<=", 150.0)),
    ("bench_mapfile", "map load with the minimap, MB/s", "-", ("rate", "BM_LoadKrbmWithMinimap"), (">=", 100.0)),
    ("bench_mapfile", "map load with the minimap, heap B per plain tile", "-",
     ("counter", "BM_LoadKrbmWithMinimap", "heapBytesPerTile"), ("<=", 150.0)),
    ("bench_mapfile", "map save (wall time: both wait for the disk)", "write, fsync and rename",
     ("real ratio", "BM_SaveKrbm", "BM_WriteKrbmBytesHandWritten"), ("<=", 5.0)),
    ("bench_pathfinding", "path finding", "plain A*", ("ratio", "BM_FindPath", "BM_PlainAStarAnchor"), ("<=", 1.5)),
    ("bench_game_message", "protocol dispatch", "hand-written switch", ("counter", "BM_Dispatcher/0", "x_anchor"),
     ("<=", 3.0)),
    ("bench_client_send", "client messages through send (CPU)", "hand-written encoder",
     ("counter", "BM_BuildersThroughSend", "x_anchor_cpu"), ("<=", 1.5)),
    ("bench_chat_lines", "chat lines to Lua", "hand-written lua_pcall", ("counter", "BM_ProtocolTalk", "x_anchor"),
     ("<=", 2.0)),
    ("bench_world_session", "full map description into the map", "hand-written decoder",
     ("counter", "BM_WorldSession/0", "x_anchor"), ("<=", 1.3)),
    ("bench_world_session", "recorded session into the map", "hand-written decoder",
     ("counter", "BM_WorldSession/1", "x_anchor"), ("<=", 1.3)),
    ("bench_map_description", "map description, 16,000 texts", "the same with items",
     ("counter", "BM_DescriptionWithTexts/16000", "x_anchor"), ("<=", 1.5)),
    ("bench_minimap_draw", "minimap widget frame", "hand-written quads",
     ("counter", "BM_MinimapWidget", "x_anchor"), ("<=", 1.2)),
    ("bench_recolor_bake", "palette bake", "plain bake", ("counter", "BM_PaletteBake", "ratioToPlain"), ("<=", 1.5)),
    ("bench_recolor_bake", "full ramp bake", "plain bake", ("counter", "BM_FullRampBake", "ratioToPlain"),
     ("<=", 1.5)),
    ("bench_recolor_bake", "partial ramp bake", "plain bake", ("counter", "BM_PartialRampBake", "ratioToPlain"),
     ("<=", 2.0)),
    ("bench_material_bake", "material bake, class 4 level 9", "plain bake",
     ("counter", "BM_MaterialBake/4/9", "ratioToPlain"), ("<=", 2.0)),
    ("bench_startup_first_frame", "start to the first map frame", "start to the demo screen",
     ("counter", "BM_StartToFirstFrame", "x_anchor"), ("<=", 1.5)),
    ("bench_png_decode", "PNG decode, real files", "stb_image",
     ("ratio", "BM_DecodeOurs/3", "BM_DecodeStbImage/3"), ("<=", 1.0)),
    ("bench_painter", "painter, 5000 quads", "hand-written GL loop",
     ("ratio", "BM_PainterTexturedQuads/5000", "BM_HandWrittenTexturedQuads/5000"), ("<=", 1.5)),
    ("bench_protocol_recv", "XTEA decrypt, MB/s", "-", ("rate", "BM_XteaDecrypt/0"), (">=", 150.0)),
    ("bench_ui", "re-layout of 2000 widgets, µs", "-", ("counter", "BM_LayoutPass", "us_per_pass"), ("<=", 2000.0)),
    ("bench_ui_draw", "screen of 500 widgets recorded, CPU ms", "-", ("counter", "BM_Recorded", "cpu_ms"),
     ("<=", 2.0)),
    ("bench_textedit", "keystroke at 10,000 characters, µs", "-",
     ("counter", "BM_TypeIntoTextEdit", "us_per_key"), ("<=", 50.0)),
]


def base_name(name):
    return re.split(r"/(?:min_time|min_warmup_time|real_time|iterations|manual_time)", name)[0]


def run(folder, program):
    """One run of a program: its benchmarks by name."""
    # The report goes to a file: some programs log to standard output.
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        subprocess.run(["taskset", "-c", CORE, str(folder / program), f"--benchmark_out={report.name}",
                        "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
        benchmarks = json.load(open(report.name))["benchmarks"]
    return {base_name(b["name"]): b for b in benchmarks if b.get("run_type") != "aggregate"}


def figure(runs, kind):
    if kind[0] in ("ratio", "real ratio"):
        ours, anchor = runs[kind[1]], runs[kind[2]]
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
        time = "cpu_time" if kind[0] == "ratio" else "real_time"
        return (ours[time] * scale[ours["time_unit"]]) / (anchor[time] * scale[anchor["time_unit"]])
    if kind[0] == "counter":
        return runs[kind[1]][kind[2]]
    return runs[kind[1]]["bytes_per_second"] / 1e6


def main():
    folder = pathlib.Path(sys.argv[1])
    chosen = set(sys.argv[2:])
    rows = [row for row in AIMS if not chosen or row[0] in chosen]
    results = {}
    for program in dict.fromkeys(row[0] for row in rows):
        if not (folder / program).exists():
            continue
        print(f"running {program} {RUNS} times on core {CORE}", file=sys.stderr, flush=True)
        try:
            results[program] = [run(folder, program) for _ in range(RUNS)]
        except subprocess.CalledProcessError as failure:
            print(f"{program} failed: exit status {failure.returncode}", file=sys.stderr)
    load = os.getloadavg()
    print(f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}; {RUNS} runs each on core {CORE}")
    print("| benchmark | what | anchor | lowest–highest | aim | held |")
    print("|---|---|---|---|---|---|")
    missed = 0
    for program, what, anchor, kind, (op, limit) in rows:
        try:
            values = [figure(runs, kind) for runs in results[program]]
        except KeyError:
            print(f"| `{program}` | {what} | {anchor} | not measured | {op} {limit:g} | - |")
            continue
        held = all(v <= limit if op == "<=" else v >= limit for v in values)
        missed += not held
        unit = "×" if kind[0] in ("ratio", "real ratio") or kind[0] == "counter" and kind[2].startswith(("x_", "ratio")) else ""
        print(f"| `{program}` | {what} | {anchor} | {min(values):.3g}–{max(values):.3g}{unit} | "
              f"{'≤' if op == '<=' else '≥'} {limit:g}{unit} | {'yes' if held else 'NO'} |")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
