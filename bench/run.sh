#!/bin/sh
# Runs the encoder benchmark on the corpus and compares with gzip -6/-9, then
# the engine benchmark (decode and CRC-32 throughput) on the same corpus.
# Usage: run.sh [BUILD_DIR]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
sh "$here/corpus.sh" "$corpus"
"$build/bench/encoder_bench" "$corpus"/*
for level in 6 9; do
    start=$(date +%s.%N)
    out=0
    for f in "$corpus"/*; do out=$((out + $(gzip -$level -c "$f" | wc -c))); done
    end=$(date +%s.%N)
    total=$(cat "$corpus"/* | wc -c)
    awk -v l=$level -v t=$total -v o=$out -v s="$start" -v e="$end" \
        'BEGIN { printf "gzip -%-5d %12d %12d %7.4f %9.2f\n", l, t, o, o / t, t / 1e6 / (e - s) }'
done
"$build/bench/engine_bench" "$corpus"/*
