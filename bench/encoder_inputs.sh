#!/bin/sh
# The encoder on the inputs that strain a match finder, beside gzip -6/-9
# and 7zz's zip -mx=9, side by side in one run: one 1 KB line repeated to
# 20 MB, 20 MB of zeros, 20 MB of log lines that differ in a counter, and
# 8 MB of random bytes. Output size, CPU time (user + system, the best of
# RUNS runs) and MB per CPU second of each.
# Usage: encoder_inputs.sh [BUILD_DIR]   environment: RUNS (default 1)
set -eu
build=${1:-build}
runs=${RUNS:-1}
bench="$build/bench/encoder_bench"
[ -x "$bench" ] || { echo "encoder_inputs.sh: no $bench" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

line=$(awk 'BEGIN { srand(1); for (i = 0; i < 1023; i++) printf "%c", 97 + int(rand() * 26) }')
yes "$line" | head -c 20971520 > "$work/repeated_line"
head -c 20971520 /dev/zero > "$work/zeros"
awk 'BEGIN { for (i = 0; i < 250000; i++)
    printf "2026-12-13 01:38:%02d INFO worker[%d] processed request id=%08d status=200 bytes=%d\n", i % 60, i % 4, i, 1000 + i % 977 }' |
    head -c 20971520 > "$work/log_lines"
head -c 8388608 /dev/urandom > "$work/random"

# row NAME INPUT OUTPUT COMMAND...: the best CPU time of $runs runs (OUTPUT
# "-": the size is the one encoder_bench prints).
row() {
    name=$1 measured=$2 out=$3
    shift 3
    : > "$work/times"
    for _ in $(seq "$runs"); do /usr/bin/time -a -f "%U %S" -o "$work/times" "$@" > "$work/stdout" 2>/dev/null; done
    if [ "$out" = - ]; then size=$(awk '$1 == "method" { print $4 }' "$work/stdout"); else size=$(wc -c < "$out"); fi
    rm -f "$work/out.gz" "$work/out.zip"
    awk -v n="$name" -v t="$(wc -c < "$measured")" -v o="$size" '
        NF == 2 { c = $1 + $2; if (cpu == "" || c < cpu) cpu = c }
        END { printf "  %-22s %11d %8.4f %8.2f %9.2f\n", n, o, o / t, cpu, t / 1e6 / (cpu > 0 ? cpu : 0.01) }' "$work/times"
}

printf "  %-22s %11s %8s %8s %9s\n" "tool" "output" "ratio" "cpu s" "MB/cpu s"
for name in repeated_line zeros log_lines random; do
    file="$work/$name"
    echo "$name: $(wc -c < "$file") bytes"
    for m in 1 2 3; do row "kevra encoder -m $m" "$file" - "$bench" -m $m "$file"; done
    for level in 6 9; do
        row "gzip -$level" "$file" "$work/out.gz" sh -c "gzip -$level -c '$file' > '$work/out.gz'"
    done
    row "7zz a -tzip -mx=9" "$file" "$work/out.zip" 7zz a -tzip -mx=9 -mmt=1 "$work/out.zip" "$file"
done
