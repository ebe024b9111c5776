#!/bin/sh
# The host edition's files: names found as DOS finds them (without regard to
# case), an old file kept whole when its replacement fails, symbolic links in
# the destination never followed, and signals that leave no partial file.
#   sh host_files.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
require_built "$kevra" "$tool"
command -v python3 > /dev/null || { echo "SKIPPED: python3 is needed to send signals at a question" >&2; exit 77; }

# kevra FILE TAIL... in DIR with KEYS on standard input; console raw to $work/out.
run_in() {
  dir=$1 keys=$2; shift 2
  (cd "$dir" && printf "$keys" | KEVRA_CONSOLE=raw "$kevra" "$@" > "$work/out" 2> "$work/err")
}

console_is() {
  printf "$1" > "$work/expected"
  cmp -s "$work/out" "$work/expected" || fail "$2: console: $(od -c "$work/out" | head -6)"
}

content_is() {
  [ "$(cat "$1" 2> /dev/null)" = "$2" ] || fail "$3: $1 holds '$(cat "$1" 2>&1)', not '$2'"
}

# Nothing but the names given in DIR (no temporary left behind either).
only_names() {
  dir=$1 what=$2; shift 2
  listed=$(cd "$dir" && ls -A | tr '\n' ' ')
  [ "${listed% }" = "$*" ] || fail "$what: $dir holds '$listed', expected '$*'"
}

