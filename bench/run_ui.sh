#!/usr/bin/env bash
# Benchmark of the program's windows at real sizes. Each figure is printed with a
# floor measured in the same run and their ratio, against the goal for that ratio:
#
#   500 rows into the order list        / a plain list view given them, redraw held off   2
#   500 rows into the history list      / the same plain list view                        2
#   a 500-line order sorted by status   / the same plain list view                        2
#   the search dialog with 200 results  / the same dialog with 1                          2
#   a 200-line reply applied            / one save of that order and the plain list view
#                                         given the rows the reply leaves (not painted)     2
#   start-up with a 500-line order      / start-up with an empty order                    1.3
#
# The start-up is the whole program, from starting Carvelo.exe to its main window
# shown and painted (bench_startup.exe); the others run inside bench_ui.exe. Every
# figure is the median of the runs. Fails when a ratio is past its goal. Builds first
# when a program is missing. The exchange with the server has a benchmark of its own,
# bench/run_transmission.sh.
#
#     bench/run_ui.sh [--repeat N]
#
# Uses build/ (or $CARVELO_BUILD_DIR) and a Wine prefix of its own,
# build/wineprefix-bench (or $WINEPREFIX), with its own Xvfb when there is no display.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CARVELO_BUILD_DIR:-$top/build}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix-bench}
export CARVELO_SESSION_DIR=$build/bench-session
repeat=7
if [ "${1:-}" = "--repeat" ]; then
    repeat=$2
fi

for exe in bench/bench_ui.exe bench/bench_startup.exe Carvelo/Carvelo.exe; do
    [ -x "$build/$exe" ] || "$top/tools/build.sh" >/dev/null
done
work=$build/bench/ui
rm -rf "$work"
mkdir -p "$work"
cp -r "$top/sample/Skin" "$work/"

# Two copies of the program for the start-up: an empty order and one of 500 lines of
# the sample products.
for name in empty order500; do
    folder=$work/$name
    mkdir -p "$folder"
    cp "$build/Carvelo/Carvelo.exe" "$build"/Platform/*/*.dll "$top/sample/Database.dat" "$top/sample/footer.rtf" "$folder/"
    cp -r "$top/sample/Skin" "$folder/"
done
head -n 500 "$top/sample/Database.dat" |
    awk -F'\t' -v OFS='\t' '{ print $1, $3, $4, 1 + NR % 9, $5, $6, NR % 4 }' >"$work/order500/Current.dat"

"$top/tools/wine-session.sh" start >/dev/null
trap '"$top/tools/wine-session.sh" stop >/dev/null' EXIT
. "$top/tools/wine-env.sh"
key='HKLM\SOFTWARE\Quelp Pharmaceutical Suppliers\Carvelo'
wine reg delete 'HKCU\SOFTWARE\Quelp Pharmaceutical Suppliers\Carvelo' /f >/dev/null 2>&1 || true
wine reg delete "$key" /f >/dev/null 2>&1 || true
wine reg add "$key" /v UserName /d 12345 /f >/dev/null 2>&1

out=$(cd "$work" && "$top/tools/wine-run.sh" "$build/bench/bench_ui.exe" --repeat "$repeat" | tr -d '\r')
startup=$(cd "$work" && "$top/tools/wine-run.sh" "$build/bench/bench_startup.exe" --repeat "$repeat" empty order500 |
    tr -d '\r')
empty_ms=$(awk -F'|' '$1 == "STARTUP" && $2 == "empty" { print $3 }' <<<"$startup")
order_ms=$(awk -F'|' '$1 == "STARTUP" && $2 == "order500" { print $3 }' <<<"$startup")
out+=$'\n'"FIGURE|start-up with a 500-line order|$order_ms|start-up with an empty order|$empty_ms|1.3"

awk -F'|' '$1 == "FIGURE" {
    ratio = $5 > 0 ? $3 / $5 : 1e9
    verdict = ratio <= $6 ? "ok" : "PAST THE GOAL"
    printf "%s: %.1f ms\n    floor, %s: %.1f ms\n    ratio %.2f, goal %.1f: %s\n", $2, $3, $4, $5, ratio, $6, verdict
    if (ratio > $6) failed++
    figures++
}
END {
    if (figures < 6) { print "FAIL: a figure is missing"; exit 1 }
    if (failed) { printf "FAIL: %d of %d figures past their goal\n", failed, figures; exit 1 }
    print "OK"
}' <<<"$out"
