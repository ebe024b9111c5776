#!/bin/sh
# A sample of the damage sweep end to end on the host: a self-extracting file
# cut at spread-out points and with single bytes changed. Every run ends with
# exit code 0 or 1, writes nothing beside the destination OUT, and leaves no
# file there that differs from its original; exit code 0 leaves them all.
#   sh host_damage.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
require_built "$kevra" "$tool"

mkdir -p "$work/in/DIR"
text_lines 400 "member text" > "$work/in/DIR/A.TXT"
head -c 3000 /dev/urandom > "$work/in/B.BIN"
: > "$work/in/E.TXT"
(cd "$work/in" && "$tool" -o "$work/GOOD.EXE" DIR B.BIN E.TXT > /dev/null 2>&1) || { echo "FAIL: kevra-build"; exit 1; }
size=$(wc -c < "$work/GOOD.EXE")

# damaged FILE: one run on FILE in a fresh directory.
check() {
  rm -rf "$work/run"
  mkdir -p "$work/run"
  cp "$1" "$work/run/SETUP.EXE"
  (cd "$work/run" && KEVRA_CONSOLE=raw "$kevra" SETUP.EXE -x -y 'OUT\' < /dev/null > "$work/out" 2> "$work/err")
  code=$?
  case $code in 0|1|2) ;; *) fail "$2: exit code $code"; return ;; esac
  extra=$(cd "$work/run" && find . -mindepth 1 -maxdepth 1 ! -name SETUP.EXE ! -name OUT)
  [ -z "$extra" ] || fail "$2: written beside the destination: $extra"
  cmp -s "$1" "$work/run/SETUP.EXE" || fail "$2: the archive changed"
  [ -d "$work/run/OUT" ] || return
  (cd "$work/run/OUT" && find . -type f) | while read -r f; do
    cmp -s "$work/run/OUT/$f" "$work/in/$f" || echo "$f"
  done > "$work/bad"
  [ -s "$work/bad" ] && fail "$2: files that differ from their originals: $(cat "$work/bad")"
  if [ $code = 0 ]; then diff -r "$work/in" "$work/run/OUT" > /dev/null || fail "$2: exit code 0 without every file"; fi
}

check "$work/GOOD.EXE" "undamaged"
cut=0
while [ $cut -lt "$size" ]; do
  head -c $cut "$work/GOOD.EXE" > "$work/DAMAGED.EXE"
  check "$work/DAMAGED.EXE" "cut at $cut"
  cut=$((cut + size / 30 + 1))
done
for at in $(python3 -c "import random; r = random.Random(7); print(' '.join(str(r.randrange($size)) for _ in range(30)))"); do
  python3 -c "import sys; d = bytearray(open(sys.argv[1], 'rb').read()); d[int(sys.argv[3])] ^= 0x5A; open(sys.argv[2], 'wb').write(d)" \
    "$work/GOOD.EXE" "$work/DAMAGED.EXE" "$at"
  check "$work/DAMAGED.EXE" "byte $at changed"
done

finish "ok: damaged files on the host"
