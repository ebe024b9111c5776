#!/bin/sh
# Installation mode on the host edition: a file built with `kevra-build -i`
# carrying the example installer, started with an empty command line,
# checks and installs every member through the service (split volumes
# included) and leaves no temporary program behind, also with 30 runs at
# once and when kevra is ended by a signal; the run ends with the
# installer's exit code; a file without an installer, a DOS installer and
# one that cannot be started say so.
#   sh host_install.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
installer="$build/example-installer"
require_built "$kevra" "$tool" "$installer"

in="$work/in"
mkdir -p "$in/DOCS" "$in/BIN"
text_lines 3000 "the text to install" > "$in/LONG.TXT"
head -c 70000 /dev/urandom > "$in/BIN/RANDOM.BIN"
: > "$in/DOCS/EMPTY.TXT"
echo "read me" > "$in/DOCS/README.TXT"

# install NAME DIR [VAR=VALUE...]: runs DIR/SETUP.EXE with an empty tail in
# DIR, installing into $work/NAME.
install() {
  name=$1; dir=$2; shift 2
  (cd "$dir" && env "$@" KEVRA_INSTALL_DIR="$work/$name" KEVRA_CONSOLE=raw "$kevra" SETUP.EXE \
    < /dev/null > "$work/$name.out" 2> "$work/$name.err")
}

# One volume, TEMP given; then split over volumes, no TEMP (the default
# name lands in the current directory).
mkdir -p "$work/one" "$work/split" "$work/tmp"
"$tool" -o "$work/one/SETUP.EXE" -i "$installer" -C "$in" . > /dev/null || fail "kevra-build -i"
"$tool" -o "$work/split/SETUP.EXE" -v 40k -i "$installer" -C "$in" . > /dev/null || fail "kevra-build -i -v"
[ -f "$work/split/SETUP.A01" ] || fail "the split build made no second volume"

install installed "$work/one" TEMP="$work/tmp"
code=$?
[ $code = 0 ] || fail "installation ended with $code: $(cat "$work/installed.err")"
diff -r "$in" "$work/installed" > /dev/null || fail "installed files differ from the inputs"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary program left in TEMP: $(ls -A "$work/tmp")"
grep -q "Installation ended: end of archive" "$work/installed.out" || fail "installer did not reach the end"
# Every member tested first, then (a second InitARJ) every one extracted.
grep -q "^Checking the archive .* OK" "$work/installed.out" || fail "no check before the installation"

install volumes "$work/split" TEMP=
code=$?
[ $code = 0 ] || fail "split installation ended with $code: $(cat "$work/volumes.err")"
diff -r "$in" "$work/volumes" > /dev/null || fail "files installed from volumes differ from the inputs"
grep -q "next volume" "$work/volumes.out" || fail "no volume question reached the installer"
grep -q "^Checking the archive .*next volume.* OK" "$work/volumes.out" || fail "no check over the volumes"
[ -z "$(ls -d "$work/split/~KEVRA~X.EXE" "$work/split"/kevra.* 2> /dev/null)" ] ||
  fail "temporary program left in the current directory"

# Whatever stands in TEMP under the program's name is neither followed,
# nor removed, nor run: the program lives in a directory of the run's own.
echo "not to be touched" > "$work/victim"
ln -s "$work/victim" "$work/tmp/~KEVRA~X.EXE"
install linked "$work/one" TEMP="$work/tmp/"
[ $? = 0 ] || fail "installation beside a stale link failed"
[ "$(cat "$work/victim")" = "not to be touched" ] || fail "the link's target was written"
[ "$(readlink "$work/tmp/~KEVRA~X.EXE")" = "$work/victim" ] || fail "another's file at the temporary name was touched"
diff -r "$in" "$work/linked" > /dev/null || fail "installation beside a stale link differs"
rm "$work/tmp/~KEVRA~X.EXE"

