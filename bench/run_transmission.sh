#!/usr/bin/env bash
# Benchmark of a whole order exchange: starts the order-server simulator on
# 127.0.0.1 and has the transmission dialog place an order of 200 lines with it
# several times under Wine, timing each from the connect to the orderly close.
# A relay between the two (bench/timing_relay.py) splits each exchange into the
# client's own time and the wait for the server: whoever must send next holds the
# time until they do. Prints the split of each run, the medians and their ratio.
# Fails when the median exchange takes 1 s or more, or when the client's own time
# is more than twice the wait for the server. Builds first when
# bench_transmission.exe is missing.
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
# The transmission dialog loads its skin section; without the file the program ends.
cp -r "$top/sample/Skin" "$work/"

"$top/tools/wine-session.sh" start >/dev/null
sim_pid=
relay_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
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
python3 "$top/bench/timing_relay.py" --upstream "$(cat "$work/port")" --port-file "$work/relay-port" \
    --sessions "$repeat" --output "$work/split.jsonl" &
relay_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/relay-port" ] && break
    sleep 0.1
done
port=$(cat "$work/relay-port")

out=$(cd "$work" && "$top/tools/wine-run.sh" "$exe" --port "$port" --lines "$lines" --repeat "$repeat" | tr -d '\r')
echo "$out"
median=$(sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p' <<<"$out")
wait "$relay_pid" || true
relay_pid=
python3 - "$work/split.jsonl" "$median" <<'PY'
import json, statistics, sys
runs = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
for i, r in enumerate(runs, 1):
    print("run %d: the client's own time %.1f ms, waiting for the server %.1f ms" % (i, r["client_ms"], r["server_ms"]))
median = float(sys.argv[2]) if sys.argv[2] else float("inf")
client = statistics.median(r["client_ms"] for r in runs) if runs else float("inf")
server = statistics.median(r["server_ms"] for r in runs) if runs else 0.0
ratio = client / server if server > 0 else float("inf")
print("median connect to orderly close: %.1f ms (limit 1000)" % median)
print("the client's own time: %.1f ms; its floor, the wait for the server: %.1f ms; ratio %.2f (goal 2)"
      % (client, server, ratio))
fail = False
if median >= 1000:
    print("FAIL: the exchange is too slow")
    fail = True
if ratio > 2:
    print("FAIL: the client's own time is more than twice the wait for the server")
    fail = True
if fail:
    sys.exit(1)
print("OK")
PY
