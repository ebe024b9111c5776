#!/bin/sh
# kevra-build on files larger than its segments and its write buffer: the
# same bytes with one thread and several, alone and split over volumes; an
# incompressible file is stored; kevra extracts everything as it went in.
#   sh builder_stream.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
require_built "$kevra" "$tool"
export SOURCE_DATE_EPOCH=1600000000

in="$work/in"
mkdir -p "$in/sub"
text_lines 60000 "a text longer than a few segments" > "$in/BIG.TXT"
head -c 3000000 /dev/urandom > "$in/NOISE.BIN"
echo "small" > "$in/sub/SMALL.TXT"
: > "$in/EMPTY.TXT"

# build NAME OPTIONS...: OUT.EXE (and volumes) in $work/NAME.
build() {
  name=$1
  shift
  mkdir -p "$work/$name"
  "$tool" -q "$@" -o "$work/$name/OUT.EXE" -C "$in" . 2> "$work/stderr" || fail "$name: kevra-build: $(cat "$work/stderr")"
}

# same A B: the same files with the same bytes in $work/A and $work/B.
same() {
  [ "$(ls "$work/$1")" = "$(ls "$work/$2")" ] || fail "$1 and $2: other files: $(ls "$work/$1") / $(ls "$work/$2")"
  for f in $(ls "$work/$1"); do cmp -s "$work/$1/$f" "$work/$2/$f" || fail "$1 and $2: $f differs"; done
}

# extracts NAME: kevra extracts $work/NAME/OUT.EXE (volume questions
# answered yes), and the files are those that went in.
extracts() {
  rm -rf "$work/x" && mkdir -p "$work/x"
  (cd "$work/x" && printf 'yyyyyyyyyy' | KEVRA_CONSOLE=raw "$kevra" "$work/$1/OUT.EXE" -x -y > "$work/console" 2>&1) ||
    fail "$1: extraction failed: $(tail -c 300 "$work/console")"
  diff -r "$in" "$work/x" > /dev/null 2>&1 || fail "$1: extracted files differ"
}

build j1 -j 1
build j2 -j 2
build j3 -j 3
same j1 j2
same j1 j3
extracts j2
[ "$(wc -c < "$work/j1/OUT.EXE")" -lt 4000000 ] || fail "the text was not compressed"

build v1 -j 1 -v 700k
build v2 -j 2 -v 700k
[ -f "$work/v1/OUT.A03" ] || fail "volumes: fewer than four: $(ls "$work/v1" | tr "\n" " ")"
same v1 v2
extracts v2

# More volumes than names: refused when the 102nd would begin, with exit
# code 2, and the 101 written so far are gone.
mkdir -p "$work/many"
"$tool" -q --plain -m 0 -v 1k -o "$work/many/OUT.ARJ" "$in/BIG.TXT" > /dev/null 2> "$work/stderr"
code=$?
[ $code = 2 ] || fail "too many volumes: exit code $code"
grep -q "needs more than 101 volumes" "$work/stderr" || fail "too many volumes: $(cat "$work/stderr")"
[ -z "$(ls -A "$work/many")" ] || fail "too many volumes: left behind: $(ls -A "$work/many" | head -3)"

finish "ok: builder streams large files alike on any number of threads"
