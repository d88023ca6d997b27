#!/usr/bin/env bash
# Benchmark of the item files: generates product files of 5,000 and 50,000 lines,
# loads and searches each under Wine (one process per size, so the peak memory is
# that size's own) and prints per size the load time, the load time as a multiple
# of reading and splitting the same file into lines (measured in the same run), the
# search times and the peak memory, then how the load grows with the size. Fails
# when the 50,000-line load is not linear (its multiple of the read and split more
# than twice the 5,000-line one's: a load that grows with the square of the size
# gives about ten times), takes more than 6 times the read and split or a second,
# or a search takes 20 ms or more. The plain ratio of the two load times is printed
# but not judged: a 5,000-line load of a few milliseconds is too short to time it
# steadily, while both multiples are steady. Builds first when bench_items.exe is
# missing.
#
#     bench/run_items.sh [--repeat N]
#
# Uses build/ (or $CARVELO_BUILD_DIR) and the Wine prefix build/wineprefix (or
# $WINEPREFIX); the benchmark opens no window, so it needs no display.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CARVELO_BUILD_DIR:-$top/build}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
repeat=10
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
    # The small file's times are a few milliseconds: ten times the repeats give its best ones.
    times=$repeat
    [ "$n" = 5000 ] && times=$((repeat * 10))
    out=$(cd "$work" && "$top/tools/wine-run.sh" "$exe" --repeat "$times" "products-$n.dat" | tr -d '\r')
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

awk -v a="${best[5000]}" -v b="${best[50000]}" -v ma="${multiple[5000]}" -v m="${multiple[50000]}" \
    -v slow="$slow_search" 'BEGIN {
    g = m / ma
    printf "ratio of load times 50000/5000: %.2f (not judged)\n", b / a
    printf "growth of the load per line, 50000 against 5000, by the read and split: %.2f (limit 2)\n", g
    printf "50000-line load as a multiple of read and split: %.2f (limit 6)\n", m
    fail = 0
    if (g > 2 || b >= 1000) { print "FAIL: load is not linear or too slow"; fail = 1 }
    if (m > 6) { print "FAIL: load takes more than 6 times the read and split"; fail = 1 }
    if (slow != "") { print "FAIL: searches of 20 ms or more:" slow; fail = 1 }
    if (fail) exit 1
    print "OK"
}'
