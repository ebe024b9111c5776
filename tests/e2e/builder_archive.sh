#!/bin/sh
# kevra-build --archive: an existing archive of three volumes is written
# whole under the output's name (OUT.EXE, OUT.A01, OUT.A02) and extracts
# with kevra as the files went in; an archive behind leading bytes and
# followed by trailing ones is taken; a member of method 4 and a set with a
# volume missing are refused with exit code 2 and nothing written; -v with
# an output name without extension gets .EXE.
#   sh builder_archive.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
require_built "$kevra" "$tool"

in="$work/in"
mkdir -p "$in/sub"
head -c 30000 /dev/urandom > "$in/RANDOM.BIN"
text_lines 400 "volume text" > "$in/sub/TEXT.TXT"
find "$in" -exec touch -d '2022-06-06 06:06:06' {} +

# extract_and_compare WHAT SFX: kevra extracts SFX (the volume questions
# answered from standard input) into a fresh directory, compared with $in.
extract_and_compare() {
  rm -rf "$work/x" && mkdir -p "$work/x"
  (cd "$work/x" && printf 'yyyy' | KEVRA_CONSOLE=raw "$kevra" "$2" -x -y > "$work/console" 2>&1) ||
    fail "$1: extraction failed: $(cat "$work/console")"
  diff -r "$in" "$work/x" > /dev/null 2>&1 || fail "$1: extracted files differ: $(od -c "$work/console" | head)"
}

# A plain archive of three volumes.
mkdir -p "$work/set"
"$tool" -q --plain -m 0 -v 16k -o "$work/set/DATA.ARJ" -C "$in" . || fail "set: kevra-build --plain -v"
[ -f "$work/set/DATA.A02" ] && [ ! -f "$work/set/DATA.A03" ] || fail "set: not three volumes: $(ls "$work/set")"

mkdir -p "$work/sfx"
"$tool" -o "$work/sfx/OUT.EXE" --archive "$work/set/DATA.ARJ" > "$work/stdout" 2> "$work/stderr" ||
  fail "wrap: kevra-build --archive: $(cat "$work/stderr")"
[ "$(ls "$work/sfx")" = "$(printf 'OUT.A01\nOUT.A02\nOUT.EXE')" ] || fail "wrap: files written: $(ls -A "$work/sfx")"
cmp -s "$work/set/DATA.A01" "$work/sfx/OUT.A01" && cmp -s "$work/set/DATA.A02" "$work/sfx/OUT.A02" ||
  fail "wrap: further volumes changed"
grep -q "OUT.EXE: 2 members, [0-9]* bytes packed into .*3 volumes" "$work/stdout" || fail "wrap: summary: $(cat "$work/stdout")"
extract_and_compare "wrap" "$work/sfx/OUT.EXE"

# The same set with its first volume behind 13 leading bytes (a false
# header id among them) and followed by 60 trailing ones: the archive is
# found where its main header's CRC checks; the bytes around it stay out.
mkdir -p "$work/lead" "$work/sfx2"
{ printf 'MZ\140\352junk\140\352xyz'; cat "$work/set/DATA.ARJ"; head -c 60 /dev/zero; } > "$work/lead/OLD.EXE"
cp "$work/set/DATA.A01" "$work/lead/OLD.A01" && cp "$work/set/DATA.A02" "$work/lead/OLD.A02"
"$tool" -o "$work/sfx2/NEW.EXE" --archive "$work/lead/OLD.EXE" > /dev/null 2> "$work/stderr" ||
  fail "leading bytes: kevra-build --archive: $(cat "$work/stderr")"
grep -q "OLD.EXE: 13 bytes before the archive left out" "$work/stderr" || fail "leading bytes: note: $(cat "$work/stderr")"
grep -q "OLD.EXE: 60 bytes behind the archive left out" "$work/stderr" || fail "trailing bytes: note: $(cat "$work/stderr")"
extract_and_compare "leading bytes" "$work/sfx2/NEW.EXE"

# Without an extension the output gets .EXE, so that its volumes are found.
mkdir -p "$work/bare"
"$tool" -q -o "$work/bare/SETUP" -m 0 -v 20k -C "$in" . 2> "$work/stderr" || fail "bare name: kevra-build: $(cat "$work/stderr")"
[ -f "$work/bare/SETUP.EXE" ] && [ -f "$work/bare/SETUP.A01" ] || fail "bare name: written: $(ls "$work/bare")"
extract_and_compare "bare name" "$work/bare/SETUP.EXE"

# A method the extractor refuses: the second member's method byte set to 4
# and its header CRC mended.
python3 - "$work/set/DATA.ARJ" "$work/M4.ARJ" <<'PY' || fail "could not make a method-4 archive"
import struct, sys, zlib
data = bytearray(open(sys.argv[1], 'rb').read())
at, seen = 0, 0
while True:
    size = struct.unpack_from('<H', data, at + 2)[0]
    if size == 0:
        break
    basic = at + 4
    if seen == 1:
        data[basic + 5] = 4
        struct.pack_into('<I', data, basic + size, zlib.crc32(bytes(data[basic:basic + size])))
        break
    at = basic + size + 4
    while struct.unpack_from('<H', data, at)[0]:
        at += 2 + struct.unpack_from('<H', data, at)[0] + 4
    at += 2
    if seen:
        at += struct.unpack_from('<I', data, basic + 12)[0]
    seen += 1
open(sys.argv[2], 'wb').write(bytes(data))
PY
cp "$work/set/DATA.A01" "$work/M4.A01" && cp "$work/set/DATA.A02" "$work/M4.A02"
mkdir -p "$work/out"
"$tool" -o "$work/out/M4.EXE" --archive "$work/M4.ARJ" > /dev/null 2> "$work/stderr"
[ $? = 2 ] || fail "method 4: not refused with exit code 2"
grep -q "M4.ARJ: .* is packed with a method above 3" "$work/stderr" || fail "method 4: message: $(cat "$work/stderr")"
[ -z "$(ls -A "$work/out")" ] || fail "method 4: left behind: $(ls -A "$work/out")"

# A set whose last volume is missing.
mkdir -p "$work/gap" && cp "$work/set/DATA.ARJ" "$work/set/DATA.A01" "$work/gap/"
"$tool" -o "$work/out/GAP.EXE" --archive "$work/gap/DATA.ARJ" > /dev/null 2> "$work/stderr"
[ $? = 2 ] || fail "missing volume: not refused with exit code 2"
grep -q "DATA.A01: the archive continues in .*DATA.A02, which cannot be read" "$work/stderr" ||
  fail "missing volume: message: $(cat "$work/stderr")"
[ -z "$(ls -A "$work/out")" ] || fail "missing volume: left behind: $(ls -A "$work/out")"

finish "ok: builder --archive"
