#!/bin/sh
# `kevra [-C DIR] [--help] [--version] FILE [command tail...]`: the host's own
# options before FILE, the command tail behind it untouched, host
# destinations written with \ or reached with -C, and the console rendered
# as a DOS screen in a pipe under a UTF-8 locale.
#   sh host_options.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
require_built "$kevra" "$build/kevra-build"

mkdir -p "$work/files/docs" "$work/run"
printf 'hello, world\r\n' > "$work/files/README.TXT"
text_lines 300 "a text that compresses" > "$work/files/docs/LONG.TXT"
"$build/kevra-build" --plain -o "$work/run/S.ARJ" -C "$work/files" . > /dev/null 2>&1 || fail "kevra-build could not write S.ARJ"
"$build/kevra-build" --plain -v 2k -o "$work/run/SET.ARJ" -C "$work/files" . > /dev/null 2>&1 || fail "kevra-build could not write SET.ARJ"

# check NAME EXPECTED_CODE [kevra arguments...]: runs kevra in $work/run,
# stdout in $work/out, stderr in $work/err.
check() {
  name=$1; code=$2; shift 2
  (cd "$work/run" && KEVRA_CONSOLE=raw "$kevra" "$@" < /dev/null > "$work/out" 2> "$work/err")
  got=$?
  [ "$got" = "$code" ] || fail "$name: exit code $got, expected $code ($(cat "$work/err"))"
}

check "--version" 0 --version
grep -q '^kevra (KEVRA Small) [0-9]' "$work/out" || fail "--version: $(cat "$work/out")"
check "--help" 0 --help
grep -q '^usage: kevra \[-C DIR\] FILE' "$work/out" || fail "--help: no usage on stdout"
grep -q "'out\\\\'" "$work/out" || fail "--help: does not show a destination written with \\"
check "no FILE" 2
grep -q '^usage: kevra' "$work/err" || fail "no FILE: no usage on stderr"
check "a DOS switch before FILE" 2 -x S.ARJ
[ "$(head -1 "$work/err")" = "kevra: unknown option -x (the program's own options go after FILE)" ] ||
  fail "a DOS switch before FILE: $(cat "$work/err")"
check "-C a missing directory" 2 -C NOPE S.ARJ -t
[ "$(cat "$work/err")" = "kevra: NOPE: No such file or directory" ] || fail "-C a missing directory: $(cat "$work/err")"

# Behind FILE every word is the program's: --help is no host option, and
# /t is the same switch as -t.
check "-t" 0 S.ARJ -t
cp "$work/out" "$work/dash.out"
check "/t" 0 S.ARJ /t
cmp -s "$work/out" "$work/dash.out" || fail "/t differs from -t"
check "--help behind FILE" 0 S.ARJ --help
if grep -q 'usage: kevra' "$work/out"; then fail "--help behind FILE was taken by kevra"; fi
starts_with_banner "$work/out" || fail "--help behind FILE: the program did not run"

# A host destination written with \.
check "destination with \\" 0 S.ARJ -x -y 'OUT\'
diff -r "$work/files" "$work/run/OUT" > /dev/null || fail "destination with \\: files differ"

# -C: FILE, the destination and the further volumes are found there.
mkdir -p "$work/elsewhere/dest"
(cd "$work/elsewhere" && printf 'YYYY' | KEVRA_CONSOLE=raw "$kevra" -C dest ../../run/SET.ARJ -x -y > "$work/out" 2> "$work/err")
code=$?
[ $code = 0 ] || fail "-C DIR with volumes: exit code $code ($(cat "$work/err"))"
diff -r "$work/files" "$work/elsewhere/dest" > /dev/null || fail "-C DIR with volumes: files differ"
[ ! -e "$work/elsewhere/README.TXT" ] || fail "-C DIR: a file written outside DIR"

# The console: raw in a pipe under a locale that is not UTF-8, rendered (rows
# of 80 columns, code page 437 as UTF-8) in a pipe under a UTF-8 locale.
if locale -a 2> /dev/null | grep -qi '^c\.utf-\?8$'; then
  (cd "$work/run" && KEVRA_CONSOLE=raw "$kevra" S.ARJ -l > "$work/raw.out" 2>&1)
  (cd "$work/run" && env -u KEVRA_CONSOLE LC_ALL=C "$kevra" S.ARJ -l > "$work/c.out" 2>&1)
  cmp -s "$work/raw.out" "$work/c.out" || fail "pipe under the C locale: not the raw bytes"
  (cd "$work/run" && env -u KEVRA_CONSOLE LC_ALL=C.UTF-8 "$kevra" S.ARJ -l > "$work/utf8.out" 2>&1)
  python3 - "$work/raw.out" "$work/utf8.out" <<'PY' || fail "pipe under a UTF-8 locale: not the DOS screen (above)"
import sys
raw = open(sys.argv[1], 'rb').read()
shown = open(sys.argv[2], 'rb').read().decode('utf-8')
# The screen: 80 columns, CR back to the row's start, LF down, a wrap after
# the 80th column; the rows as text.
rows, row, column = [], '', 0
for byte in raw.decode('cp437'):
    if byte == '\r':
        column = 0
    elif byte == '\n':
        rows.append(row); row = ' ' * column
    elif byte != '\a':
        row = row[:column] + byte + row[column + 1:]; column += 1
        if column == 80:
            rows.append(row); row, column = '', 0
expected = '\n'.join(rows + [row])
if shown != expected:
    print('rendered:\n' + shown + '\nexpected:\n' + expected, file=sys.stderr)
    sys.exit(1)
if max(len(r) for r in shown.split('\n')) > 80 or '─' * 12 not in shown.split('\n')[3]:
    print('rows are not 80 columns', file=sys.stderr)
    sys.exit(1)
PY
else
  echo "note: no C.UTF-8 locale; the rendered pipe was not checked" >&2
fi

finish
