#!/bin/sh
# kevra against 7zz and unar (black boxes), side by side in one run, on the
# same ARJ archives made by kevra-build: CPU time (user + system per run,
# the best of RUNS measurements of REPEAT runs each) of testing (-t, 7zz t,
# lsar -t) and of extracting to tmpfs
# (-x, 7zz x, unar), kevra's output rate and peak memory, and the ratios
# kevra / 7zz. `kevra -3` keeps the 16-bit reference routines and shows
# what the fast ones gain. Then the DOS edition under DOSBox at fixed
# cycles: emulated time of -t and -t -3 on a 1 MB method-1 member.
#
# Usage: compare.sh [BUILD_DIR] [SIZE_MB]   (defaults: build, 100; RUNS=3
# and REPEAT=5 in the environment)
# Archives: mixed (binaries and texts of this machine, method 1), log (a
# generated server log, method 1), stored (the mixed files, method 0, half
# the size), small (10,000 members of 100-3,000 bytes). No archive made by
# another archiver is at hand, so every archive here is kevra-build's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
size_mb=${2:-100}
runs=${RUNS:-3}
repeat=${REPEAT:-5}
kevra="$build/kevra"
tool="$build/kevra-build"
for program in "$kevra" "$tool"; do
    [ -x "$program" ] || { echo "compare.sh: $program is not built" >&2; exit 2; }
done
for program in 7zz unar lsar; do
    command -v $program > /dev/null || { echo "compare.sh: $program is not installed" >&2; exit 2; }
done

# Everything on tmpfs, so that extraction measures the programs, not a disk.
top=$(mktemp -d /dev/shm/kevra-compare.XXXXXX)
trap 'rm -rf "$top"' EXIT
export KEVRA_CONSOLE=raw

