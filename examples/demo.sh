#!/bin/sh
# The main job on the bundled example: pack examples/files into a
# self-extracting file, then list, test and extract it with the host edition
# and compare the extracted files with the originals.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Show the listing's rule characters readably even when output is piped.
KEVRA_CONSOLE=${KEVRA_CONSOLE:-utf8}
export KEVRA_CONSOLE

"$build/kevra-build" -o "$out/DEMO.EXE" -C "$here/files" .
echo "== list"
"$build/kevra" "$out/DEMO.EXE" -v
echo "== test"
"$build/kevra" "$out/DEMO.EXE" -t
echo "== extract"
mkdir "$out/OUT"
(cd "$out" && "$build/kevra" DEMO.EXE -x -y 'OUT\')
diff -r "$here/files" "$out/OUT" && echo "== extracted files are identical to the originals"