# pack OUT [OPTION...] DIR: DIR's contents at the archive's root.
pack() {
  out=$1; shift
  options=""
  while [ $# -gt 1 ]; do options="$options $1"; shift; done
  "$tool" -o "$out" $options -C "$1" . > /dev/null 2> "$work/pack.err" || fail "kevra-build $out: $(cat "$work/pack.err")"
}

banner='KEVRA Small\r\n\r\n'

# ---- Names resolved without regard to case --------------------------------
mkdir -p "$work/case/in/sub" "$work/case/out/SUB"
echo new > "$work/case/in/readme.txt"
echo x > "$work/case/in/sub/x"
pack "$work/case/C.EXE" -m 0 "$work/case/in"
echo old > "$work/case/out/README.TXT"

run_in "$work/case/out" 'n' "$work/case/C.EXE" -x
console_is "${banner}readme.txt Overwrite [Y/N] N  Skipped\r\nsub\\\\x \257\r\n" "case, declined"
content_is "$work/case/out/README.TXT" old "case, declined"
content_is "$work/case/out/SUB/x" x "case: the member went into the existing SUB"
only_names "$work/case/out" "case, declined" README.TXT SUB

run_in "$work/case/out" '' "$work/case/C.EXE" -x -y
content_is "$work/case/out/README.TXT" new "case, overwritten"
only_names "$work/case/out" "case, overwritten" README.TXT SUB

# Two members whose names differ only in case are one file, as on DOS: the
# second finds the file the first made, in a directory already looked through.
# (kevra-build refuses to pack such names: the second is renamed afterwards,
# its header CRC mended.)
mkdir -p "$work/twin/in" "$work/twin/out"
echo first > "$work/twin/in/A.TXT"
echo second > "$work/twin/in/b.txt"
pack "$work/twin/T.EXE" -m 0 "$work/twin/in"
python3 - "$work/twin/T.EXE" <<'PY'
import struct, sys, zlib
data = bytearray(open(sys.argv[1], 'rb').read())
name = data.rindex(b'b.txt\0')
data[name] = ord('a')
header = data.rindex(b'\x60\xea', 0, name)
size = struct.unpack_from('<H', data, header + 2)[0]
struct.pack_into('<I', data, header + 4 + size, zlib.crc32(bytes(data[header + 4:header + 4 + size])))
open(sys.argv[1], 'wb').write(bytes(data))
PY
run_in "$work/twin/out" 'n' "$work/twin/T.EXE" -x
console_is "${banner}A.TXT \257\r\na.txt Overwrite [Y/N] N  Skipped\r\n" "names differing in case"
content_is "$work/twin/out/A.TXT" first "names differing in case"
only_names "$work/twin/out" "names differing in case" A.TXT

# The program's own file and the next volume's name, spelt otherwise.
head -c 150000 /dev/urandom > "$work/case/in/sub/BIG.BIN"
pack "$work/case/V.EXE" -m 0 -v 100k "$work/case/in"
(cd "$work/case" && mv V.EXE v.exe && mv V.A01 v.a01)
mkdir -p "$work/case/vol"
run_in "$work/case/vol" 'yyy' "$work/case/V.EXE" -x -y
code=$?
[ $code = 0 ] || fail "case, volumes: exit code $code: $(cat "$work/out")"
cmp -s "$work/case/in/sub/BIG.BIN" "$work/case/vol/sub/BIG.BIN" || fail "case, volumes: BIG.BIN not whole"

# ---- A failed replacement keeps the old file ------------------------------
mkdir -p "$work/keep/big" "$work/keep/crc" "$work/keep/out"
head -c 2000000 /dev/urandom > "$work/keep/big/DATA.BIN"
pack "$work/keep/BIG.EXE" -m 0 "$work/keep/big"
text_lines 200 "member data" > "$work/keep/crc/DATA.BIN"
pack "$work/keep/CRC.EXE" -m 0 "$work/keep/crc"
python3 - "$work/keep/CRC.EXE" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[data.rindex(b'line 100 of member data')] ^= 0x20
open(sys.argv[1], 'wb').write(bytes(data))
PY

echo old > "$work/keep/out/DATA.BIN"
# A full disk: writes past 1000 blocks fail (EFBIG) instead of ending the program.
(trap '' XFSZ; ulimit -f 1000 && run_in "$work/keep/out" '' "$work/keep/BIG.EXE" -x -y)
code=$?
[ $code = 1 ] || fail "disk full: exit code $code"
tail -c 12 "$work/out" | grep -q 'Write Error' || fail "disk full: no Write Error: $(tail -c 40 "$work/out")"
content_is "$work/keep/out/DATA.BIN" old "disk full"
only_names "$work/keep/out" "disk full" DATA.BIN

run_in "$work/keep/out" '' "$work/keep/CRC.EXE" -x -y
code=$?
[ $code = 1 ] || fail "CRC Error: exit code $code"
console_is "${banner}DATA.BIN \257CRC Error\a" "CRC Error"
content_is "$work/keep/out/DATA.BIN" old "CRC Error"
only_names "$work/keep/out" "CRC Error" DATA.BIN

rm -f "$work/keep/out/DATA.BIN"
run_in "$work/keep/out" '' "$work/keep/CRC.EXE" -x -y
only_names "$work/keep/out" "CRC Error on a new file"

# A split member made read-only by its first piece: like DOS, the next piece
# cannot open it for writing, and the incomplete file goes.
mkdir -p "$work/keep/ro" "$work/keep/roout"
head -c 150000 /dev/urandom > "$work/keep/ro/RO.BIN"
chmod 444 "$work/keep/ro/RO.BIN"
pack "$work/keep/RO.EXE" -m 0 -v 100k "$work/keep/ro"
run_in "$work/keep/roout" 'yy' "$work/keep/RO.EXE" -x -y
code=$?
[ $code = 1 ] || fail "read-only split member: exit code $code"
tail -c 20 "$work/out" | grep -q 'RO.BIN  Skipped' || fail "read-only split member: $(tail -c 60 "$work/out")"
only_names "$work/keep/roout" "read-only split member"

# ---- Links in the destination ---------------------------------------------
mkdir -p "$work/link/in/a" "$work/link/elsewhere" "$work/link/out" "$work/link/real"
echo member > "$work/link/in/a/x"
pack "$work/link/DIR.EXE" -m 0 "$work/link/in"
rm -r "$work/link/in/a"
echo member > "$work/link/in/f"
echo member > "$work/link/in/d"
pack "$work/link/FILE.EXE" -m 0 "$work/link/in"
echo victim > "$work/link/victim"
chmod 600 "$work/link/victim"
touch -d '2001-02-03 04:05:06' "$work/link/victim"
ln -s "$work/link/elsewhere" "$work/link/out/a"
ln -s ../victim "$work/link/out/f"
ln -s ../nowhere "$work/link/out/d"

run_in "$work/link/out" '' "$work/link/DIR.EXE" -x -y
code=$?
[ $code != 0 ] || fail "link to a directory: ended with 0"
only_names "$work/link/elsewhere" "link to a directory: written through"
[ -L "$work/link/out/a" ] || fail "link to a directory: the link is gone"

run_in "$work/link/out" '' "$work/link/FILE.EXE" -x -y
code=$?
[ $code = 0 ] || fail "links to files: exit code $code: $(cat "$work/out")"
for name in f d; do
  { [ -f "$work/link/out/$name" ] && [ ! -L "$work/link/out/$name" ]; } || fail "link $name: not replaced by the member"
  content_is "$work/link/out/$name" member "link $name"
done
content_is "$work/link/victim" victim "link to a file: the target"
[ "$(stat -c '%a %Y' "$work/link/victim")" = "600 $(date -d '2001-02-03 04:05:06' +%s)" ] ||
  fail "link to a file: the target's mode or stamp changed: $(stat -c '%a %y' "$work/link/victim")"
[ ! -e "$work/link/nowhere" ] || fail "dangling link: a file was made where it pointed"

# The destination the user names may itself be a link.
ln -s real "$work/link/dest"
run_in "$work/link" '' "$work/link/FILE.EXE" -x -y 'dest\'
content_is "$work/link/real/f" member "destination given as a link"

# ---- Signals ---------------------------------------------------------------
# A closed pipe on the console does not end the extraction.
mkdir -p "$work/pipe/in" "$work/pipe/out"
i=0
while [ $i -lt 600 ]; do
  echo "file $i" > "$work/pipe/in/F$i.TXT"
  i=$((i + 1))
done
pack "$work/pipe/P.EXE" -m 0 "$work/pipe/in"
(cd "$work/pipe/out" && { KEVRA_CONSOLE=raw "$kevra" "$work/pipe/P.EXE" -x -y; echo $? > "$work/pipe/code"; } | head -n 1 > /dev/null)
[ "$(cat "$work/pipe/code")" = 0 ] || fail "closed pipe: exit code $(cat "$work/pipe/code")"
diff -r "$work/pipe/in" "$work/pipe/out" > /dev/null || fail "closed pipe: not every file extracted"

# SIGINT, SIGTERM and SIGHUP while a split member waits for its next volume,
# and while a big member is being written: the file being written goes, an
# old file stays, the program ends by the signal.
mkdir -p "$work/sig/in" "$work/sig/zero"
head -c 250000 /dev/urandom > "$work/sig/in/BIG.BIN"
pack "$work/sig/V.EXE" -m 0 -v 100k "$work/sig/in"
head -c 16000000 /dev/zero > "$work/sig/zero/BIG.BIN"
pack "$work/sig/Z.EXE" -m 3 "$work/sig/zero"
python3 - "$kevra" "$work/sig" <<'PY' || fail "signals (above)"
import os, select, signal, subprocess, sys, time

kevra, work = sys.argv[1], sys.argv[2]
failures = []

def whole(path):
    # Z.EXE's member: 16,000,000 zero bytes.
    data = open(path, 'rb').read()
    return len(data) == 16000000 and data.count(0) == len(data)

def run(what, archive, wait_for, sig, old):
    out = os.path.join(work, what.replace(' ', '_'))
    os.makedirs(out)
    if old:
        open(os.path.join(out, 'BIG.BIN'), 'w').write('old\n')
    child = subprocess.Popen([kevra, os.path.join(work, archive), '-x', '-y'], cwd=out,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             env=dict(os.environ, KEVRA_CONSOLE='raw'))
    seen = b''
    deadline = time.time() + 30
    while wait_for not in seen and time.time() < deadline and child.poll() is None:
        if select.select([child.stdout], [], [], 0.1)[0]:
            seen += os.read(child.stdout.fileno(), 4096)
    child.send_signal(sig)
    child.communicate(timeout=30)
    names = sorted(os.listdir(out))
    if child.returncode == 0 and wait_for == b'\xaf':
        return  # the member was whole before the signal came: nothing to see
    if wait_for == b'\xaf' and names == ['BIG.BIN'] and whole(os.path.join(out, 'BIG.BIN')):
        return  # the member was complete and committed just before the signal came
    if child.returncode != -sig:
        failures.append('%s: ended with %r, not by signal %d: %r' % (what, child.returncode, sig, seen[-80:]))
    if names != (['BIG.BIN'] if old else []):
        failures.append('%s: left %r' % (what, names))
    elif old and open(os.path.join(out, 'BIG.BIN'), 'rb').read() != b'old\n':
        failures.append('%s: the old file changed' % what)

question = b'OK to extract next volume? '
run('SIGINT at a volume', 'V.EXE', question, signal.SIGINT, True)
run('SIGTERM at a volume', 'V.EXE', question, signal.SIGTERM, False)
run('SIGHUP at a volume', 'V.EXE', question, signal.SIGHUP, True)
run('SIGTERM while writing', 'Z.EXE', b'\xaf', signal.SIGTERM, True)
run('SIGINT while writing', 'Z.EXE', b'\xaf', signal.SIGINT, False)
for f in failures:
    print('FAIL:', f, file=sys.stderr)
sys.exit(1 if failures else 0)
PY

finish "ok: host files"
