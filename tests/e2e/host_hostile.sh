#!/bin/sh
# The hostile-archive table (tests/support/hostile_archives.h) run by `kevra`
# end to end: for every case the exit code, the console bytes (raw) and every
# file in the directory afterwards.
#   sh host_hostile.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
maker="$build/make_hostile_archives"
stub="$build/dos/kevra_stub.bin"
require_built "$kevra" "$maker" "$stub"

"$maker" "$stub" "$work/cases" || { echo "FAIL: make_hostile_archives"; exit 1; }
printf 'KEVRA Small\r\n\r\n' > "$work/banner"

for case in "$work"/cases/*/; do
  name=$(basename "$case")
  rm -rf "$work/run"
  cp -r "$case/start" "$work/run"
  (cd "$work/run" && KEVRA_CONSOLE=raw "$kevra" SETUP.EXE $(cat "$case/tail") < "$case/keys" > "$work/console" 2> "$work/err")
  code=$?
  [ "$code" = "$(cat "$case/exit")" ] || fail "$name: exit code $code, expected $(cat "$case/exit"): $(cat "$work/err")"
  if [ -f "$case/ends-only" ]; then
    size=$(wc -c < "$case/console")
    tail -c "$size" "$work/console" | cmp -s - "$case/console" || fail "$name: console ends with $(tail -c 120 "$work/console" | od -c | head -4)"
  else
    cat "$work/banner" "$case/console" | cmp -s - "$work/console" || fail "$name: console $(od -c "$work/console" | head -6)"
  fi
  diff -r "$work/run" "$case/expect" > "$work/diff" 2>&1 || fail "$name: files differ: $(head -5 "$work/diff")"
done

finish "ok: hostile archives on the host"
