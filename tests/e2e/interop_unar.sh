#!/bin/sh
# Compressed members written by `kevra-build --plain` read by two independent
# ARJ readers run as black boxes: The Unarchiver's lsar/unar, whose decoder
# peeks ahead to look codes up and fails on a stream whose lookups reach
# past its last byte, and 7-Zip's 7zz, which refuses a whole byte behind the
# last code. Many members of every length from 1 byte to 100 KB (text and
# random), every compressing method, on one thread and two, in one volume
# and split over many: lsar must pass every member, unar must extract the
# very bytes packed and 7zz must test every volume as correct.
# Usage: interop_unar.sh BUILD_DIR SOURCE_DIR. Exit 77 when a reader is missing.
set -u
. "$2/tests/support/e2e_common.sh"
for reader in lsar unar 7zz; do
    command -v $reader >/dev/null 2>&1 || { echo "SKIPPED: $reader is not installed (Debian packages unar, 7zip)"; exit 77; }
done
command -v python3 >/dev/null 2>&1 || { echo "SKIPPED: python3 is not installed"; exit 77; }
tool="$build/kevra-build"
[ -x "$tool" ] || { echo "FAIL: $tool not built"; exit 1; }

# 140 text members cut from this project's sources at lengths spread evenly
# on a log scale, and 8 random ones; the same every run.
in="$work/in"
mkdir -p "$in"
python3 - "$source_dir" "$in" <<'EOF'
import os, random, sys
source, out = sys.argv[1], sys.argv[2]
text = b""
for root, dirs, files in sorted(os.walk(os.path.join(source, "src"))):
    dirs.sort()
    for name in sorted(files):
        if name.endswith((".cpp", ".h")):
            with open(os.path.join(root, name), "rb") as f:
                text += f.read()
rng = random.Random(20261213)
for i in range(140):
    n = int(10 ** (5 * i / 139))
    start = rng.randrange(len(text) - n)
    with open(os.path.join(out, "T%03d.TXT" % i), "wb") as f:
        f.write(text[start:start + n])
for i in range(8):
    with open(os.path.join(out, "R%03d.BIN" % i), "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(int(10 ** rng.uniform(0, 4.5)))))
EOF
members=$(ls "$in" | wc -l)
export SOURCE_DATE_EPOCH=1781308800  # the same archive time stamp in every run

# lsar -t on ARCHIVE must pass every member it lists, COUNT of them when given.
lsar_passes() {
    lsar -t "$1" >"$work/lsar.log" 2>&1 || return 1
    summary=$(tail -n 1 "$work/lsar.log")
    case "$summary" in *" passed, 0 failed.") ;; *) return 1 ;; esac
    [ $# -lt 2 ] || [ "$summary" = "$2 passed, 0 failed." ]
}

for method in 1 2 3; do
    for threads in 1 2; do
        mkdir -p "$work/j$threads"
        "$tool" -q --plain -m $method -j $threads -o "$work/j$threads/M$method.ARJ" -C "$in" . ||
            fail "method $method -j $threads: kevra-build failed"
    done
    arj="$work/j1/M$method.ARJ"
    cmp -s "$arj" "$work/j2/M$method.ARJ" || fail "method $method: -j 1 and -j 2 differ"
    if ! lsar_passes "$arj" "$members"; then
        fail "method $method: lsar -t"; grep -v ' OK\.$' "$work/lsar.log" >&2
    fi
    out="$work/out$method"
    if ! unar -q -D -o "$out" "$arj" >"$work/unar.log" 2>&1; then
        fail "method $method: unar"; cat "$work/unar.log" >&2
    elif ! diff -r "$in" "$out" >/dev/null; then
        fail "method $method: unar extracted other bytes"
    fi
    7zz t "$arj" >"$work/7zz.log" 2>&1 || { fail "method $method: 7zz t"; cat "$work/7zz.log" >&2; }

    # Volumes: every piece of a split member is a stream of its own.
    mkdir -p "$work/v$method"
    if ! "$tool" -q --plain -m $method -j 2 -v 40k -o "$work/v$method/V.ARJ" -C "$in" .; then
        fail "method $method: kevra-build -v failed"; continue
    fi
    [ "$(ls "$work/v$method" | wc -l)" -gt 3 ] || fail "method $method: too few volumes"
    for volume in "$work/v$method"/*; do
        lsar_passes "$volume" || { fail "method $method: lsar -t ${volume##*/}"; grep -v ' OK\.$' "$work/lsar.log" >&2; }
        7zz t "$volume" >"$work/7zz.log" 2>&1 || { fail "method $method: 7zz t ${volume##*/}"; cat "$work/7zz.log" >&2; }
    done
    [ $failures = 0 ] && echo "ok: method $method"
done
finish
