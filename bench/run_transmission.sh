#!/usr/bin/env bash
# Benchmark of a whole order exchange: starts the order-server simulator on
# 127.0.0.1 and has the transmission dialog place an order of 200 lines with it
# several times under Wine, timing each from the connect to the orderly close.
# A relay between the two (bench/timing_relay.py) splits each exchange into the
# client's own time and the wait for the server: whoever must send next holds the
# time until they do.
#
# The client's own time is held against a floor measured in the same run, after
# each exchange, by bench_transmission.exe --replay:
#   - the same turns through the program's own path, with nothing else: a replay
#     of the client's side of the exchange through the same relay, on the
#     program's socket class (its events posted to a window) with each of the
#     client's turns posted to that window before it goes, as the block protocol
#     hands its bytes to the dialog. Under Wine every turn costs the delivery of
#     the server's bytes, the message loop and the send, which the simulator (plain
#     Python on Linux) does not pay: the wait for the server is no floor for it;
#   - the durable writes the exchange makes while its line is open (the order's
#     record states, each through a temporary file and flushed), as long as they
#     took in the exchange (timed around the records' file layer: the temporary
#     file, its write, its flush and its rename, nothing else): no client speed
#     removes them. Made again on their own with the same bytes in the same
#     process and folder they are printed beside; on the quieter disk after the
#     exchange they take less than where the exchange must make them, just after
#     the record's first state, so that time would be no floor.
# A plain client's replay (a plain window and socket, nothing of the program) and
# the wait for the server are printed beside them.
#
# Fails when the median exchange takes 1 s or more, when the client's own time is
# more than twice its floor (medians of the runs), or when the client's own time
# is not under 1% of the time the exchange's bytes take on a 9,600 bit/s line,
# where a byte takes 10 bits (start bit, 8 data bits, stop bit, as on the modem's
# serial line). Builds first when bench_transmission.exe is missing.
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
repeat=7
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

# Three sessions a run: the program's exchange, then two replays of its client side (bench_transmission.cpp).
python3 "$top/tools/order_server.py" --port 0 --port-file "$work/port" --sessions $((3 * repeat)) \
    --record "$work/record.json" >/dev/null &
sim_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
python3 "$top/bench/timing_relay.py" --upstream "$(cat "$work/port")" --port-file "$work/relay-port" \
    --sessions $((3 * repeat)) --output "$work/split.jsonl" --turns "$work/turns.txt" &
relay_pid=$!
for _ in $(seq 1 100); do
    [ -s "$work/relay-port" ] && break
    sleep 0.1
done
port=$(cat "$work/relay-port")

(cd "$work" && "$top/tools/wine-run.sh" "$exe" --port "$port" --lines "$lines" --repeat "$repeat" \
    --replay "$work/turns.txt" | tr -d '\r') >"$work/out.txt"
grep -v '|' "$work/out.txt" || true
wait "$relay_pid" || true
relay_pid=
python3 - "$work/split.jsonl" "$work/out.txt" <<'PY'
import json, statistics, sys
GOAL = 2
out = open(sys.argv[2]).read()
sessions = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
runs, plain, path = sessions[0::3], sessions[1::3], sessions[2::3]
durable = {}
for line in out.splitlines():
    f = line.split("|")
    if f[0] == "DURABLE":
        durable[int(f[1])] = (int(f[2]), float(f[3]), float(f[4]))
median = next((float(w[len("median_ms="):]) for w in out.split() if w.startswith("median_ms=")), float("inf"))
if not runs or not (len(runs) == len(plain) == len(path) == len(durable)):
    print("FAIL: a run's figures are missing")
    sys.exit(1)
rows = []
for i, (r, b, p) in enumerate(zip(runs, plain, path), 1):
    n, made, alone = durable[i]
    nbytes = r["client_bytes"] + r["server_bytes"]
    rows.append((r["client_ms"], p["client_ms"] + made, p["client_ms"], made, alone, b["client_ms"], r["server_ms"],
                 nbytes * 10 / 9600 * 1000, nbytes))
    print("run %d: the client's own time %.1f ms; the same turns through the program's path %.1f ms, by a plain "
          "client %.1f ms; %d durable writes %.1f ms (made again on their own %.1f ms); waiting for the server "
          "%.1f ms; %d bytes" % (i, r["client_ms"], p["client_ms"], b["client_ms"], n, made, alone, r["server_ms"],
                                 nbytes))
client, floor, path_ms, made, alone, plain_ms, server, line_ms, nbytes = (
    statistics.median(row[k] for row in rows) for k in range(9))
ratio = client / floor if floor > 0 else float("inf")
fail = False
print("median connect to orderly close: %.1f ms (limit 1000)" % median)
if median >= 1000:
    print("FAIL: the exchange is too slow")
    fail = True
print("the client's own time: %.1f ms" % client)
print("    floor, the same turns through the program's path and the exchange's durable writes: %.1f ms "
      "(%.1f + %.1f)" % (floor, path_ms, made))
print("    ratio %.2f, goal %g: %s" % (ratio, GOAL, "ok" if ratio <= GOAL else "PAST THE GOAL"))
print("    1%% of the time its %d bytes take on a 9,600 bit/s line (10 bits a byte): %.1f ms: %s"
      % (nbytes, line_ms / 100, "ok" if client < line_ms / 100 else "NOT UNDER"))
print("for comparison: the durable writes made again on their own %.1f ms; the same turns by a plain client %.1f ms; "
      "the wait for the server %.1f ms" % (alone, plain_ms, server))
if ratio > GOAL:
    print("FAIL: the client's own time is more than %g times its floor" % GOAL)
    fail = True
if client >= line_ms / 100:
    print("FAIL: the client's own time is not under 1% of the line's time")
    fail = True
if fail:
    sys.exit(1)
print("OK")
PY
