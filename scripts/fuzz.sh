#!/usr/bin/env bash
# Builds the fuzz targets under clang + libFuzzer + ASan and fuzzes one of them.
# Usage: scripts/fuzz.sh <target> [seconds]   e.g. scripts/fuzz.sh krml 600
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh <target> [seconds]}
seconds=${2:-60}

scripts/install-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "fuzz_$target"
work=$(mktemp -d)
cp -r "fuzz/corpus/$target/." "$work/"
# Standard output is closed: the session targets (game_message, game_message_session, game_session, recording)
# write the program's log there, line by line, which would flood the terminal and slow the run. libFuzzer and
# the sanitizers report on standard error.
build/fuzz/fuzz/"fuzz_$target" -max_total_time="$seconds" -close_fd_mask=1 -print_final_stats=1 "$work"