# ---- corpora ----
fill_mixed() {  # DIR BYTES: binaries, libraries and texts, copied until BYTES
    mkdir -p "$1"
    total=0
    n=0
    for f in /usr/bin/* /usr/lib/x86_64-linux-gnu/*.so.* /usr/share/common-licenses/* /usr/include/*.h \
             /usr/include/linux/*.h; do
        [ -f "$f" ] && [ ! -L "$f" ] || continue
        s=$(stat -c %s "$f")
        [ "$s" -le 8000000 ] || continue
        n=$((n + 1))
        cp "$f" "$1/F$n"
        total=$((total + s))
        [ $total -lt "$2" ] || break
    done
}

make_log() {  # FILE BYTES
    awk -v bytes="$2" 'BEGIN {
        srand(1)
        split("INFO DEBUG WARN ERROR", level, " ")
        split("auth db api cache worker scheduler", service, " ")
        split("request completed|connection opened|connection closed|cache miss for key|user logged in|retrying operation|timeout while waiting for|queue length is", message, "|")
        t = 1700000000
        while (written < bytes) {
            t += int(rand() * 3)
            line = sprintf("2026-12-%02d %02d:%02d:%02d.%03d %s [%s] %s %d id=%08x\n",
                1 + int(t / 86400) % 28, int(t / 3600) % 24, int(t / 60) % 60, t % 60, int(rand() * 1000),
                level[1 + int(rand() * 4)], service[1 + int(rand() * 6)], message[1 + int(rand() * 8)],
                int(rand() * 5000), int(rand() * 4294967296))
            printf "%s", line
            written += length(line)
        }
    }' > "$1"
}

make_small() {  # DIR: 10,000 members of 100-3,000 bytes, texts and binary pieces
    mkdir -p "$1"
    src=$(ls /usr/bin/* | head -200)
    i=0
    for f in $src; do
        [ -f "$f" ] || continue
        j=0
        while [ $j -lt 50 ] && [ $i -lt 10000 ]; do
            head -c $((100 + (i * 37) % 2900)) "$f" > "$1/S$i"
            i=$((i + 1))
            j=$((j + 1))
        done
        [ $i -lt 10000 ] || break
    done
}

bytes=$((size_mb * 1000000))
echo "making the archives ($size_mb MB, method 1 searches hard: this takes a while)" >&2
fill_mixed "$top/mixed" $bytes
make_log "$top/log.txt" $bytes
fill_mixed "$top/stored" $((bytes / 2))
make_small "$top/small"
"$tool" --plain -o "$top/MIXED.ARJ" -m 1 "$top/mixed" > /dev/null 2>&1
"$tool" --plain -o "$top/LOG.ARJ" -m 1 "$top/log.txt" > /dev/null 2>&1
"$tool" --plain -o "$top/STORED.ARJ" -m 0 "$top/stored" > /dev/null 2>&1
"$tool" --plain -o "$top/SMALL.ARJ" -m 1 "$top/small" > /dev/null 2>&1
rm -rf "$top/mixed" "$top/log.txt" "$top/stored" "$top/small"

# ---- measuring ----
# Best CPU seconds per run and peak KB of RUNS measurements of a command.
# Each measurement runs it REPEAT times, each time in a fresh empty folder
# (where -x extracts), and divides: the time's 10 ms steps become finer.
best() {
    best_cpu=
    best_kb=0
    r=0
    while [ $r -lt "$runs" ]; do
        rm -rf "$top/out" && mkdir -p "$top/out"
        i=0
        while [ $i -lt "$repeat" ]; do mkdir "$top/out/r$i"; i=$((i + 1)); done
        # time puts "Command exited with non-zero status N" first on a failure.
        failed=
        /usr/bin/time -f "%U %S %M" -o "$top/time" sh -c '
            n=$1 base=$2 status=0 i=0
            shift 2
            while [ $i -lt "$n" ]; do
                cd "$base/r$i" && "$@" > /dev/null 2>&1 < /dev/null || status=1
                i=$((i + 1))
            done
            exit $status' sh "$repeat" "$top/out" "$@" || failed='!'
        cpu=$(tail -1 "$top/time" | awk -v n="$repeat" '{ printf "%.3f", ($1 + $2) / n }')$failed
        kb=$(tail -1 "$top/time" | awk '{ print $3 }')
        if [ -z "$best_cpu" ] || awk -v a="${cpu%!}" -v b="${best_cpu%!}" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
        [ "$kb" -le "$best_kb" ] || best_kb=$kb
        r=$((r + 1))
    done
}

ratio() { awk -v a="${1%!}" -v b="${2%!}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

printf '%-10s %9s %9s | %-24s %8s %8s %8s %8s %6s %9s | %-18s %8s %8s %8s %6s | %7s\n' \
    archive size output "test (CPU s)" kevra "kevra-3" 7zz unar ratio "MB/s" "-x to tmpfs (s)" kevra 7zz unar ratio "peak KB"
for name in MIXED LOG STORED SMALL; do
    a="$top/$name.ARJ"
    size=$(stat -c %s "$a")
    output=$(7zz l "$a" | tail -1 | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/) { print $i; exit } }')
    best "$kevra" "$a" -t; kt=$best_cpu; peak=$best_kb
    best "$kevra" "$a" -t -3; k3=$best_cpu
    best 7zz t "$a"; zt=$best_cpu
    best lsar -t "$a"; ut=$best_cpu
    best "$kevra" "$a" -x -y; kx=$best_cpu; [ "$best_kb" -le "$peak" ] || peak=$best_kb
    best 7zz x -y "$a"; zx=$best_cpu
    best unar -q -f -D "$a"; ux=$best_cpu
    rate=$(awk -v o="$output" -v s="${kt%!}" 'BEGIN { if (s > 0) printf "%.0f", o / 1e6 / s; else print "-" }')
    printf '%-10s %9s %9s | %-24s %8s %8s %8s %8s %6s %9s | %-18s %8s %8s %8s %6s | %7s\n' \
        "$name" "$size" "$output" "" "$kt" "$k3" "$zt" "$ut" "$(ratio "$kt" "$zt")" "$rate" \
        "" "$kx" "$zx" "$ux" "$(ratio "$kx" "$zx")" "$peak"
done
echo "ratio: kevra / 7zz CPU time; MB/s: kevra -t output per CPU second; kevra -3: the reference routines;"
echo "!: the command ended with a non-zero exit code"

# ---- system calls per extracted file (small members) ----
# Counted by strace (when installed) over the whole run, divided by the
# number of members: what each new file costs beyond its data.
syscalls() {  # the total number of system calls of a command run in $top/out
    rm -rf "$top/out" && mkdir -p "$top/out"
    (cd "$top/out" && strace -f -c -o "$top/strace" "$@" > /dev/null 2>&1 < /dev/null) || true
    awk '$NF == "total" { print $4 }' "$top/strace"
}
if command -v strace > /dev/null; then
    members=10000
    k=$(syscalls "$kevra" "$top/SMALL.ARJ" -x -y)
    z=$(syscalls 7zz x -y "$top/SMALL.ARJ")
    awk -v k="$k" -v z="$z" -v n=$members 'BEGIN {
        printf "system calls per extracted file (SMALL, -x): kevra %.1f, 7zz %.1f\n", k / n, z / n }'
fi

# ---- the CRC and the decoder in one binary ----
if [ -x "$build/bench/engine_bench" ]; then
    "$build/bench/engine_bench" --crc-only
fi

# ---- DOS edition ----
sh "$here/dos_speed.sh" "$build" || true
