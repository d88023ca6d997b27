#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CARVELO_BUILD_DIR:-$top/build}
"$top/tools/install-deps.sh"
"$top/tools/build.sh"
cd "$build"
# The tests mostly wait (on the program's timers, the simulators, Wine): even on two
# cores, four run at a time.
jobs=$(nproc)
[ "$jobs" -ge 4 ] || jobs=4
ctest --output-on-failure -j "$jobs" "$@"
