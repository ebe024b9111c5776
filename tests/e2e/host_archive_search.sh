#!/bin/sh
# `kevra FILE` on files that carry an ARJ archive behind other bytes: a DOS
# program of our own with an archive appended, an archive behind random
# bytes holding a false header, an archive between leading and trailing
# bytes, and a set of volumes whose first volume is such a file. Each lists,
# tests and extracts exactly as the plain archive does; a file without an
# archive is a host error.
#   sh host_archive_search.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
require_built "$kevra" "$build/kevra-build"

mkdir -p "$work/files/docs"
printf 'hello, world\r\n' > "$work/files/README.TXT"
text_lines 400 "a text that compresses" > "$work/files/docs/LONG.TXT"
head -c 3000 /dev/urandom > "$work/files/docs/NOISE.BIN"

# plain DIR NAME [kevra-build options]: the plain archive DIR/NAME (and its volumes).
plain() {
  dir=$1; name=$2; shift 2
  mkdir -p "$dir"
  "$build/kevra-build" --plain "$@" -o "$dir/$name" -C "$work/files" . > /dev/null 2>&1 ||
    fail "kevra-build could not write $name"
}

# wrap FROM TO LEAD TRAIL: TO holds LEAD bytes (random, with a copy of FROM's
# main header that has one byte changed), FROM, and TRAIL random bytes.
wrap() {
  python3 - "$@" <<'PY'
import random, struct, sys
source, target, lead, trail = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
archive = open(source, 'rb').read()
rng = random.Random(15)
leading = bytearray(rng.getrandbits(8) for _ in range(lead))
size = struct.unpack_from('<H', archive, 2)[0]
decoy = bytearray(archive[:4 + size + 4])
decoy[10] ^= 0x40
if lead > len(decoy) + 100:
    leading[50:50 + len(decoy)] = decoy
open(target, 'wb').write(bytes(leading) + archive + bytes(rng.getrandbits(8) for _ in range(trail)))
PY
}

# same NAME REF_DIR REF_FILE DIR FILE: the listing, the test and the
# extraction of DIR/FILE give the bytes, exit codes and files of REF_FILE's
# (the volume question, asked even with -y, answered Y).
same() {
  name=$1; refdir=$2; ref=$3; dir=$4; file=$5
  for command in "-l -y" "-t -y" "-x -y OUT\\"; do
    (cd "$refdir" && KEVRA_CONSOLE=raw "$kevra" "$ref" $command < "$work/keys" > "$work/ref.out" 2>&1)
    refcode=$?
    (cd "$dir" && KEVRA_CONSOLE=raw "$kevra" "$file" $command < "$work/keys" > "$work/got.out" 2>&1)
    code=$?
    [ "$code" = "$refcode" ] || fail "$name $command: exit code $code, the plain archive's $refcode"
    [ "$refcode" = 0 ] || fail "$name $command: the plain archive itself ends with $refcode"
    cmp -s "$work/ref.out" "$work/got.out" ||
      fail "$name $command: output differs from the plain archive's: $(diff "$work/ref.out" "$work/got.out" | head -5)"
  done
  diff -r "$refdir/OUT" "$dir/OUT" > /dev/null || fail "$name: extracted files differ from the plain archive's"
  diff -r "$work/files" "$dir/OUT" > /dev/null || fail "$name: extracted files differ from the originals"
}

plain "$work/ref" DATA.EXE
printf 'YYYY' > "$work/keys"

# A DOS program of our own with the archive appended.
if [ -f "$build/dos/INSTALL.EXE" ]; then
  mkdir -p "$work/dosprog"
  cat "$build/dos/INSTALL.EXE" "$work/ref/DATA.EXE" > "$work/dosprog/DATA.EXE"
  same "DOS program + archive" "$work/ref" DATA.EXE "$work/dosprog" DATA.EXE
else
  echo "note: build/dos/INSTALL.EXE is not built; the DOS-program case was left out" >&2
fi

# Random leading bytes with a false header, past the 64 KB ArchiveOffset tells.
mkdir -p "$work/lead"
wrap "$work/ref/DATA.EXE" "$work/lead/DATA.EXE" 70000 0
same "leading bytes with a false header" "$work/ref" DATA.EXE "$work/lead" DATA.EXE

# 13 leading and 60 trailing bytes, as archives found in the wild have.
mkdir -p "$work/both"
wrap "$work/ref/DATA.EXE" "$work/both/DATA.EXE" 13 60
same "leading and trailing bytes" "$work/ref" DATA.EXE "$work/both" DATA.EXE

# Volumes: the first one behind leading bytes, the others as they are.
plain "$work/vref" SET.EXE -v 3k
[ -f "$work/vref/SET.A01" ] || fail "volumes: kevra-build wrote a single volume"
mkdir -p "$work/vols"
cp "$work/vref"/SET.A* "$work/vols/"
wrap "$work/vref/SET.EXE" "$work/vols/SET.EXE" 5000 0
same "volume set" "$work/vref" SET.EXE "$work/vols" SET.EXE

# No archive inside: a host error naming the file, and no output.
mkdir -p "$work/none"
head -c 300000 /dev/urandom > "$work/none/RANDOM.BIN"
wrap "$work/ref/DATA.EXE" "$work/none/CUT.EXE" 2000 0
head -c 2010 "$work/none/CUT.EXE" > "$work/none/CUT2.EXE"  # the archive's main header cut off
for file in RANDOM.BIN CUT2.EXE; do
  (cd "$work/none" && "$kevra" "$file" -t < /dev/null > "$work/none.out" 2> "$work/none.err")
  code=$?
  [ "$code" = 2 ] || fail "no archive in $file: exit code $code, expected 2"
  [ ! -s "$work/none.out" ] || fail "no archive in $file: output on stdout"
  [ "$(cat "$work/none.err")" = "kevra: $file: no ARJ archive found" ] ||
    fail "no archive in $file: message $(cat "$work/none.err")"
done

finish
