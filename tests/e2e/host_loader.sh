#!/bin/sh
# The host edition's Loader on real files: `kevra` runs self-extracting files
# made by kevra-build (good, own file unreadable with KV.EXE beside, neither, cut at
# the end of the load image, a module byte changed), plain archives, and
# refuses what it cannot run with a host error.
#   sh host_loader.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"

# run NAME EXPECTED_CODE EXPECTED_STDOUT_FILE|- [kevra arguments...]
# Runs kevra in $work/run with no terminal and compares stdout and exit code
# (with "-" only the code and the banner at the start are checked).
run() {
  name=$1; code=$2; expected=$3; shift 3
  (cd "$work/run" && KEVRA_CONSOLE=raw "$kevra" "$@" < /dev/null > "$work/out" 2> "$work/err")
  got=$?
  [ "$got" = "$code" ] || fail "$name: exit code $got, expected $code ($(cat "$work/err"))"
  if [ "$expected" = - ]; then
    starts_with_banner "$work/out" || fail "$name: output does not begin with the banner"
    if grep -q 'SFX Error\|REN to KV.EXE' "$work/out"; then fail "$name: the Loader reported an error"; fi
  else
    cmp -s "$work/out" "$expected" || fail "$name: stdout differs: $(od -c "$work/out" | head -5)"
  fi
}

mkdir -p "$work/files/docs" "$work/run"
printf 'hello, world\r\n' > "$work/files/README.TXT"
text_lines 200 "a text that compresses" > "$work/files/docs/LONG.TXT"

# Host errors: no FILE, a file of another kind, a tail DOS cannot carry.
"$kevra" > /dev/null 2>&1; [ $? = 2 ] || fail "no FILE: expected exit code 2"
printf 'just text\n' > "$work/run/TEXT.EXE"
run "foreign file" 2 "$(expect '' empty)" TEXT.EXE -t
[ "$(cat "$work/err")" = "kevra: TEXT.EXE: no ARJ archive found" ] || fail "foreign file: message $(cat "$work/err")"
long=$(printf '%0130d' 0)
run "tail too long" 2 "$(expect '' empty)" TEXT.EXE "$long"

# A FILE that is not there is a mistyped name, whatever lies beside it.
run "missing file" 2 "$(expect '' empty)" MISSING.EXE -t
[ "$(cat "$work/err")" = "kevra: MISSING.EXE: No such file or directory" ] || fail "missing file: message $(cat "$work/err")"

# A FILE the program cannot open (a directory) and no KV.EXE: the banner and
# the Loader's own message.
mkdir "$work/run/UNREAD.EXE"
run "neither" 1 "$(expect 'KEVRA Small\r\nREN to KV.EXE' ren)" UNREAD.EXE -t

# A plain ARJ archive runs without a module.
if "$build/kevra-build" --plain -o "$work/run/PLAIN.ARJ" -C "$work/files" . > /dev/null 2>&1; then
  run "plain archive" 0 - PLAIN.ARJ -t
else
  fail "kevra-build --plain could not write an archive"
fi

# Self-extracting files need the DOS stub inside kevra-build.
if ! "$build/kevra-build" -o "$work/run/GOOD.EXE" -C "$work/files" . > "$work/build.log" 2>&1; then
  echo "SKIPPED: kevra-build cannot write a self-extracting file here ($(head -1 "$work/build.log")); only the host errors, the missing file and the plain archive were checked" >&2
  [ $failures = 0 ] || exit 1
  exit 77
fi

run "good file" 0 - GOOD.EXE -t
cp "$work/run/GOOD.EXE" "$work/run/KV.EXE"
run "own file unreadable, KV.EXE beside" 0 - UNREAD.EXE -t
run "mistyped name, KV.EXE beside" 2 "$(expect '' empty)" typo.exe -t
[ "$(cat "$work/err")" = "kevra: typo.exe: No such file or directory" ] || fail "mistyped name: message $(cat "$work/err")"
rm "$work/run/KV.EXE"

# Damaged copies: cut at the end of the load image, a module byte changed.
make_damaged_copies "$work/run/GOOD.EXE" "$work/run" || fail "could not make the damaged copies"
sfx_error=$(expect 'KEVRA Small\r\nSFX Error\a' sfx)
run "cut at the end of the load image" 1 "$sfx_error" CUT.EXE -t
run "a module byte changed" 1 "$sfx_error" CHANGED.EXE -t

finish
