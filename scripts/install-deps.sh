#!/usr/bin/env bash
# Installs the Debian packages korin needs when any is missing; silent when all are present.
# Usage: scripts/install-deps.sh [extra package...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mapfile -t wanted < <(grep -v '^#' "$here/packages.txt" | tr ' ' '\n' | grep -v '^$')
wanted+=("$@")

# One query for all of them: a package it does not know prints nothing, so it counts as missing.
declare -A installed=()
while read -r pkg state; do
    [[ "$state" == "install ok installed" ]] && installed[$pkg]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
    [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