# The run ends with the installer's exit code; the installer is given the
# four letters of the service, and started from a private directory.
printf '#!/bin/sh\necho "letters: $1"\nls -ld "$(dirname "$(readlink -f "$0")")" | cut -c1-10\nexit 3\n' > "$work/failing"
chmod +x "$work/failing"
mkdir -p "$work/f"
"$tool" -o "$work/f/SETUP.EXE" -i "$work/failing" -C "$in" . > /dev/null || fail "kevra-build -i script"
install failed "$work/f" TEMP="$work/tmp"
code=$?
[ $code = 3 ] || fail "an installer ending with 3 made the exit code $code"
grep -q "^letters: [A-P][A-P][A-P][A-P]$" "$work/failed.out" || fail "installer got no service letters: $(cat "$work/failed.out")"
grep -q "^drwx------$" "$work/failed.out" || fail "the installer's directory is not private: $(cat "$work/failed.out")"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary program left after a failing installer"

# An installer ended by a signal ends the run with 1.
printf '#!/bin/sh\nkill -KILL $$\n' > "$work/killed"
"$tool" -o "$work/f/SETUP.EXE" -i "$work/killed" -C "$in" . > /dev/null || fail "kevra-build -i killed"
install killed "$work/f" TEMP="$work/tmp"
code=$?
[ $code = 1 ] || fail "an installer ended by a signal made the exit code $code"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary program left after a killed installer"

# 30 installations at once in one TEMP: each runs its own installer.
mkdir -p "$work/many"
i=0
while [ $i -lt 30 ]; do
  install "many/$i" "$work/one" TEMP="$work/tmp" &
  i=$((i + 1))
done
wait
i=0
while [ $i -lt 30 ]; do
  grep -q "Installation ended: end of archive" "$work/many/$i.out" || fail "parallel run $i: $(cat "$work/many/$i.err")"
  diff -r "$in" "$work/many/$i" > /dev/null || fail "parallel run $i installed other files"
  i=$((i + 1))
done
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary programs left after parallel runs: $(ls -A "$work/tmp")"

