#!/bin/sh
# Installation mode on the DOS edition under DOSBox: a file built with
# `kevra-build -i` carrying the example installer's DOS edition, started with
# an empty command line, installs every member through the far-called
# service (split volumes included, TEMP honoured) and leaves no temporary
# program behind; a missing volume ends the installer's walk with a code and
# it goes on; the caller's registers survive every kind of call; the run
# ends with the installer's exit code; a file without an installer, or with
# a native one, says so.
#   sh dosbox_install.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
tool="$build/kevra-build"
stub="$build/dos/kevra_stub.bin"
installer="$build/dos/INSTALL.EXE"
probe="$build/dos/PROBE.EXE"
require_built "$tool" "$stub" "$installer" "$probe"
. "$source_dir/tests/e2e/dosbox_lib.sh"
dos_require_dosbox

in="$work/in"
mkdir -p "$in/DOCS"
text_lines 1500 "the text to install" > "$in/LONG.TXT"
head -c 40000 /dev/urandom > "$in/RANDOM.BIN"
echo "hello" > "$in/DOCS/HELLO.TXT"
: > "$in/EMPTY.TXT"

# check NAME DIR: DIR/INSTALL holds exactly the inputs, installed after a
# check of every member; no temporary program in DIR or DIR/TMP.
check() {
  diff -r "$in" "$2/INSTALL" > /dev/null || fail "$1: installed files differ from the inputs"
  [ ! -e "$2/~KEVRA~X.EXE" ] && [ ! -e "$2/TMP/~KEVRA~X.EXE" ] || fail "$1: temporary program left behind"
  grep -q "Installation ended: end of archive" "$DOS_CONSOLE" || fail "$1: $(cat "$DOS_CONSOLE")"
  # Every member tested first, then (a second InitARJ) every one extracted.
  grep -q "^Checking the archive .* OK" "$DOS_CONSOLE" || fail "$1: no check before the installation"
}

mkdir -p "$work/one" "$work/split" "$work/short" "$work/none"
"$tool" --stub "$stub" -o "$work/one/SETUP.EXE" -i "$installer" -C "$in" . > /dev/null || fail "kevra-build -i"
dos_run "$work/one" "SETUP.EXE"
[ "$DOS_EXIT" = 0 ] || fail "one volume: exit code '$DOS_EXIT'"
check "one volume" "$work/one"

# Split over volumes; the temporary program goes to TEMP.
"$tool" --stub "$stub" -m 0 -v 21k -o "$work/split/SETUP.EXE" -i "$installer" -C "$in" . > /dev/null || fail "kevra-build -v"
[ -f "$work/split/SETUP.A01" ] || fail "the split build made no second volume"
mkdir -p "$work/split/TMP"
DOS_BEFORE='SET TEMP=C:\TMP' dos_run "$work/split" "SETUP.EXE"
[ "$DOS_EXIT" = 0 ] || fail "volumes: exit code '$DOS_EXIT'"
check "volumes" "$work/split"
grep -q "next volume" "$DOS_CONSOLE" || fail "volumes: the installer was not asked for the next volume"

# The last volume missing: the check's walk ends with "terminated" deep
# inside the service, the installer gets its registers back, installs
# nothing and ends with its own exit code.
cp "$work/split/SETUP.EXE" "$work/split/SETUP.A01" "$work/short/"
dos_run "$work/short" "SETUP.EXE"
[ "$DOS_EXIT" = 1 ] || fail "missing volume: exit code '$DOS_EXIT' (the installer's is 1)"
grep -q "Installation ended: terminated" "$DOS_CONSOLE" || fail "missing volume: $(cat "$DOS_CONSOLE")"
[ ! -e "$work/short/~KEVRA~X.EXE" ] || fail "missing volume: temporary program left behind"
[ -z "$(find "$work/short/INSTALL" -type f 2> /dev/null)" ] || fail "missing volume: files installed from an incomplete archive"

# The caller's SI, DI, BP, DS and ES come back from every kind of call, also
# from one that the HandlingRoutine stops deep inside the decoder.
mkdir -p "$work/probe"
"$tool" --stub "$stub" -o "$work/probe/SETUP.EXE" -i "$probe" -C "$in" . > /dev/null || fail "kevra-build -i probe"
dos_run "$work/probe" "SETUP.EXE"
grep -q "registers: all kept" "$DOS_CONSOLE" || fail "registers: $(cat "$DOS_CONSOLE")"

# run_installer WHAT FILE CODE [CONSOLE]: a file carrying installer FILE
# ends with exit code CODE (and prints CONSOLE after the banner) and leaves
# no temporary program behind.
mkdir -p "$work/code"
run_installer() {
  "$tool" --stub "$stub" -o "$work/code/SETUP.EXE" -i "$2" -C "$in" . > /dev/null || fail "$1: kevra-build -i"
  dos_run "$work/code" "SETUP.EXE"
  [ "$DOS_EXIT" = "$3" ] || fail "$1: exit code '$DOS_EXIT', expected $3"
  if [ $# -gt 3 ]; then
    printf "KEVRA Small\r\n$4" > "$work/expected"
    cmp -s "$work/expected" "$DOS_CONSOLE" || fail "$1: $(od -c "$DOS_CONSOLE" | head -5)"
  fi
  [ ! -e "$work/code/~KEVRA~X.EXE" ] || fail "$1: temporary program left behind"
}

# The installer's own exit code is the run's: a .COM that ends with 7.
printf '\270\007\114\315\041' > "$work/EXIT7.COM"  # mov ax, 4C07h; int 21h
run_installer "installer's exit code" "$work/EXIT7.COM" 7

# A native installer is refused in one line.
printf '#!/bin/sh\nexit 0\n' > "$work/native"
run_installer "native installer" "$work/native" 1 \
  "This installation routine is not a DOS program: run the archive with kevra.\r\n"

# An installer DOS cannot start (it asks for more memory than there is):
# the temporary-file message.
python3 - "$work/HUGE.EXE" <<'PY'
import struct, sys
header = struct.pack('<2s13H', b'MZ', 64, 1, 0, 2, 0xFFFF, 0xFFFF, 0, 0x100, 0, 0, 0, 0x1C, 0)
open(sys.argv[1], 'wb').write(header.ljust(32, b'\0') + b'\xcd\x20'.ljust(32, b'\x90'))
PY
run_installer "installer that cannot start" "$work/HUGE.EXE" 1 \
  "Cannot create/write temporary file. Either specify a TEMP envir. variable,\r\r\nor run archive with a command line switch (/? for help).\r\r\n"

# No installer: the message, exit code 1.
"$tool" --stub "$stub" -o "$work/none/SETUP.EXE" -C "$in" . > /dev/null || fail "kevra-build"
dos_run "$work/none" "SETUP.EXE"
[ "$DOS_EXIT" = 1 ] || fail "without an installer: exit code '$DOS_EXIT'"
printf "KEVRA Small\r\nThis archive doesn't contain an installation routine.\r\r\nRun archive with a command line switch (/? for help)." > "$work/expected"
cmp -s "$work/expected" "$DOS_CONSOLE" || fail "without an installer: $(od -c "$DOS_CONSOLE" | head -5)"
[ ! -e "$work/none/~KEVRA~X.EXE" ] || fail "without an installer: temporary program left behind"

finish "DOS installation: all passed"
