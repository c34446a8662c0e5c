#!/usr/bin/env bash
# Installs what is missing, builds korin and starts the client on the bundled work directory: with its window
# when a display exists, otherwise headless.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# Configured once: later builds re-run CMake by themselves when a CMakeLists.txt changes.
[[ -f build/default/build.ninja ]] || cmake --preset default >/dev/null
cmake --build --preset default --target korin
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    export KORIN_HEADLESS=1
fi
exec build/default/src/korin --work-dir="$PWD/workdir" "$@"