# kevra ended by SIGTERM or SIGHUP while its installer runs removes the
# program on its way out (the installer is left running).
printf '#!/bin/sh\necho $$ > "$SLEEPER_PID"\nexec sleep 30\n' > "$work/sleeper"
"$tool" -o "$work/f/SETUP.EXE" -i "$work/sleeper" -C "$in" . > /dev/null || fail "kevra-build -i sleeper"
for signal in TERM:15 HUP:1; do
  number=${signal#*:}
  signal=${signal%:*}
  rm -f "$work/sleeper.pid"
  (cd "$work/f" && exec env TEMP="$work/tmp" SLEEPER_PID="$work/sleeper.pid" "$kevra" SETUP.EXE \
    < /dev/null > /dev/null 2>&1) &
  pid=$!
  tries=0
  until [ -s "$work/sleeper.pid" ] || [ $tries -ge 200 ]; do sleep 0.05; tries=$((tries + 1)); done
  [ -n "$(find "$work/tmp" -type f)" ] || fail "SIG$signal: no temporary program while the installer runs"
  kill -$signal $pid
  wait $pid 2> /dev/null
  code=$?
  [ $code = $((128 + number)) ] || fail "SIG$signal: kevra ended with $code"
  [ -z "$(ls -A "$work/tmp")" ] || fail "SIG$signal: temporary program left: $(find "$work/tmp")"
  [ -s "$work/sleeper.pid" ] && kill "$(cat "$work/sleeper.pid")"
done

# Ctrl-C at the terminal (SIGINT to the whole process group) while the
# installer runs: the installer ends, kevra (which leaves Ctrl-C to its
# child, as system() does) removes the program and ends with 1. Started from
# python, since a shell starts background jobs with SIGINT ignored.
rm -f "$work/sleeper.pid"
python3 - "$kevra" "$work/f" "$work/tmp" "$work/sleeper.pid" <<'PY'
import os, signal, subprocess, sys, time
kevra, directory, temp, pid_file = sys.argv[1:5]
child = subprocess.Popen([kevra, 'SETUP.EXE'], cwd=directory, env=dict(os.environ, TEMP=temp, SLEEPER_PID=pid_file),
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
for _ in range(200):
    if os.path.exists(pid_file) and os.path.getsize(pid_file) > 0:
        break
    time.sleep(0.05)
os.killpg(child.pid, signal.SIGINT)
code = child.wait()
sys.exit(code if code >= 0 else 128 - code)
PY
code=$?
[ $code = 1 ] || fail "Ctrl-C: kevra ended with $code"
[ -z "$(ls -A "$work/tmp")" ] || fail "Ctrl-C: temporary program left: $(find "$work/tmp")"

# Installers that misuse the channel: garbage instead of a call, a call whose
# reply is never read, a grandchild that keeps the channel open after the
# installer has ended. The run still ends, with code 0 and no file left.
cat > "$work/channel.sh" <<'SH'
n=0
for l in $(echo "$1" | sed 's/./& /g'); do n=$((n * 16 + $(printf %d "'$l") - 65)); done
SH
for body in \
    'eval "printf XXXXXXXXXXXX >&$n"' \
    'eval "printf \"C\\001\\000\\000\\000\\000\\000\\000\" >&$n"' \
    '(sleep 3 > /dev/null 2>&1 < /dev/null &)'; do
  { echo '#!/bin/sh'; cat "$work/channel.sh"; echo "$body"; echo 'exit 0'; } > "$work/misuse"
  chmod +x "$work/misuse"
  rm -rf "$work/m" && mkdir -p "$work/m"
  "$tool" -o "$work/m/SETUP.EXE" -i "$work/misuse" -C "$in" . > /dev/null || fail "kevra-build -i misuse"
  start=$(date +%s)
  install misused "$work/m" TEMP="$work/tmp"
  code=$?
  [ $code = 0 ] || fail "misusing installer ($body): exit code $code: $(cat "$work/misused.err")"
  [ $(($(date +%s) - start)) -lt 3 ] || fail "misusing installer ($body): the run waited for the channel"
  [ -z "$(ls -A "$work/tmp")" ] || fail "misusing installer ($body): temporary program left"
done

# Installers this edition cannot start: a DOS program is refused in one
# line before any start; a script whose interpreter is missing fails to
# start (kevra-build refuses a file of no known kind). Both end with exit
# code 1 and leave nothing.
printf 'MZ\220\000 a DOS program' > "$work/dosprogram"
printf '#!/no/such/interpreter\n' > "$work/noprogram"
for kind in dosprogram noprogram; do
  "$tool" -o "$work/f/SETUP.EXE" -i "$work/$kind" -C "$in" . > /dev/null || fail "kevra-build -i $kind"
  install $kind "$work/f" TEMP="$work/tmp"
  code=$?
  [ $code = 1 ] || fail "$kind: exit code $code"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$kind: temporary program left"
done
printf "KEVRA Small\r\nThis installation routine is a DOS program: run the archive under DOS.\r\n" > "$work/expected"
cmp -s "$work/expected" "$work/dosprogram.out" || fail "DOS installer: $(od -c "$work/dosprogram.out" | head -5)"
printf "KEVRA Small\r\nCannot create/write temporary file. Either specify a TEMP envir. variable,\r\r\nor run archive with a command line switch (/? for help).\r\r\n" > "$work/expected"
cmp -s "$work/expected" "$work/noprogram.out" || fail "unknown installer: $(od -c "$work/noprogram.out" | head -5)"

# No installer: the message, exit code 1, nothing left.
mkdir -p "$work/none"
"$tool" -o "$work/none/SETUP.EXE" -C "$in" . > /dev/null || fail "kevra-build"
install nothing "$work/none" TEMP="$work/tmp"
code=$?
[ $code = 1 ] || fail "without an installer the exit code is $code"
printf "KEVRA Small\r\nThis archive doesn't contain an installation routine.\r\r\nRun archive with a command line switch (/? for help)." > "$work/expected"
cmp -s "$work/expected" "$work/nothing.out" || fail "without an installer: $(od -c "$work/nothing.out" | head -5)"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary program left without an installer"

finish "host installation: all passed"
