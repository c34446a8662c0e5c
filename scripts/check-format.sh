#!/usr/bin/env bash
# Checks every C++ file of the tree against .clang-format; names those that differ and fails if any does.
# clang-format -i on a named file makes it conform.
set -euo pipefail
cd "$(dirname "$0")/.."

differing=$(find src tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run 2>&1 | sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' |
    sort -u)
if [[ -n "$differing" ]]; then
    echo "not formatted as .clang-format asks (clang-format -i makes them conform):" >&2
    sed 's/^/  /' <<<"$differing" >&2
    exit 1
fi
