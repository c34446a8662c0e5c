#!/usr/bin/env bash
# Installs what is missing, builds korin and runs every test: first those that need no display, then those of
# the real window (label x11) on a virtual X display of their own.
# Usage: scripts/test.sh [default|asan|tsan]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)" -LE x11
# One at a time: one of them measures the frame rate.
xvfb-run -a -s "-screen 0 1280x720x24" ctest --preset "$preset" -L x11
