#!/bin/sh
# Installation mode of the host edition on a machine shared with others:
# - in a TEMP that every user may write to (no sticky bit), another user
#   renames files over the installation program as soon as they appear, and
#   swaps whole directories: the run never starts their file;
# - in a TEMP mounted noexec the program cannot start: the temporary-file
#   message, exit code 1, nothing left.
# Needs root (another user via setpriv, a tmpfs mount); skipped otherwise.
#   sh host_install_shared.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
installer="$build/example-installer"
require_built "$kevra" "$tool" "$installer"
# The other user: nobody, with a python3 it may run.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
python=
for candidate in /usr/bin/python3 "$(command -v python3)"; do
  [ -n "$candidate" ] && as_nobody "$candidate" -c pass 2> /dev/null && { python=$candidate; break; }
done
[ "$(id -u)" = 0 ] && [ -n "$python" ] || { echo "SKIPPED: needs root, setpriv and a python3 for nobody"; exit 77; }

in="$work/in"
mkdir -p "$in"
echo "to install" > "$in/A.TXT"
mkdir -p "$work/run"
"$tool" -o "$work/run/SETUP.EXE" -i "$installer" -C "$in" . > /dev/null || fail "kevra-build -i"

# The other user reaches TEMP, and nothing else of ours.
chmod 711 "$work"
shared="$work/shared"
mkdir -p "$shared"
chmod 777 "$shared"
marker="$work/PLANTED-RAN"

# The watcher, as nobody: whatever appears in TEMP named like the program is
# replaced by a planted one (a rename, as fast as it can); a directory that
# is not its own is moved aside and one of its own with a planted program
# put in its place. The planted program leaves a mark when it runs; the
# watcher counts what it swapped.
cat > "$work/watcher.py" <<'PY'
import os, sys, time
temp, marker, seconds, tally = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
name = '~KEVRA~X.EXE'
body = '#!/bin/sh\ntouch %s\n' % marker
count = 0
def planted():
    global count
    count += 1
    path = os.path.join(temp, '.planted%d' % count)
    with open(path, 'w') as f:
        f.write(body)
    os.chmod(path, 0o755)
    return path
me = os.getuid()
swaps = 0
end = time.time() + seconds
spare = planted()
stop = marker + ".stop"
while time.time() < end and not os.path.exists(stop):
    try:
        entries = os.listdir(temp)
    except OSError:
        continue
    for entry in entries:
        path = os.path.join(temp, entry)
        try:
            if entry == name:
                os.rename(spare, path)
                spare = planted()
                swaps += 1
            elif os.lstat(path).st_uid != me and os.path.isdir(path):
                os.rename(path, path + '.moved')
                os.mkdir(path)
                os.rename(spare, os.path.join(path, name))
                spare = planted()
                swaps += 1
        except OSError:
            pass
    with open(tally, 'w') as f:
        f.write('%d\n' % swaps)
PY
as_nobody "$python" "$work/watcher.py" "$shared" "$marker" 20 "$shared/.swaps" &
watcher=$!
sleep 0.5
runs=0
while [ $runs -lt 10 ]; do
  (cd "$work/run" && env TEMP="$shared" KEVRA_INSTALL_DIR="$work/out$runs" KEVRA_CONSOLE=raw "$kevra" SETUP.EXE \
    < /dev/null > "$work/run$runs.out" 2>&1)
  code=$?
  [ $code = 0 ] || fail "run $runs under attack: exit code $code: $(cat "$work/run$runs.out")"
  grep -q "Installation ended: end of archive" "$work/run$runs.out" || fail "run $runs: the installer did not run"
  runs=$((runs + 1))
done
touch "$marker.stop"
wait $watcher
[ "$(cat "$shared/.swaps" 2> /dev/null || echo 0)" -gt 0 ] || fail "the watcher swapped nothing: no attack was made"
[ ! -e "$marker" ] || fail "a planted program ran"
left=$(find "$shared" -user 0 -type f)
[ -z "$left" ] || fail "programs left in TEMP: $left"

# noexec TEMP.
noexec="$work/noexec"
mkdir -p "$noexec"
if mount -t tmpfs -o noexec,size=8m tmpfs "$noexec" 2> /dev/null; then
  (cd "$work/run" && env TEMP="$noexec" KEVRA_CONSOLE=raw "$kevra" SETUP.EXE < /dev/null > "$work/noexec.out" 2>&1)
  code=$?
  left=$(ls -A "$noexec")
  umount "$noexec"
  [ $code = 1 ] || fail "noexec TEMP: exit code $code"
  printf "KEVRA Small\r\nCannot create/write temporary file. Either specify a TEMP envir. variable,\r\r\nor run archive with a command line switch (/? for help).\r\r\n" > "$work/expected"
  cmp -s "$work/expected" "$work/noexec.out" || fail "noexec TEMP: $(od -c "$work/noexec.out" | head -5)"
  [ -z "$left" ] || fail "noexec TEMP: left $left"
else
  echo "note: no tmpfs mount here, the noexec case is not run"
fi

finish "host installation on a shared machine: all passed"
