#!/bin/sh
# The real `kevra` at a question on a pseudo-terminal: keys are read without
# echo, and the terminal is put back after a normal end, an error end, Ctrl-C
# and a signal.
#   sh host_terminal.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
command -v python3 > /dev/null || { echo "SKIPPED: python3 is needed to drive a pseudo-terminal" >&2; exit 77; }
mkdir -p "$work/files"
printf 'hello hello hello\r\n' > "$work/files/HELLO.TXT"
printf 'Welcome\n' > "$work/comment.txt"
if ! "$build/kevra-build" -m 0 -z "$work/comment.txt" -o "$work/ASK.EXE" -C "$work/files" . > "$work/build.log" 2>&1; then
  echo "SKIPPED: kevra-build cannot write a self-extracting file here ($(head -1 "$work/build.log"))" >&2
  exit 77
fi
python3 - "$build/kevra" "$work" <<'PY' || fail "the pseudo-terminal checks (above)"
import os, select, signal, subprocess, sys, termios, time

kevra, work = sys.argv[1], sys.argv[2]
good = os.path.join(work, 'ASK.EXE')
data = open(good, 'rb').read()
damaged = bytearray(data)
at = data.rindex(b'hello hello')  # the stored member's data
damaged[at] ^= 0x20
bad = os.path.join(work, 'BAD.EXE')
open(bad, 'wb').write(bytes(damaged))
failures = []

def run(what, file, key=None, send_signal=None, expect_code=None, expect_text=b''):
    master, slave = os.openpty()
    cooked = termios.tcgetattr(slave)
    cooked[1] &= ~termios.OPOST  # the program's bytes arrive as written
    termios.tcsetattr(slave, termios.TCSANOW, cooked)
    child = subprocess.Popen([kevra, file, '-t'], stdin=slave, stdout=slave, stderr=slave,
                             cwd=work, env=dict(os.environ, KEVRA_CONSOLE='raw'), start_new_session=True)
    output = b''
    deadline = time.time() + 20
    while b'[Y/N]' not in output and time.time() < deadline:
        if select.select([master], [], [], 0.1)[0]:
            output += os.read(master, 1024)
    raw = termios.tcgetattr(slave)
    if b'[Y/N]' not in output:
        failures.append(f'{what}: no question seen: {output!r}')
    elif raw[3] & (termios.ECHO | termios.ICANON):
        failures.append(f'{what}: the terminal echoes while a key is awaited')
    if key is not None:
        os.write(master, key)
    if send_signal is not None:
        child.send_signal(send_signal)
    try:
        code = child.wait(timeout=20)
    except subprocess.TimeoutExpired:
        child.kill()
        code = child.wait()
    while select.select([master], [], [], 0.2)[0]:
        try:
            chunk = os.read(master, 1024)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    if termios.tcgetattr(slave) != cooked:
        failures.append(f'{what}: the terminal was not put back')
    if code != expect_code:
        failures.append(f'{what}: exit code {code}, expected {expect_code}: {output!r}')
    if expect_text not in output:
        failures.append(f'{what}: {expect_text!r} not in {output!r}')
    os.close(master)
    os.close(slave)

run('normal end', good, key=b'y', expect_code=0, expect_text=b'HELLO.TXT')
run('declined question', good, key=b'n', expect_code=0)
run('error end', bad, key=b'y', expect_code=1, expect_text=b'CRC Error')
run('Ctrl-C', good, key=b'\x03', expect_code=1, expect_text=b'^C\r\n')
run('SIGTERM', good, send_signal=signal.SIGTERM, expect_code=-signal.SIGTERM)
run('SIGHUP', good, send_signal=signal.SIGHUP, expect_code=-signal.SIGHUP)
for f in failures:
    print('FAIL:', f, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
finish
