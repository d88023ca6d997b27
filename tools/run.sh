#!/usr/bin/env bash
# Installs what is missing, builds, lays out a program folder (build/app) from
# sample/ and starts Carvelo.exe under Wine. Without a display it runs under
# Xvfb: once the main window is up it saves a screenshot of what the program
# shows after start-up, prints its path and ends the program.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CARVELO_BUILD_DIR:-$top/build}
"$top/tools/install-deps.sh"
"$top/tools/build.sh"

# The sample folder over the last run's folder: the order, history and logs stay.
app=$build/app
mkdir -p "$app"
cp -r "$top/sample/." "$app/"
# A product file written now is a recent one: no update reminder at start-up.
touch "$app/Database.dat"
cp "$build/Carvelo/Carvelo.exe" "$app/"
for dll in "$build"/Platform/*/*.dll; do
    [ -e "$dll" ] && cp "$dll" "$app/"
done

export WINEPREFIX=${WINEPREFIX:-$build/wineprefix-run}
export CARVELO_SESSION_DIR=$build/run-session
export CARVELO_BINARY_DIR=$build
"$top/tools/wine-session.sh" start >/dev/null
trap '"$top/tools/wine-session.sh" stop >/dev/null' EXIT
. "$top/tools/wine-env.sh"

if [ -s "$CARVELO_SESSION_DIR/display" ]; then
    # Our own Xvfb: let the program start, take the picture, then end it.
    (cd "$app" && exec wine Carvelo.exe >"$build/run.log" 2>&1) &
    shot=$build/screenshot.png
    python3 "$top/tests/e2e/carvelo_app.py" screenshot "$shot" >/dev/null
    echo "Screenshot: $shot"
    python3 "$top/tests/e2e/carvelo_app.py" end
    wait
else
    cd "$app" && wine Carvelo.exe
fi
