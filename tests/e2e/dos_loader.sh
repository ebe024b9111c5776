#!/bin/sh
# The DOS edition's Loader in DOSBox, on files made by kevra-build with the
# DOS stub: a good file (same console bytes and exit code as `kevra` on the
# same file), the fallback name KV.EXE when the own path is not used (DOS
# 2.x), neither file, a file cut at the end of the load image, a module byte
# changed.
#   sh dos_loader.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
. "$2/tests/e2e/dosbox_lib.sh"
stub="$build/dos/kevra_stub.bin"
if [ ! -f "$stub" ]; then
  echo "SKIPPED: no DOS stub was built ($stub)" >&2
  exit 77
fi
dos_require_dosbox
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# check NAME EXPECTED_CODE EXPECTED_CONSOLE_FILE: after dos_run.
check() {
  [ "$DOS_EXIT" = "$2" ] || fail "$1: exit code '${DOS_EXIT}', expected $2"
  cmp -s "$DOS_CONSOLE" "$3" || fail "$1: console differs: $(od -c "$DOS_CONSOLE" | head -5)"
}

expect() { printf "$1" > "$work/expected.$2"; echo "$work/expected.$2"; }

mkdir -p "$work/files/docs" "$work/dos"
printf 'hello, world\r\n' > "$work/files/README.TXT"
i=0; while [ $i -lt 200 ]; do echo "line $i of a text that compresses"; i=$((i + 1)); done > "$work/files/docs/LONG.TXT"
if ! "$build/kevra-build" --stub "$stub" -o "$work/GOOD.EXE" "$work/files" > "$work/build.log" 2>&1; then
  fail "kevra-build could not write a self-extracting file: $(head -3 "$work/build.log")"
  exit 1
fi

# Good file: what `kevra` prints for it, byte for byte, and its exit code.
cp "$work/GOOD.EXE" "$work/dos/SFX.EXE"
dos_run "$work/dos" "SFX.EXE -t"
if [ -x "$build/kevra" ]; then
  (cd "$work" && KEVRA_CONSOLE=raw "$build/kevra" GOOD.EXE -t < /dev/null > "$work/host.out" 2> /dev/null)
  check "good file" $? "$work/host.out"
else
  [ "$DOS_EXIT" = 0 ] || fail "good file: exit code '${DOS_EXIT}'"
fi
printf 'KEVRA Small\r\n' > "$work/banner"
head -c 13 "$DOS_CONSOLE" | cmp -s - "$work/banner" || fail "good file: no banner first"
cp "$DOS_CONSOLE" "$work/good.out"
good_code=$DOS_EXIT

# DOS 2.x: the environment is not searched, KV.EXE in the current directory
# is opened instead; the program run is a cut copy, so a good result proves
# the other file was read.
python3 - "$work/GOOD.EXE" "$work" <<'PY' || fail "could not make the damaged copies"
import struct, sys
data = open(sys.argv[1], 'rb').read()
last, pages = struct.unpack_from('<HH', data, 2)
image_end = pages * 512 if last == 0 else (pages - 1) * 512 + last
header, ip, cs = struct.unpack_from('<H', data, 8)[0] * 16, *struct.unpack_from('<HH', data, 20)
entry = header + ((cs * 16 + ip) & 0xFFFFF)
compressed = struct.unpack_from('<I', data, entry - 22)[0]  # ModuleConstants: 12 bytes before BuildParameters
open(sys.argv[2] + '/CUT.EXE', 'wb').write(data[:image_end])
changed = bytearray(data)
changed[image_end + compressed // 2] ^= 0xFF
open(sys.argv[2] + '/CHANGED.EXE', 'wb').write(bytes(changed))
PY
cp "$work/CUT.EXE" "$work/dos/SFX.EXE"
cp "$work/GOOD.EXE" "$work/dos/KV.EXE"
DOS_BEFORE="VER SET 2 0" dos_run "$work/dos" "SFX.EXE -t"
check "DOS 2: KV.EXE beside" "$good_code" "$work/good.out"
rm "$work/dos/KV.EXE"
DOS_BEFORE="VER SET 2 0" dos_run "$work/dos" "SFX.EXE -t"
check "DOS 2: neither" 1 "$(expect 'KEVRA Small\r\nREN to KV.EXE' ren)"

sfx_error=$(expect 'KEVRA Small\r\nSFX Error\a' sfx)
dos_run "$work/dos" "SFX.EXE -t"
check "cut at the end of the load image" 1 "$sfx_error"
cp "$work/CHANGED.EXE" "$work/dos/SFX.EXE"
dos_run "$work/dos" "SFX.EXE -t"
check "a module byte changed" 1 "$sfx_error"

[ $failures = 0 ]
