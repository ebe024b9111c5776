#!/bin/sh
# kevra-build against gzip -6/-9 and 7zz's zip -mx=9 on the bench corpus:
# output size, CPU time (user + system, steadier than wall time on a busy
# machine) and peak memory of each, side by side in one run. With BIG (a
# large file) it also streams that file through the encoder for its peak
# memory.
# Usage: build_bench.sh [BUILD_DIR] [BIG]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
big=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$here/corpus.sh" "$work/corpus" >/dev/null
total=$(cat "$work"/corpus/* | wc -c)
builder=$(find "$build" -name kevra-build -type f | head -n 1)

# measure NAME OUTPUT COMMAND...: one table row
measure() {
    name=$1 out=$2
    shift 2
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>&1
    size=$(cat "$out" 2>/dev/null | wc -c)
    read -r user sys peak < "$work/time"
    awk -v n="$name" -v t="$total" -v o="$size" -v u="$user" -v s="$sys" -v m="$peak" \
        'BEGIN { c = u + s; printf "%-24s %10d %7.4f %8.2f %8.2f %8.1f\n", n, o, o / t, c, t / 1e6 / (c > 0 ? c : 0.01), m / 1024 }'
    rm -f "$out"
}

printf "%-24s %10s %7s %8s %8s %8s\n" "tool" "output" "ratio" "cpu s" "MB/s" "peak MB"
echo "corpus: $total bytes in $(ls "$work/corpus" | wc -l) files"
for m in 1 2 3; do
    measure "kevra-build -m $m" "$work/k.arj" "$builder" -q --plain -m $m -o "$work/k.arj" "$work/corpus"
done
for level in 6 9; do
    measure "gzip -$level (per file)" "$work/g.out" sh -c "for f in '$work'/corpus/*; do gzip -$level -c \"\$f\"; done > '$work/g.out'"
done
for threads in 1 2; do
    measure "7zz a -tzip -mx=9 -mmt=$threads" "$work/z.zip" 7zz a -tzip -mx=9 -mmt=$threads "$work/z.zip" "$work/corpus"
done
if [ -n "$big" ]; then
    for m in 1 3; do
        /usr/bin/time -f "peak %M KB, cpu %U+%S s" "$build/bench/encoder_bench" --stream $m "$big"
    done
fi
