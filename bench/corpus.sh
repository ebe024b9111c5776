#!/bin/sh
# Assembles the encoder's benchmark corpus in DIR from files that a fresh
# Debian machine has: license texts, C headers, program binaries.
# Usage: corpus.sh DIR
set -eu
dir=$1
mkdir -p "$dir"
n=0
add() {
    [ -f "$1" ] || return 0
    n=$((n + 1))
    cp "$1" "$dir/$(printf %03d $n)_$(basename "$1")"
}
for f in /usr/share/common-licenses/*; do add "$f"; done
for f in stdio.h stdlib.h string.h unistd.h math.h signal.h time.h fcntl.h elf.h \
         x86_64-linux-gnu/sys/socket.h x86_64-linux-gnu/bits/stdio2.h linux/input-event-codes.h; do
    add "/usr/include/$f"
done
for f in bash ls tar gzip cp sed; do add "/usr/bin/$f"; done
echo "$n files, $(cat "$dir"/* | wc -c) bytes in $dir"
