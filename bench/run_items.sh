#!/usr/bin/env bash
# Benchmark of the item files: generates product files of 5,000 and 50,000 lines,
# loads each into a product list under Wine (one process per size, so the peak
# memory is that size's own) and prints time and peak memory per size and the
# ratio of the load times. Builds first when bench_items.exe is missing.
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
declare -A best
summary=""
for n in "${sizes[@]}"; do
    file=$work/products-$n.dat
    python3 "$top/tools/gen_products.py" --lines "$n" --seed 1 --output "$file"
    # Run from the data folder with a relative name: Wine maps it like a Windows path.
    out=$(cd "$work" && "$top/tools/wine-run.sh" "$exe" --repeat "$repeat" "products-$n.dat" | tr -d '\r')
    echo "$out"
    best[$n]=$(sed -n 's/.*load_best_ms=\([0-9.]*\).*/\1/p' <<<"$out")
    start=$(sed -n 's/.*start_working_set_kb=\([0-9]*\).*/\1/p' <<<"$out")
    peak=$(sed -n 's/.*peak_working_set_kb=\([0-9]*\).*/\1/p' <<<"$out")
    summary+=$(printf '%6d lines: load %8.2f ms, peak working set %6d KB (%6d KB above start)' \
        "$n" "${best[$n]}" "$peak" "$((peak - start))")$'\n'
done

printf '%s' "$summary"

awk -v a="${best[5000]}" -v b="${best[50000]}" 'BEGIN {
    r = b / a
    printf "ratio of load times 50000/5000: %.2f (limit 12)\n", r
    if (r > 12 || b >= 1000) { print "FAIL: load is not linear or too slow"; exit 1 }
    print "OK"
}'
