#!/bin/sh
# The DOS edition under DOSBox and the host edition on the same files: for
# each case the console bytes, the exit code and the files written agree
# between the two editions.
#   sh dosbox_extract.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
stub="$build/dos/kevra_stub.bin"
require_built "$kevra" "$tool" "$stub"
. "$source_dir/tests/e2e/dosbox_lib.sh"
dos_require_dosbox

in="$work/in"
mkdir -p "$in/DOCS"
text_lines 1500 "a text that repeats with small changes" > "$in/LONG.TXT"
echo "hello" > "$in/DOCS/HELLO.TXT"
: > "$in/EMPTY.TXT"
printf 'Welcome to the test\n' > "$work/comment.txt"

"$tool" --stub "$stub" -o "$work/PLAIN.EXE" -C "$in" . > /dev/null || { echo "FAIL: kevra-build"; exit 1; }
"$tool" --stub "$stub" -o "$work/NOTE.EXE" -z "$work/comment.txt" -C "$in" . > /dev/null || { echo "FAIL: kevra-build"; exit 1; }
mkdir -p "$work/split"
"$tool" --stub "$stub" -m 0 -v 30k -o "$work/split/SPLIT.EXE" -C "$in" . > /dev/null || { echo "FAIL: kevra-build"; exit 1; }
# Compressed members split over volumes: each piece is a stream of its own,
# the first one ending where the first volume is full. The first volume holds
# 2 KB of archive behind the stub, whatever the stub's size.
mkdir -p "$work/cin" "$work/csplit"
cp "$in/LONG.TXT" "$work/cin/"
awk 'BEGIN { srand(7); for (i = 0; i < 4500; i++) printf "%08x %d\n", int(rand() * 4294967295), i }' > "$work/cin/NOISE.TXT"
volume=$(($(wc -c < "$stub") + 2048))
"$tool" --stub "$stub" -m 1 -v "$volume" -o "$work/csplit/CSPLIT.EXE" -C "$work/cin" . > /dev/null || { echo "FAIL: kevra-build -m 1 -v"; exit 1; }
[ -f "$work/csplit/CSPLIT.A02" ] || { echo "FAIL: the compressed set is fewer than three volumes"; exit 1; }
# Cut inside the end marker: a header error at the end.
head -c -2 "$work/PLAIN.EXE" > "$work/CUT.EXE"

# twin NAME KEYS FILES... -- TAIL: copies FILES into a DOS and a host
# directory, runs "SETUP.EXE TAIL" in both with KEYS as input, compares.
twin() {
  name=$1; keys=$2; shift 2
  rm -rf "$work/dos" "$work/host"
  mkdir -p "$work/dos" "$work/host"
  first=""
  while [ "$1" != "--" ]; do
    base=$(basename "$1")
    case "$base" in *.EXE) base=SETUP.EXE ;; *.A0*) base=SETUP.${base##*.} ;; esac
    cp "$1" "$work/dos/$base"
    cp "$1" "$work/host/$base"
    shift
  done
  shift
  tail="$*"
  printf '%s' "$keys" > "$work/keys"
  if [ -n "$keys" ]; then dos_run "$work/dos" "SETUP.EXE $tail" "$work/keys"; else dos_run "$work/dos" "SETUP.EXE $tail"; fi
  cp "$DOS_CONSOLE" "$work/dos.console"
  rm -f "$work/dos/OUT.TXT" "$work/dos/RAN.TXT" "$work/dos"/EL*.TXT "$work/dos/RUN.BAT" "$work/dos/KEYS.TXT"
  (cd "$work/host" && KEVRA_CONSOLE=raw "$kevra" SETUP.EXE $tail < "$work/keys" > "$work/host.console" 2> "$work/err")
  host_exit=$?
  [ "$DOS_EXIT" = "$host_exit" ] || fail "$name: exit codes differ: DOS $DOS_EXIT, host $host_exit"
  cmp -s "$work/dos.console" "$work/host.console" ||
    fail "$name: consoles differ: DOS $(od -c "$work/dos.console" | head -6) host $(od -c "$work/host.console" | head -6)"
  # Files written: DOSBox shows DOS names in upper case.
  (cd "$work/dos" && find . -type f | sort | while read -r f; do echo "$f $(cksum < "$f")"; done) > "$work/dos.files"
  (cd "$work/host" && find . -type f | sort | while read -r f; do echo "$f $(cksum < "$f")"; done) | tr a-z A-Z > "$work/host.files"
  tr a-z A-Z < "$work/dos.files" | cmp -s - "$work/host.files" ||
    fail "$name: files differ: DOS $(cat "$work/dos.files") host $(cat "$work/host.files")"
}

twin "test" "" "$work/PLAIN.EXE" -- -t
twin "extract with paths" "" "$work/PLAIN.EXE" -- -x -y
twin "extract into a directory" "yy" "$work/PLAIN.EXE" -- -e OUT\\ '*.TXT'
twin "list" "" "$work/PLAIN.EXE" -- -l
twin "comment answered yes" "y" "$work/NOTE.EXE" -- -e
twin "comment answered no" "n" "$work/NOTE.EXE" -- -x
twin "header error" "" "$work/CUT.EXE" -- -t
twin "usage" "" "$work/PLAIN.EXE" -- /?
twin "volumes" "yyyy" "$work/split"/* -- -x -y
twin "missing volume" "y" "$work/split/SPLIT.EXE" -- -t
twin "compressed volumes" "yyyy" "$work/csplit"/* -- -x -y
cmp -s "$work/host/LONG.TXT" "$work/cin/LONG.TXT" && cmp -s "$work/host/NOISE.TXT" "$work/cin/NOISE.TXT" ||
  fail "compressed volumes: the files did not come back whole"

finish "ok: DOS and host editions agree"
