#!/usr/bin/env bash
# Installs what is missing, builds, lays out a program folder (build/app) from
# sample/ and starts Carvelo.exe under Wine. Without a display it runs under
# Xvfb, saves a screenshot of what the program shows after start-up, prints
# its path and ends the program.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CARVELO_BUILD_DIR:-$top/build}
"$top/tools/install-deps.sh"
"$top/tools/build.sh"

app=$build/app
mkdir -p "$app"
if [ -d "$top/sample" ]; then
    cp -r "$top/sample/." "$app/"
fi
cp "$build/Carvelo/Carvelo.exe" "$app/"
for dll in "$build"/Platform/*/*.dll; do
    [ -e "$dll" ] && cp "$dll" "$app/"
done

export WINEPREFIX=${WINEPREFIX:-$build/wineprefix-run}
export CARVELO_SESSION_DIR=$build/run-session
"$top/tools/wine-session.sh" start >/dev/null
trap '"$top/tools/wine-session.sh" stop >/dev/null' EXIT
. "$top/tools/wine-env.sh"

if [ -s "$CARVELO_SESSION_DIR/display" ]; then
    # Our own Xvfb: let the program start, take the picture, then end it.
    (cd "$app" && wine Carvelo.exe >"$build/run.log" 2>&1 &)
    sleep "${CARVELO_SHOT_DELAY:-8}"
    shot=$build/screenshot.png
    import -display "$DISPLAY" -window root "$shot"
    echo "Screenshot: $shot"
else
    cd "$app" && wine Carvelo.exe
fi
