#!/usr/bin/env bash
# Benchmark of a whole order exchange: starts the order-server simulator on
# 127.0.0.1 and has the transmission dialog place an order of 200 lines with it
# several times under Wine, timing each from the connect to the orderly close.
# The limit is 1 s. Builds first when bench_transmission.exe is missing.
#
#     bench/run_transmission.sh [--repeat N] [--lines N]
#
# Uses build/ (or $CARVELO_BUILD_DIR) and a Wine prefix of its own,
# build/wineprefix-bench (or $WINEPREFIX), with its own Xvfb when there is no
# display.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CARVELO_BUILD_DIR:-$top/build}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix-bench}
export CARVELO_SESSION_DIR=$build/bench-session
repeat=5
lines=200
while [ $# -gt 1 ]; do
    case $1 in
    --repeat) repeat=$2 ;;
    --lines) lines=$2 ;;
    esac
    shift 2
done

exe=$build/bench/bench_transmission.exe
[ -x "$exe" ] || "$top/tools/build.sh" >/dev/null
work=$build/bench/transmission
rm -rf "$work"
mkdir -p "$work"

"$top/tools/wine-session.sh" start >/dev/null
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    "$top/tools/wine-session.sh" stop >/dev/null
}
trap cleanup EXIT

python3 "$top/tools/order_server.py" --port 0 --port-file "$work/port" --sessions "$repeat" \
    --record "$work/record.json" >/dev/null &
sim_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
port=$(cat "$work/port")

out=$(cd "$work" && "$top/tools/wine-run.sh" "$exe" --port "$port" --lines "$lines" --repeat "$repeat" | tr -d '\r')
echo "$out"
median=$(sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' <<<"$out")
awk -v m="$median" 'BEGIN {
    printf "median connect to orderly close: %.1f ms (limit 1000)\n", m
    if (m == "" || m >= 1000) { print "FAIL: the exchange is too slow"; exit 1 }
    print "OK"
}'
