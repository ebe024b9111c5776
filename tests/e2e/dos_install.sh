#!/bin/sh
# The DOS edition's installation mode in DOSBox: the file carries a small
# installation program (tests/support/dos_probe_installer.S) that calls back
# through the service entry, walks the archive with InitARJ, GetARJFilename
# and TestARJ, and prints the codes and a mark per HandlingRoutine call. A
# damaged member comes back as the CRC-error code and the walk goes on.
#   sh dos_install.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
. "$source_dir/tests/e2e/dosbox_lib.sh"
stub="$build/dos/kevra_stub.bin"
require_built "$stub"
dos_require_dosbox

check() {
  [ "$DOS_EXIT" = "$2" ] || fail "$1: exit code '${DOS_EXIT}', expected $2"
  printf "$3" > "$work/expected"
  cmp -s "$DOS_CONSOLE" "$work/expected" || fail "$1: console differs: $(od -c "$DOS_CONSOLE" | head -8)"
}

${CC:-gcc} -m32 -c -o "$work/probe.o" "$2/tests/support/dos_probe_installer.S" &&
  ld -m elf_i386 -Ttext 0x100 --oformat binary -o "$work/PROBE.COM" "$work/probe.o" ||
  { echo "FAIL: could not assemble the probe installer" >&2; exit 1; }

mkdir -p "$work/files" "$work/dos"
printf 'hello\r\n' > "$work/files/A.TXT"
seq 1 3000 > "$work/files/B.TXT"
"$build/kevra-build" --stub "$stub" -m 0 -i "$work/PROBE.COM" -o "$work/SETUP.EXE" -C "$work/files" A.TXT B.TXT \
  > "$work/build.log" 2>&1 || { echo "FAIL: kevra-build: $(head -3 "$work/build.log")" >&2; exit 1; }

cp "$work/SETUP.EXE" "$work/dos/SETUP.EXE"
dos_run "$work/dos" "SETUP.EXE"
check "walk" 0 'KEVRA Small\r\n0\r\nA.TXT *0\r\nB.TXT *-1\r\n'
[ -z "$(ls "$work/dos" | grep -iv '^\(SETUP.EXE\|OUT.TXT\|RUN.BAT\|RAN.TXT\|EL[0-9]*.TXT\)$')" ] ||
  fail "walk: files left behind: $(ls "$work/dos")"

# B.TXT is stored; one changed byte of its data is a CRC error (-3) that
# unwinds the service call, and the walk reads the end of the archive next.
python3 - "$work/SETUP.EXE" "$work/dos/SETUP.EXE" <<'PY' || fail "could not damage the member"
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.index(b'\n1500\n')
data[at + 1] ^= 0x01
open(sys.argv[2], 'wb').write(bytes(data))
PY
dos_run "$work/dos" "SETUP.EXE"
check "damaged member" 0 'KEVRA Small\r\n0\r\nA.TXT *0\r\nB.TXT *-3\r\n'

finish
