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
build/fuzz/fuzz/"fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 "$work"
