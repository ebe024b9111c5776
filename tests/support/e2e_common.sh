# Set-up shared by the end-to-end scripts (tests/e2e/*.sh). A script sources
# it right after `set -u`, with its own arguments BUILD_DIR SOURCE_DIR still
# in place:
#
#   . "$2/tests/support/e2e_common.sh"
#
# Afterwards:
#   build, source_dir   the two arguments as absolute paths
#   work                a fresh directory, removed at exit (kept, and named on
#                       stderr, when KEEP is set)
#   failures            the number of fail calls so far
#
#   fail MESSAGE...           reports a failure on stderr and counts it
#   finish [MESSAGE]          ends the script: 1 after any failure, else 0
#                             (printing MESSAGE)
#   require_built FILE...     exits 77 (skipped) unless every FILE was built
#   text_lines COUNT TEXT     writes "line I of TEXT" for I = 0 .. COUNT-1
#   expect TEXT NAME          printf's TEXT into a file and prints its path
#   starts_with_banner FILE   true when FILE begins with the banner line
#   make_damaged_copies SFX DIR
#                             DIR/CUT.EXE: SFX cut at the end of its load
#                             image; DIR/CHANGED.EXE: SFX with a byte in the
#                             middle of its compressed module changed

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'if [ -n "${KEEP:-}" ]; then echo "work directory kept: $work" >&2; else rm -rf "$work"; fi' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

finish() {
  [ "$failures" = 0 ] || exit 1
  [ $# = 0 ] || echo "$1"
  exit 0
}

require_built() {
  for _built in "$@"; do
    [ -f "$_built" ] || { echo "SKIPPED: $_built is not built"; exit 77; }
  done
}

text_lines() {
  _line=0
  while [ $_line -lt "$1" ]; do
    echo "line $_line of $2"
    _line=$((_line + 1))
  done
}

expect() {
  printf "$1" > "$work/expected.$2"
  echo "$work/expected.$2"
}

starts_with_banner() {
  printf 'KEVRA Small\r\n' > "$work/banner"
  head -c 13 "$1" | cmp -s - "$work/banner"
}

# Where the load image ends and the module lies come from the MZ header and
# the Loader's head block.
make_damaged_copies() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
last, pages = struct.unpack_from('<HH', data, 2)
image_end = pages * 512 if last == 0 else (pages - 1) * 512 + last
header, ip, cs = struct.unpack_from('<H', data, 8)[0] * 16, *struct.unpack_from('<HH', data, 20)
entry = header + ((cs * 16 + ip) & 0xFFFFF)
compressed = struct.unpack_from('<I', data, entry - 22)[0]  # ModuleConstants: 12 bytes before BuildParameters
open(sys.argv[2] + '/CUT.EXE', 'wb').write(data[:image_end])
changed = bytearray(data)
changed[image_end + compressed // 2] ^= 0xFF
open(sys.argv[2] + '/CHANGED.EXE', 'wb').write(bytes(changed))
PY
}
