#!/bin/sh
# Installation mode on the host edition: a file built with `kevra-build -i`
# carrying the example installer, started with an empty command line,
# installs every member through the service (split volumes included) and
# leaves no temporary program behind; a file without an installer says so.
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
"$tool" -o "$work/one/SETUP.EXE" -i "$installer" "$in" > /dev/null || fail "kevra-build -i"
"$tool" -o "$work/split/SETUP.EXE" -v 40k -i "$installer" "$in" > /dev/null || fail "kevra-build -i -v"
[ -f "$work/split/SETUP.A01" ] || fail "the split build made no second volume"

install installed "$work/one" TEMP="$work/tmp"
code=$?
[ $code = 0 ] || fail "installation ended with $code: $(cat "$work/installed.err")"
diff -r "$in" "$work/installed" > /dev/null || fail "installed files differ from the inputs"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary program left in TEMP: $(ls -A "$work/tmp")"
grep -q "Installation ended: end of archive" "$work/installed.out" || fail "installer did not reach the end"

install volumes "$work/split" TEMP=
code=$?
[ $code = 0 ] || fail "split installation ended with $code: $(cat "$work/volumes.err")"
diff -r "$in" "$work/volumes" > /dev/null || fail "files installed from volumes differ from the inputs"
grep -q "next volume" "$work/volumes.out" || fail "no volume question reached the installer"
[ ! -e "$work/split/~KEVRA~X.EXE" ] || fail "temporary program left in the current directory"

# Whatever stands at the temporary path is neither followed nor kept: a link
# there is replaced, and the file it points to stays as it was.
echo "not to be touched" > "$work/victim"
ln -s "$work/victim" "$work/tmp/~KEVRA~X.EXE"
install linked "$work/one" TEMP="$work/tmp/"
[ $? = 0 ] || fail "installation over a stale link failed"
[ "$(cat "$work/victim")" = "not to be touched" ] || fail "the link's target was written"
[ ! -e "$work/tmp/~KEVRA~X.EXE" ] && [ ! -L "$work/tmp/~KEVRA~X.EXE" ] || fail "the temporary path is not clear"
diff -r "$in" "$work/linked" > /dev/null || fail "installation over a stale link differs"

# An installer that fails still ends the run with exit code 0; it is given
# the four letters of the service.
printf '#!/bin/sh\necho "letters: $1"\nexit 3\n' > "$work/failing"
chmod +x "$work/failing"
mkdir -p "$work/f"
"$tool" -o "$work/f/SETUP.EXE" -i "$work/failing" "$in" > /dev/null || fail "kevra-build -i script"
install failed "$work/f" TEMP="$work/tmp"
[ $? = 0 ] || fail "a failing installer changed the exit code"
grep -q "^letters: [A-P][A-P][A-P][A-P]$" "$work/failed.out" || fail "installer got no service letters: $(cat "$work/failed.out")"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary program left after a failing installer"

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
  "$tool" -o "$work/m/SETUP.EXE" -i "$work/misuse" "$in" > /dev/null || fail "kevra-build -i misuse"
  start=$(date +%s)
  install misused "$work/m" TEMP="$work/tmp"
  code=$?
  [ $code = 0 ] || fail "misusing installer ($body): exit code $code: $(cat "$work/misused.err")"
  [ $(($(date +%s) - start)) -lt 3 ] || fail "misusing installer ($body): the run waited for the channel"
  [ -z "$(ls -A "$work/tmp")" ] || fail "misusing installer ($body): temporary program left"
done

# No installer: the message, exit code 1, nothing left.
mkdir -p "$work/none"
"$tool" -o "$work/none/SETUP.EXE" "$in" > /dev/null || fail "kevra-build"
install nothing "$work/none" TEMP="$work/tmp"
code=$?
[ $code = 1 ] || fail "without an installer the exit code is $code"
printf "KEVRA Small\r\nThis archive doesn't contain an installation routine.\r\r\nRun archive with a command line switch (/? for help)." > "$work/expected"
cmp -s "$work/expected" "$work/nothing.out" || fail "without an installer: $(od -c "$work/nothing.out" | head -5)"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary program left without an installer"

finish "host installation: all passed"
