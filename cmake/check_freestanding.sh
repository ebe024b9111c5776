#!/bin/sh
# Links the freestanding core objects and fails on any undefined symbol that
# is not on the allow-list: the platform's DOS services and mem*.
set -eu
out=$1; shift
ld -m elf_i386 -r -o "$out" "$@"
allowed='^(memcpy|memmove|memset|memcmp)$'
bad=$(nm -u "$out" | awk '{print $2}' | grep -Ev "$allowed" || true)
if [ -n "$bad" ]; then
  echo "core-freestanding: undefined symbols outside the allow-list:" >&2
  for s in $bad; do echo "  $s ($(echo "$s" | c++filt))" >&2; done
  exit 1
fi
