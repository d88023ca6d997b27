#!/usr/bin/env bash
# tools/build.sh [TARGET...]
# Configures and builds into build/ (or $CARVELO_BUILD_DIR): the targets given, or
# everything (the program, the tests, the benchmarks) when none is given.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CARVELO_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
[ $# -eq 0 ] || set -- --target "$@"
cmake --build "$build" -j "$(nproc)" "$@"
