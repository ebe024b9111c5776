#!/bin/sh
# kevra-build (methods 1-3, one thread and two) against gzip -6/-9 and 7zz's
# zip -mx=9 on the bench corpus: output size, wall time, CPU time (user +
# system, steadier than wall time on a busy machine) and peak memory of
# each, side by side in one run, the best of RUNS runs. Then the speed-up of
# two threads over one per method.
#
# KEVRA_BENCH_BIG=SIZE (in MB, e.g. 1024) adds the memory case: a file of
# SIZE MB (the corpus repeated) packed with -m 3 and -j 1 and -j 2, its peak
# memory reported. The file goes to $TMPDIR (default /dev/shm when there,
# else /tmp) and is removed afterwards. KEVRA_BENCH_BIG_METHODS="1 3"
# chooses other methods for it (method 1 takes minutes per GB).
#
# KEVRA_BENCH_RT=1 runs every timed command at real-time priority (chrt -f,
# root only): on a machine busy with other work the wall times, and so the
# speed-up of threads, are otherwise those of a share of the processors.
#
# Usage: build_bench.sh [BUILD_DIR]   environment: RUNS (default 3)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
runs=${RUNS:-3}
big=${KEVRA_BENCH_BIG:-}
scratch=${TMPDIR:-}
[ -n "$scratch" ] || { [ -d /dev/shm ] && scratch=/dev/shm || scratch=/tmp; }
work=$(mktemp -d "$scratch/kevra_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
sh "$here/corpus.sh" "$work/corpus" >/dev/null
total=$(cat "$work"/corpus/* | wc -c)
builder=$(find "$build" -name kevra-build -type f | head -n 1)
[ -x "$builder" ] || { echo "build_bench.sh: no kevra-build below $build" >&2; exit 1; }
export SOURCE_DATE_EPOCH=0  # the same archive from every run
priority=""
[ -z "${KEVRA_BENCH_RT:-}" ] || priority="chrt -f 10"

# measure NAME OUTPUT INPUT_BYTES COMMAND...: one table row, the best wall
# time, CPU time and memory of $runs runs; the wall time is kept in
# $work/wall.NAME for the speed-up lines.
measure() {
    name=$1 out=$2 input=$3
    shift 3
    best=""
    i=0
    while [ $i -lt "$runs" ]; do
        $priority /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>&1
        best="$best$(cat "$work/time")
"
        i=$((i + 1))
    done
    size=$(cat "$out" 2>/dev/null | wc -c)
    rm -f "$out"
    printf "%s" "$best" | awk -v n="$name" -v t="$input" -v o="$size" -v f="$work/wall.$(echo "$name" | tr -c 'a-z0-9' _)" '
        NF == 4 { c = $2 + $3; if (w == "" || $1 < w) w = $1; if (cpu == "" || c < cpu) cpu = c; if (m == "" || $4 < m) m = $4 }
        END { printf "%-28s %11d %7.4f %8.2f %8.2f %8.2f %8.1f\n", n, o, o / t, w, cpu, t / 1e6 / (cpu > 0 ? cpu : 0.01), m / 1024
              print w > f }'
}

header() {
    printf "%-28s %11s %7s %8s %8s %8s %8s\n" "tool" "output" "ratio" "wall s" "cpu s" "MB/cpu s" "peak MB"
}

echo "corpus: $total bytes in $(ls "$work/corpus" | wc -l) files, best of $runs runs, $(nproc) processors${priority:+, real-time priority}"
header
for m in 1 2 3; do
    for j in 1 2; do
        measure "kevra-build -m $m -j $j" "$work/K.ARJ" "$total" "$builder" -q --plain -m $m -j $j -o "$work/K.ARJ" -C "$work/corpus" .
    done
done
for level in 6 9; do
    measure "gzip -$level (per file)" "$work/g.out" "$total" sh -c "for f in '$work'/corpus/*; do gzip -$level -c \"\$f\"; done > '$work/g.out'"
done
for threads in 1 2; do
    measure "7zz a -tzip -mx=9 -mmt=$threads" "$work/z.zip" "$total" 7zz a -tzip -mx=9 -mmt=$threads "$work/z.zip" "$work/corpus"
done
for m in 1 2 3; do
    awk -v m=$m -v a="$(cat "$work/wall.kevra_build__m_${m}__j_1_")" -v b="$(cat "$work/wall.kevra_build__m_${m}__j_2_")" \
        'BEGIN { printf "method %d: -j 2 runs %.2fx as fast as -j 1 (wall time)\n", m, (b > 0 ? a / b : 0) }'
done

if [ -n "$big" ]; then
    mkdir "$work/big"
    while [ "$(cat "$work"/big/* 2>/dev/null | wc -c)" -lt $((big * 1048576)) ]; do
        cat "$work"/corpus/* >> "$work/big/BIG.BIN"
    done
    truncate -s $((big * 1048576)) "$work/big/BIG.BIN"
    rm -rf "$work/corpus"
    echo
    echo "memory: one file of $big MB"
    header
    runs=1
    priority=""  # minutes at real-time priority would starve the machine; memory needs none
    for m in ${KEVRA_BENCH_BIG_METHODS:-3}; do
        for j in 1 2; do
            measure "kevra-build -m $m -j $j" "$work/BIG.ARJ" $((big * 1048576)) "$builder" -q --plain -m $m -j $j -o "$work/BIG.ARJ" -C "$work/big" .
        done
    done
    measure "gzip -6" "$work/g.out" $((big * 1048576)) sh -c "gzip -6 -c '$work/big/BIG.BIN' > '$work/g.out'"
fi
