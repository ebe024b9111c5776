#!/bin/sh
# The host edition extracting what the builder packed: for every method the
# files come out identical to the inputs and with their time stamps; 7zz (run
# as a black box) lists the same names and sizes as `kevra -v`; a test run
# passes; answers to two questions arrive through standard input.
#   sh host_extract.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
require_built "$kevra" "$tool"

# Inputs: text past one window, binary, an empty file, nesting. DOS keeps
# time stamps to two seconds, so every stamp here is even.
in="$work/in"
mkdir -p "$in/DOCS/SUB" "$in/BIN"
text_lines 3000 "a text that repeats with small changes" > "$in/LONG.TXT"
head -c 70000 /dev/urandom > "$in/BIN/RANDOM.BIN"
: > "$in/DOCS/EMPTY.TXT"
echo "hello" > "$in/DOCS/SUB/HELLO.TXT"
touch -d '2021-03-04 05:06:08' "$in/LONG.TXT"
touch -d '1999-12-31 23:59:58' "$in/BIN/RANDOM.BIN"
touch -d '2010-07-01 12:00:00' "$in/DOCS/EMPTY.TXT" "$in/DOCS/SUB/HELLO.TXT"

# kevra FILE TAIL... in DIR, no terminal: stdout raw to $work/out.
run_in() {
  dir=$1; shift
  (cd "$dir" && KEVRA_CONSOLE=raw "$kevra" "$@" < /dev/null > "$work/out" 2> "$work/err")
}

# Names and original sizes from a v listing: each name stands on a line of
# its own, its 80-column row (size in columns 14-23) follows without a line
# end; the totals rule (0xC4) ends the rows.
kevra_names_sizes() {
  LC_ALL=C awk 'BEGIN { RS = "\r\n" }
    NR == 3 { name = substr($0, 161); next }
    NR > 3 && name != "" { if (name ~ /^\304/) exit; print name " " substr($0, 14, 10) + 0; name = substr($0, 81) }' "$1" | sort
}

for method in 0 1 2 3; do
  sfx="$work/M$method.EXE"
  "$tool" -o "$sfx" -m $method -C "$in" . > /dev/null || { fail "method $method: kevra-build"; continue; }

  out="$work/x$method"
  mkdir -p "$out"
  run_in "$out" "$sfx" -x -y
  code=$?
  [ $code = 0 ] || fail "method $method: extraction ended with $code: $(cat "$work/err")"
  diff -r "$in" "$out" > /dev/null || fail "method $method: extracted files differ from the inputs"
  for f in LONG.TXT BIN/RANDOM.BIN DOCS/EMPTY.TXT DOCS/SUB/HELLO.TXT; do
    [ "$(stat -c %Y "$in/$f")" = "$(stat -c %Y "$out/$f" 2>/dev/null)" ] || fail "method $method: time stamp of $f"
  done

  run_in "$work" "$sfx" -t
  code=$?
  [ $code = 0 ] || fail "method $method: test ended with $code"
  if LC_ALL=C grep -q 'Error' "$work/out"; then fail "method $method: test reported an error"; fi

  if command -v 7zz > /dev/null 2>&1; then
    run_in "$work" "$sfx" -v
    kevra_names_sizes "$work/out" > "$work/kevra.list"
    7zz l -slt "$sfx" | awk '/^Path = /{p = substr($0, 8)} /^Size = /{print p " " substr($0, 8)}' | sort > "$work/7zz.list"
    [ -s "$work/kevra.list" ] || fail "method $method: kevra -v listed nothing"
    cmp -s "$work/kevra.list" "$work/7zz.list" ||
      fail "method $method: listings differ: kevra: $(cat "$work/kevra.list") 7zz: $(cat "$work/7zz.list")"
  else
    echo "note: 7zz (Debian package 7zip) is not installed; listings not compared"
  fi
done

# Two questions answered from standard input: the archive comment and a
# missing directory.
printf 'Welcome\n' > "$work/comment.txt"
"$tool" -o "$work/ASK.EXE" -z "$work/comment.txt" -C "$in" . > /dev/null || fail "comment archive: kevra-build"
mkdir -p "$work/ask"
(cd "$work/ask" && printf 'yy' | KEVRA_CONSOLE=raw "$kevra" "$work/ASK.EXE" -x -p BIN\\*.* > "$work/out" 2> "$work/err")
code=$?
[ $code = 0 ] || fail "questions: exit code $code: $(cat "$work/err")"
printf 'KEVRA Small\r\n\r\nWelcome\r\n[Y/N] Y \r\nCreate BIN directory? [Y/N] Y \r\nBIN\\RANDOM.BIN \257\257\257\r\n' > "$work/expected"
cmp -s "$work/out" "$work/expected" || fail "questions: console differs: $(od -c "$work/out" | head -8)"
cmp -s "$in/BIN/RANDOM.BIN" "$work/ask/BIN/RANDOM.BIN" || fail "questions: file not extracted"

finish "ok: host extraction"
