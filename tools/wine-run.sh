#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's environment.
# Used as CMake's cross-compiling emulator: wine-run.sh program.exe args...
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-env.sh"
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-run.sh: WINEPREFIX is not set" >&2
    exit 2
fi
exec wine "$@"
