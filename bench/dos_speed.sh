#!/bin/sh
# The DOS edition's speed under DOSBox at fixed cycles: emulated time of
# testing (-t) a 1 MB method-1 member with the fast routines and with -3
# (the reference routines), read from the BIOS tick counter by TICKS.COM
# (bench/dos_ticks.S) around each run. At fixed cycles emulated time counts
# instructions, whatever the host's load.
# Usage: dos_speed.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
. "$here/../tests/e2e/dosbox_lib.sh"
command -v dosbox > /dev/null || { echo "dos_speed.sh: dosbox is not installed" >&2; exit 2; }
[ -x "$build/kevra-build" ] || { echo "dos_speed.sh: $build/kevra-build is not built" >&2; exit 2; }
runs=${DOS_RUNS:-3}
cycles=30000
DOS_CYCLES="fixed $cycles"
DOS_TIMEOUT=${DOS_TIMEOUT:-600}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
as --32 -o "$dir/ticks.o" "$here/dos_ticks.S"
ld -m elf_i386 -Ttext 0x100 --oformat binary -o "$dir/TICKS.COM" "$dir/ticks.o"

# 1 MB of texts and program code, one member.
cat /usr/share/common-licenses/* /usr/bin/bash /usr/bin/ls 2> /dev/null | head -c 1048576 > "$dir/DATA.BIN"
bytes=$(stat -c %s "$dir/DATA.BIN")
"$build/kevra-build" --stub "$build/dos/kevra_stub.bin" -o "$dir/SPEED.EXE" -m 1 "$dir/DATA.BIN" > /dev/null

{
    printf '@ECHO OFF\r\n'
    for variant in FAST REF; do
        switches="-t"
        [ $variant = FAST ] || switches="-t -3"
        printf 'TICKS > %s0.TXT\r\n' $variant
        i=0
        while [ $i -lt "$runs" ]; do
            printf 'SPEED.EXE %s > NUL\r\n' "$switches"
            i=$((i + 1))
        done
        printf 'TICKS > %s1.TXT\r\n' $variant
    done
} > "$dir/SPEED.BAT"
dos_run "$dir" "CALL SPEED.BAT"

ticks() { printf '%d' "0x$(tr -d '\r\n' < "$dir/$1.TXT")"; }
report() {  # VARIANT LABEL
    t=$(( $(ticks "${1}1") - $(ticks "${1}0") ))
    awk -v t="$t" -v runs="$runs" -v bytes="$bytes" -v cycles="$cycles" -v label="$2" 'BEGIN {
        s = t / 18.2065 / runs
        printf "%-28s %7.2f s emulated  %6.1f cycles per byte\n", label, s, s * cycles * 1000 / bytes }'
}
[ -f "$dir/FAST1.TXT" ] && [ -f "$dir/REF1.TXT" ] || { echo "dos_speed.sh: DOSBox did not finish" >&2; exit 1; }
echo "DOS edition under DOSBox, fixed $cycles cycles/ms, -t of a $bytes-byte method-1 member (mean of $runs):"
report FAST "fast routines (80386)"
report REF "-3 (reference routines)"
awk -v f="$(( $(ticks FAST1) - $(ticks FAST0) ))" -v r="$(( $(ticks REF1) - $(ticks REF0) ))" \
    'BEGIN { if (f > 0) printf "speed-up: %.2fx\n", r / f }'
