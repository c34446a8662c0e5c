#!/usr/bin/env bash
# Installs what is missing, builds korin and starts the client on the bundled work directory.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target korin
exec build/default/src/korin --work-dir="$PWD/workdir" "$@"
