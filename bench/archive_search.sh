#!/bin/sh
# How long `kevra FILE -l` takes to look for an archive inside a large file,
# beside 7zz and unar's lsar on the same files: a file of random bytes with
# no archive (the answer is "no ARJ archive found"), and the same bytes with
# a small archive appended (found after reading the whole file). CPU seconds
# (user + system), wall seconds and peak memory, each the best of three runs
# on a warm cache.
# Usage: archive_search.sh [BUILD_DIR] [MEGABYTES]   (defaults: build, 200)
set -eu
build=$(cd "${1:-build}" && pwd)
megabytes=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/files"
seq 1 20000 > "$work/files/NUMBERS.TXT"
"$build/kevra-build" --plain -o "$work/SMALL.ARJ" -C "$work/files" . > /dev/null
head -c "${megabytes}M" /dev/urandom > "$work/NONE.BIN"
cat "$work/NONE.BIN" "$work/SMALL.ARJ" > "$work/FOUND.BIN"

# measure LABEL COMMAND...: best of three, cache warmed by a first run.
measure() {
    label=$1; shift
    "$@" > /dev/null 2>&1 || true
    best=""
    for _ in 1 2 3; do
        /usr/bin/time -f '%U %S %e %M' -o "$work/time" "$@" > /dev/null 2>&1 || true
        line=$(tail -1 "$work/time" | awk '{ printf "%.2f %.2f %d", $1 + $2, $3, $4 / 1024 }')
        if [ -z "$best" ] || [ "$(echo "$line $best" | awk '{ print ($1 < $4) }')" = 1 ]; then best=$line; fi
    done
    echo "$best" | awk -v l="$label" '{ printf "%-34s %8.2f %8.2f %8d\n", l, $1, $2, $3 }'
}

printf '%-34s %8s %8s %8s\n' "${megabytes} MB file" "CPU s" "wall s" "peak MB"
for file in NONE.BIN FOUND.BIN; do
    measure "kevra $file -l" env KEVRA_CONSOLE=raw "$build/kevra" "$work/$file" -l
    if command -v 7zz > /dev/null; then measure "7zz l $file" 7zz l "$work/$file"; fi
    if command -v lsar > /dev/null; then measure "lsar $file" lsar "$work/$file"; fi
done
