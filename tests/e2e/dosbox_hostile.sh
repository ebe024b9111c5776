#!/bin/sh
# The hostile-archive table under DOSBox: every case the DOS edition can meet
# ends with the exit code, console bytes and files that `kevra` gives (raw
# console), and that the table expects.
#   sh dosbox_hostile.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
maker="$build/make_hostile_archives"
stub="$build/dos/kevra_stub.bin"
require_built "$kevra" "$maker" "$stub"
. "$source_dir/tests/e2e/dosbox_lib.sh"
dos_require_dosbox

"$maker" "$stub" "$work/cases" || { echo "FAIL: make_hostile_archives"; exit 1; }

# Files and their checksums, names in upper case (DOSBox shows DOS names so).
listing() {
  (cd "$1" && find . -type f | while read -r f; do echo "$f $(cksum < "$f")"; done) | tr a-z A-Z | sort
}

for case in "$work"/cases/*/; do
  name=$(basename "$case")
  [ -f "$case/host-only" ] && continue
  tail=$(cat "$case/tail")
  rm -rf "$work/dos" "$work/host"
  cp -r "$case/start" "$work/dos"
  cp -r "$case/start" "$work/host"
  if [ -s "$case/keys" ]; then dos_run "$work/dos" "SETUP.EXE $tail" "$case/keys"; else dos_run "$work/dos" "SETUP.EXE $tail"; fi
  mv "$DOS_CONSOLE" "$work/dos.console"
  rm -f "$work/dos/RAN.TXT" "$work/dos"/EL*.TXT "$work/dos/RUN.BAT" "$work/dos/KEYS.TXT"
  (cd "$work/host" && KEVRA_CONSOLE=raw "$kevra" SETUP.EXE $tail < "$case/keys" > "$work/host.console" 2> "$work/err")
  host_exit=$?
  [ "$DOS_EXIT" = "$host_exit" ] || fail "$name: exit codes differ: DOS '$DOS_EXIT', host $host_exit"
  [ "$host_exit" = "$(cat "$case/exit")" ] || fail "$name: exit code $host_exit, expected $(cat "$case/exit")"
  cmp -s "$work/dos.console" "$work/host.console" ||
    fail "$name: consoles differ: DOS $(tail -c 200 "$work/dos.console" | od -c | head -5) host $(tail -c 200 "$work/host.console" | od -c | head -5)"
  [ "$(listing "$work/dos")" = "$(listing "$work/host")" ] ||
    fail "$name: files differ: DOS $(listing "$work/dos") host $(listing "$work/host")"
  [ "$(listing "$work/host")" = "$(listing "$case/expect")" ] || fail "$name: files not as expected: $(listing "$work/host")"
done

finish "ok: hostile archives, DOS and host editions agree"
