#!/bin/sh
# Archives written by `kevra-build --plain` read by an independent ARJ reader
# (7-Zip's 7zz, run as a black box): for every method the archive tests as
# correct, lists the stored paths and extracts the very bytes packed.
# Usage: interop_7zz.sh BUILD_DIR SOURCE_DIR. Exit 77 when 7zz is missing.
set -u
. "$2/tests/support/e2e_common.sh"
command -v 7zz >/dev/null 2>&1 || { echo "SKIPPED: 7zz (Debian package 7zip) is not installed"; exit 77; }
tool="$build/kevra-build"
[ -x "$tool" ] || { echo "FAIL: $tool not built"; exit 1; }

in="$work/in"
mkdir -p "$in/DOCS/SUB" "$in/BIN"
# Text past 64 KB, binary past 64 KB, an empty file, a small one, nesting.
text_lines 2500 "a text that repeats with small changes" > "$in/LONG.TXT"
head -c 150000 /dev/urandom > "$in/BIN/RANDOM.BIN"
cat "$in/LONG.TXT" "$in/BIN/RANDOM.BIN" "$in/LONG.TXT" > "$in/BIN/MIXED.DAT"
: > "$in/DOCS/EMPTY.TXT"
echo "hello" > "$in/DOCS/SUB/HELLO.TXT"
printf 'Archive comment\nsecond line\n' > "$work/comment.txt"
expected="BIN/MIXED.DAT
BIN/RANDOM.BIN
DOCS/EMPTY.TXT
DOCS/SUB/HELLO.TXT
LONG.TXT"

for method in 0 1 2 3; do
    arj="$work/M$method.ARJ"
    if ! "$tool" -o "$arj" --plain -m $method -z "$work/comment.txt" -c "member note" -C "$in" .; then
        fail "method $method: kevra-build failed"; continue
    fi
    if ! 7zz t "$arj" >"$work/t.log" 2>&1; then
        fail "method $method: 7zz t"; cat "$work/t.log"; continue
    fi
    listed=$(7zz l -slt "$arj" | sed -n 's/^Path = //p' | tail -n +2 | sort)
    if [ "$listed" != "$expected" ]; then
        fail "method $method: listed names differ:"; echo "$listed"
    fi
    7zz l -slt "$arj" | grep -q "^Comment = member note" || fail "method $method: member comment"
    out="$work/out$method"
    if ! 7zz x -y -o"$out" "$arj" >/dev/null 2>&1; then
        fail "method $method: 7zz x"; continue
    fi
    if ! diff -r "$in" "$out" >/dev/null; then
        fail "method $method: extracted files differ"
    fi
    [ $failures = 0 ] && echo "ok: method $method"
done
finish
