# DOSBox harness for end-to-end tests of the DOS edition; sourced by tests.
#
#   dos_run DIR "COMMAND LINE" [KEYSFILE]
#
# runs COMMAND LINE (e.g. "SFX.EXE -t") in a headless DOSBox with DIR mounted
# as C: and current, stdout redirected to a file and keys fed from KEYSFILE
# (copied into DIR; it must hold exactly the keys wanted: past its end DOSBox
# returns line feeds). Afterwards:
#   DOS_CONSOLE  the file holding the program's console bytes
#   DOS_EXIT     its exit code (0-15, or 16 meaning "16 or more"); empty if
#                the program did not come back (timeout, crash)
# Every DOSBox run is bounded by DOS_TIMEOUT seconds (default 60).
#
# dos_require_dosbox exits 77 (skipped) with a loud message where DOSBox
# cannot run.

DOS_TIMEOUT=${DOS_TIMEOUT:-60}
DOS_CYCLES=${DOS_CYCLES:-fixed 30000}

dos_require_dosbox() {
  if ! command -v dosbox >/dev/null 2>&1; then
    echo "SKIPPED: dosbox is not installed (Debian package dosbox); the DOS edition is not tested" >&2
    exit 77
  fi
  _probe=$(mktemp -d)
  : > "$_probe/PROBE.TXT"
  dos_run "$_probe" "ECHO ok"
  if [ ! -f "$_probe/RAN.TXT" ]; then
    echo "SKIPPED: dosbox does not run headless here; the DOS edition is not tested" >&2
    rm -rf "$_probe"
    exit 77
  fi
  rm -rf "$_probe"
}

# Writes the configuration and the batch file, then runs DOSBox.
dos_run() {
  _dir=$1
  _command=$2
  _keys=${3:-}
  rm -f "$_dir/OUT.TXT" "$_dir/RAN.TXT" "$_dir"/EL*.TXT "$_dir/RUN.BAT"
  _input=""
  if [ -n "$_keys" ]; then
    cp "$_keys" "$_dir/KEYS.TXT"
    _input=" < KEYS.TXT"
  fi
  {
    printf '@ECHO OFF\r\n'
    printf '%s%s > OUT.TXT\r\n' "$_command" "$_input"
    # IF ERRORLEVEL n is true for n and above; DOSBox opens the redirect
    # target even when the condition is false, so each level appends to a
    # file of its own and the highest non-empty one is the exit code.
    _level=16
    while [ $_level -ge 1 ]; do
      printf 'IF ERRORLEVEL %d ECHO x>>EL%d.TXT\r\n' $_level $_level
      _level=$((_level - 1))
    done
    printf 'ECHO x>RAN.TXT\r\n'
  } > "$_dir/RUN.BAT"
  _conf=$(mktemp)
  cat > "$_conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=${DOS_CORE:-dynamic}
cputype=auto
cycles=$DOS_CYCLES
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[autoexec]
mount c "$_dir"
c:
${DOS_BEFORE:-}
CALL RUN.BAT
exit
CONF
  _home=$(mktemp -d)
  HOME=$_home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout "$DOS_TIMEOUT" dosbox -conf "$_conf" -exit >"$_home/dosbox.log" 2>&1 || true
  rm -rf "$_home" "$_conf"
  DOS_CONSOLE="$_dir/OUT.TXT"
  DOS_EXIT=""
  if [ -f "$_dir/RAN.TXT" ]; then
    DOS_EXIT=0
    _level=1
    while [ $_level -le 16 ]; do
      [ -s "$_dir/EL$_level.TXT" ] && DOS_EXIT=$_level
      _level=$((_level + 1))
    done
  fi
}

# Run as a test of its own (ctest runs every tests/e2e/*.sh): a five-line
# DOS program prints "A", reads one key and exits with the key's code, so
# the console capture, the key file and the exit code read-back are checked.
dosbox_lib_self_test() {
  dos_require_dosbox
  # mov ah,2 / mov dl,'A' / int 21h / mov ah,8 / int 21h / mov ah,4Ch / int 21h
  printf '\264\002\262\101\315\041\264\010\315\041\264\114\315\041' > "$work/KEY.COM"
  for _code in 0 1 11 16; do
    printf "\\$(printf '%03o' $_code)" > "$work/keys"
    dos_run "$work" "KEY.COM" "$work/keys"
    if [ "$DOS_EXIT" != "$_code" ] || [ "$(cat "$DOS_CONSOLE")" != A ]; then
      fail "key $_code: exit code '$DOS_EXIT', console '$(cat "$DOS_CONSOLE")'"
    fi
  done
  finish
}

case "${0##*/}" in
  dosbox_lib.sh)
    . "$2/tests/support/e2e_common.sh"
    dosbox_lib_self_test
    ;;
esac
