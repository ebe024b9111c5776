#!/bin/sh
# The DOS edition's Loader in DOSBox, on files made by kevra-build with the
# DOS stub: a good file (same console bytes and exit code as `kevra` on the
# same file), the fallback name KV.EXE when the own path is not used (DOS
# 2.x), neither file, a file cut at the end of the load image, a module byte
# changed.
#   sh dos_loader.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
. "$source_dir/tests/e2e/dosbox_lib.sh"
stub="$build/dos/kevra_stub.bin"
require_built "$stub"
dos_require_dosbox

# check NAME EXPECTED_CODE EXPECTED_CONSOLE_FILE: after dos_run.
check() {
  [ "$DOS_EXIT" = "$2" ] || fail "$1: exit code '${DOS_EXIT}', expected $2"
  cmp -s "$DOS_CONSOLE" "$3" || fail "$1: console differs: $(od -c "$DOS_CONSOLE" | head -5)"
}

mkdir -p "$work/files/docs" "$work/dos"
printf 'hello, world\r\n' > "$work/files/README.TXT"
text_lines 200 "a text that compresses" > "$work/files/docs/LONG.TXT"
if ! "$build/kevra-build" --stub "$stub" -o "$work/GOOD.EXE" -C "$work/files" . > "$work/build.log" 2>&1; then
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
starts_with_banner "$DOS_CONSOLE" || fail "good file: no banner first"
cp "$DOS_CONSOLE" "$work/good.out"
good_code=$DOS_EXIT

# DOS 2.x: the environment is not searched, KV.EXE in the current directory
# is opened instead; the program run is a cut copy, so a good result proves
# the other file was read.
make_damaged_copies "$work/GOOD.EXE" "$work" || fail "could not make the damaged copies"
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

finish
