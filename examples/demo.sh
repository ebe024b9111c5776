#!/bin/sh
# Packs examples/files into a self-extracting file and lists and tests it.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
"$build/kevra-build" -o "$out/DEMO.EXE" "$here/files"
"$build/kevra" "$out/DEMO.EXE" -l
"$build/kevra" "$out/DEMO.EXE" -t
rm -rf "$out"
