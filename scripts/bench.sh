#!/usr/bin/env bash
# Builds the benchmarks (release with debug information) and runs each three times pinned to one core, then prints
# the table of aims: what is measured, its anchor, the lowest and highest figure of the runs, the aim, held or not.
# Usage: scripts/bench.sh [bench_program ...]   (all by default; KORIN_BENCH_CPU picks the core, default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
[[ -f build/default/build.ninja ]] || cmake --preset default >/dev/null
programs=("$@")
if [[ ${#programs[@]} -eq 0 ]]; then
    mapfile -t programs < <(python3 -c 'import runpy; print("\n".join(dict.fromkeys(row[0] for row in runpy.run_path("scripts/bench.py", run_name="bench")["AIMS"])))')
fi
cmake --build --preset default --target "${programs[@]}"
# The GL benchmarks draw through SDL's offscreen driver on llvmpipe; start-up runs the real program, which needs a
# display: a virtual one when none is set.
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x720x24" python3 scripts/bench.py build/default/bench "${programs[@]}"
fi
exec python3 scripts/bench.py build/default/bench "${programs[@]}"
