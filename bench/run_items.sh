#!/usr/bin/env bash
# Benchmark of the item files: generates product files of 5,000 and 50,000 lines,
# loads and searches each under Wine (one process per size, so the peak memory is
# that size's own) and prints per size the load time, the load time as a multiple
# of reading and splitting the same file into lines, the search times and the peak
# memory, then the ratio of the load times. Fails when the 50,000-line load is not
# linear, takes more than 6 times the read and split, or a search takes 20 ms or
# more. Builds first when bench_items.exe is missing.
#
#     bench/run_items.sh [--repeat N]
#
# Uses build/ (or $CARVELO_BUILD_DIR) and the Wine prefix build/wineprefix (or
# $WINEPREFIX); the benchmark opens no window, so it needs no display.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CARVELO_BUILD_DIR:-$top/build}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
repeat=5
if [ "${1:-}" = "--repeat" ]; then
    repeat=$2
fi

exe=$build/bench/bench_items.exe
[ -x "$exe" ] || "$top/tools/build.sh" >/dev/null
work=$build/bench/data
mkdir -p "$work"

sizes=(5000 50000)
declare -A best multiple
summary=""
slow_search=""
for n in "${sizes[@]}"; do
    file=$work/products-$n.dat
    python3 "$top/tools/gen_products.py" --lines "$n" --seed 1 --output "$file"
    # Run from the data folder with a relative name: Wine maps it like a Windows path.
    out=$(cd "$work" && "$top/tools/wine-run.sh" "$exe" --repeat "$repeat" "products-$n.dat" | tr -d '\r')
    echo "$out"
    best[$n]=$(sed -n 's/.*load_best_ms=\([0-9.]*\).*/\1/p' <<<"$out")
    multiple[$n]=$(sed -n 's/.*load_multiple=\([0-9.]*\).*/\1/p' <<<"$out")
    searches=$(grep -o 'search_[a-z_]*_ms=[0-9.]*' <<<"$out" | sed 's/^search_//; s/_ms=/ /')
    start=$(sed -n 's/.*start_working_set_kb=\([0-9]*\).*/\1/p' <<<"$out")
    peak=$(sed -n 's/.*peak_working_set_kb=\([0-9]*\).*/\1/p' <<<"$out")
    summary+=$(printf '%6d lines: load %8.2f ms (%.2f x read and split), peak working set %6d KB (%6d KB above start)' \
        "$n" "${best[$n]}" "${multiple[$n]}" "$peak" "$((peak - start))")$'\n'
    while read -r name ms; do
        summary+=$(printf '%6d lines: search %-14s %6.2f ms' "$n" "$name" "$ms")$'\n'
        if [ "$n" = 50000 ] && awk -v t="$ms" 'BEGIN { exit !(t >= 20) }'; then
            slow_search+=" $name"
        fi
    done <<<"$searches"
done

printf '%s' "$summary"

awk -v a="${best[5000]}" -v b="${best[50000]}" -v m="${multiple[50000]}" -v slow="$slow_search" 'BEGIN {
    r = b / a
    printf "ratio of load times 50000/5000: %.2f (limit 12)\n", r
    printf "50000-line load as a multiple of read and split: %.2f (limit 6)\n", m
    fail = 0
    if (r > 12 || b >= 1000) { print "FAIL: load is not linear or too slow"; fail = 1 }
    if (m > 6) { print "FAIL: load takes more than 6 times the read and split"; fail = 1 }
    if (slow != "") { print "FAIL: searches of 20 ms or more:" slow; fail = 1 }
    if (fail) exit 1
    print "OK"
}'
