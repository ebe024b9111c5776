#!/bin/sh
# A 3 KB archive whose member header claims 4 GB: kevra stops once the
# member's compressed data is used up ("CRC Error", exit 1, no file left)
# instead of writing gigabytes of zeros; with -3 (the 16-bit decoder) alike,
# byte for byte.
#   sh host_claimed_size.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
require_built "$kevra" "$tool"

mkdir -p "$work/in"
text_lines 150 "a member of three kilobytes" > "$work/in/BIG.DAT"
"$tool" -o "$work/BIG.EXE" -m 1 -C "$work/in" BIG.DAT > /dev/null || fail "kevra-build"

# The member header is the second header id; its original size (basic
# header offset 16) becomes 0xFFFFFFFF and its CRC-32 is made to match.
python3 - "$work/BIG.EXE" <<'PY'
import struct, sys, zlib
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
def valid_header(at):
    size = struct.unpack_from("<H", data, at + 2)[0]
    return 30 <= size <= 2600 and at + 8 + size <= len(data) and \
        zlib.crc32(data[at + 4:at + 4 + size]) == struct.unpack_from("<I", data, at + 4 + size)[0]
headers = [at for at in range(len(data) - 8) if data[at:at + 2] == b"\x60\xea" and valid_header(at)]
at = headers[1]  # the main header, then the member's
size = struct.unpack_from("<H", data, at + 2)[0]
struct.pack_into("<I", data, at + 4 + 16, 0xFFFFFFFF)
struct.pack_into("<I", data, at + 4 + size, zlib.crc32(data[at + 4:at + 4 + size]))
open(path, "wb").write(data)
PY

for switches in "-x -y" "-x -y -3" "-t"; do
  out="$work/out"
  rm -rf "$out" && mkdir -p "$out"
  (cd "$out" && KEVRA_CONSOLE=raw timeout 20 "$kevra" "$work/BIG.EXE" $switches < /dev/null > "$work/console" 2> "$work/err")
  code=$?
  [ $code = 1 ] || fail "$switches: exit $code (124: still decoding after 20 s)"
  LC_ALL=C grep -q 'CRC Error' "$work/console" || fail "$switches: no CRC Error"
  [ ! -e "$out/BIG.DAT" ] || fail "$switches: BIG.DAT left behind"
  [ "$(stat -c %s "$work/console")" -lt 100 ] || fail "$switches: $(stat -c %s "$work/console") console bytes"
  [ "$switches" = "-x -y" ] && cp "$work/console" "$work/console.fast"
  [ "$switches" = "-x -y -3" ] && { cmp -s "$work/console" "$work/console.fast" || fail "-3 prints other bytes"; }
done
finish "a header claiming 4 GB ends in CRC Error"
