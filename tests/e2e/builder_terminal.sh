#!/bin/sh
# kevra-build on a terminal: -g - asks for the password twice without echo
# and refuses two that differ; the progress line shows on standard error
# there (and -q silences it), never in a pipe.
#   sh builder_terminal.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
require_built "$build/kevra" "$build/kevra-build"
command -v python3 > /dev/null || { echo "SKIPPED: python3 is needed to drive a pseudo-terminal" >&2; exit 77; }
mkdir -p "$work/files"
text_lines 2000 "terminal" > "$work/files/TEXT.TXT"

python3 - "$build" "$work" <<'PY' || fail "the pseudo-terminal checks (above)"
import os, select, subprocess, sys, time

build, work = sys.argv[1], sys.argv[2]
failures = []

def run(what, args, typed=()):
    master, slave = os.openpty()
    child = subprocess.Popen([os.path.join(build, 'kevra-build')] + args, stdin=slave, stdout=subprocess.PIPE,
                             stderr=slave, cwd=work, start_new_session=True)
    os.close(slave)
    seen, lines = b'', list(typed)
    deadline = time.time() + 20
    while time.time() < deadline:
        if lines and seen.count(b'Password') > len(typed) - len(lines):
            os.write(master, lines.pop(0))
        if select.select([master], [], [], 0.1)[0]:
            try:
                chunk = os.read(master, 1024)
            except OSError:
                chunk = b''
            if not chunk:
                break
            seen += chunk
        elif child.poll() is not None:
            break
    code = child.wait(timeout=20)
    os.close(master)
    return code, seen

code, seen = run('same twice', ['-o', 'G.EXE', '-g', '-', '-C', 'files', '.'], [b'geheim\n', b'geheim\n'])
if code != 0: failures.append('same twice: exit code %d: %r' % (code, seen))
if b'geheim' in seen: failures.append('the password was echoed: %r' % seen)
if b'Password: ' not in seen or b'Password again: ' not in seen: failures.append('no prompts: %r' % seen)
if b'1/1 files' not in seen: failures.append('no progress on the terminal: %r' % seen)
out = subprocess.run([os.path.join(build, 'kevra'), 'G.EXE', '-t', '-ggeheim'], cwd=work, capture_output=True,
                     stdin=subprocess.DEVNULL, env=dict(os.environ, KEVRA_CONSOLE='raw'))
if out.returncode != 0 or b'Error' in out.stdout: failures.append('the typed password does not ungarble: %r' % out.stdout)

code, seen = run('differ', ['-o', 'D.EXE', '-g', '-', '-C', 'files', '.'], [b'one\n', b'two\n'])
if code != 2 or b'the two passwords typed differ' not in seen: failures.append('differ: %d %r' % (code, seen))
if os.path.exists(os.path.join(work, 'D.EXE')): failures.append('differ: D.EXE written')

code, seen = run('quiet', ['-q', '-o', 'Q.EXE', '-C', 'files', '.'])
if code != 0 or b'files' in seen: failures.append('-q: %d %r' % (code, seen))

for f in failures:
    print('FAIL: ' + f, file=sys.stderr)
sys.exit(1 if failures else 0)
PY

# In a pipe: no progress, the summary on standard output.
"$build/kevra-build" -o "$work/P.EXE" -C "$work/files" . > "$work/stdout" 2> "$work/stderr" || fail "pipe: kevra-build"
[ ! -s "$work/stderr" ] || fail "pipe: progress or notes on stderr: $(cat "$work/stderr")"
grep -q "P.EXE: 1 member, " "$work/stdout" || fail "pipe: summary: $(cat "$work/stdout")"

finish "ok: builder on a terminal"
