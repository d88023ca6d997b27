#!/usr/bin/env bash
# Installs what is missing, builds the program, lays out a program folder
# (build/app) from sample/, starts the order-server simulator for it on 127.0.0.1
# and starts Carvelo.exe under Wine. Without a display it runs under Xvfb: once
# the main window is up it saves a screenshot of what the program shows after
# start-up, prints its path and ends the program.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CARVELO_BUILD_DIR:-$top/build}
"$top/tools/install-deps.sh"
# Only what the run needs, not the tests (tools/test.sh builds those): the program,
# the DLLs that go beside it and, for the screenshot without a display, the probe
# with which tests/e2e/carvelo_app.py sees the program's windows.
targets=(Carvelo tapi32 rasapi32_standin)
[ -n "${DISPLAY:-}" ] || targets+=(carvelo_probe)
"$top/tools/build.sh" "${targets[@]}"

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
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    "$top/tools/wine-session.sh" stop >/dev/null
}
trap cleanup EXIT
. "$top/tools/wine-env.sh"

# The order-server simulator takes this run's orders on 127.0.0.1 at the
# program's default port; it records them in build/run-orders.json.
port=7410
python3 "$top/tools/order_server.py" --port "$port" --record "$build/run-orders.json" >"$build/run-server.log" 2>&1 &
sim_pid=$!
sleep 0.5
kill -0 "$sim_pid" 2>/dev/null || echo "The order-server simulator did not start (port $port in use?): see $build/run-server.log"
# A prefix without settings gets settings that point at it, with an example account.
key='SOFTWARE\Quelp Pharmaceutical Suppliers\Carvelo'
if ! wine reg query "HKLM\\$key" >/dev/null 2>&1 && ! wine reg query "HKCU\\$key" >/dev/null 2>&1; then
    for value in Host=127.0.0.1 Port=$port UserName=10001 CnxType=0; do
        wine reg add "HKLM\\$key" /v "${value%%=*}" /d "${value#*=}" /f >/dev/null 2>&1
    done
fi

if [ -s "$CARVELO_SESSION_DIR/display" ]; then
    # Our own Xvfb: let the program start, take the picture, then end it.
    (cd "$app" && exec wine Carvelo.exe >"$build/run.log" 2>&1) &
    app_pid=$!
    shot=$build/screenshot.png
    python3 "$top/tests/e2e/carvelo_app.py" screenshot "$shot" >/dev/null
    echo "Screenshot: $shot"
    python3 "$top/tests/e2e/carvelo_app.py" end
    wait "$app_pid"
else
    cd "$app" && wine Carvelo.exe
fi
