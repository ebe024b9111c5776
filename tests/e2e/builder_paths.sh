#!/bin/sh
# kevra-build's names and paths, end to end with the host edition: a tree
# with nested and empty directories and a multi-dot name comes back out as
# it went in; paths are stored as given (-C, leading / and .. taken off);
# clashing names, device names, characters DOS forbids and text outside
# code page 437 are refused with exit code 2 and leave no file behind; a
# UTF-8 comment and password arrive in code page 437; two builds of the
# same inputs give the same bytes.
#   sh builder_paths.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
kevra="$build/kevra"
tool="$build/kevra-build"
require_built "$kevra" "$tool"

# Lists the stored names of SFX, one a line, sorted (7zz is not needed: the
# listing's name lines stand on their own, behind the header's rule).
names_of() {
  KEVRA_CONSOLE=raw "$kevra" "$1" -v '*.*' '*.*.*' < /dev/null | LC_ALL=C awk 'BEGIN { RS = "\r\n" }
    NR == 3 { name = substr($0, 161); next }
    NR > 3 && name != "" { if (name ~ /^\304/) exit; print name; name = substr($0, 81) }' | sort
}

# refused WHAT TEXT COMMAND...: the command must end with exit code 2, say
# TEXT on stderr and leave $work/out empty.
refused() {
  what=$1 text=$2
  shift 2
  rm -rf "$work/out" && mkdir -p "$work/out"
  "$@" > "$work/stdout" 2> "$work/stderr"
  code=$?
  [ $code = 2 ] || fail "$what: exit code $code, expected 2"
  grep -qF -- "$text" "$work/stderr" || fail "$what: stderr lacks \"$text\": $(cat "$work/stderr")"
  [ -z "$(ls -A "$work/out")" ] || fail "$what: left behind: $(ls -A "$work/out")"
}

# The tree: nesting, two empty directories (one inside another), a
# multi-dot name, an empty file. DOS keeps time stamps to two seconds.
tree="$work/tree"
mkdir -p "$tree/docs/sub" "$tree/empty" "$tree/nest/deeper/empty2" "$tree/bin"
text_lines 500 "a text" > "$tree/docs/readme.txt"
echo "inside" > "$tree/docs/sub/deep.txt"
head -c 5000 /dev/urandom > "$tree/bin/data.bin"
echo "gz" > "$tree/bin/app.tar.gz"
: > "$tree/nest/zero.txt"
find "$tree" -exec touch -d '2020-02-02 02:02:02' {} +

# -C DIR . packs the tree's contents at the root; everything comes back out,
# the empty directories and the multi-dot name (the default selection takes it) too.
"$tool" -o "$work/TREE.EXE" -C "$tree" . > "$work/stdout" 2> "$work/stderr" || fail "tree: kevra-build: $(cat "$work/stderr")"
grep -q 'app.tar.gz: not an 8.3 name' "$work/stderr" || fail "tree: no 8.3 warning for the multi-dot name: $(cat "$work/stderr")"
grep -q "^$work/TREE.EXE: 7 members, " "$work/stdout" || fail "tree: summary: $(cat "$work/stdout")"
mkdir -p "$work/x"
(cd "$work/x" && KEVRA_CONSOLE=raw "$kevra" "$work/TREE.EXE" -x -y '*.*' '*.*.*' < /dev/null > "$work/console" 2>&1) ||
  fail "tree: extraction failed: $(cat "$work/console")"
diff -r "$tree" "$work/x" > "$work/diff" 2>&1 || fail "tree: extracted tree differs: $(cat "$work/diff")"
[ -d "$work/x/nest/deeper/empty2" ] || fail "tree: the nested empty directory did not come back"

# Paths as given: directories keep their names, a file its path; a leading
# "/" and ".." parts are taken off with tar's warning.
(cd "$work" && "$tool" -q -o "$work/GIVEN.EXE" tree/docs tree/bin/data.bin ../"$(basename "$work")"/tree/nest/zero.txt \
  "$tree/empty" 2> "$work/stderr") || fail "given: kevra-build: $(cat "$work/stderr")"
printf '%s\n' "$(echo "$work" | sed 's,^/,,')/tree/empty" tree/bin/data.bin tree/docs/readme.txt tree/docs/sub/deep.txt \
  "$(basename "$work")/tree/nest/zero.txt" | sort > "$work/expected"
names_of "$work/GIVEN.EXE" > "$work/names"
cmp -s "$work/names" "$work/expected" || fail "given: stored names: $(cat "$work/names")"
grep -q "removing leading '../' from member names" "$work/stderr" || fail "given: no warning for ../: $(cat "$work/stderr")"
grep -q "removing leading '/' from member names" "$work/stderr" || fail "given: no warning for /: $(cat "$work/stderr")"

# The output inside the tree it packs is passed over, and so are its
# volumes of an earlier build.
cp "$work/TREE.EXE" "$tree/TREE.EXE" && cp "$work/TREE.EXE" "$tree/TREE.A01"
"$tool" -q -o "$tree/TREE.EXE" -C "$tree" . 2> "$work/stderr" || fail "self: kevra-build: $(cat "$work/stderr")"
grep -q "TREE.EXE: file is the output; not packed" "$work/stderr" || fail "self: no note: $(cat "$work/stderr")"
names_of "$tree/TREE.EXE" | grep -q TREE && fail "self: the output was packed into itself"
rm -f "$tree/TREE.EXE" "$tree/TREE.A01"

# Refusals: each leaves nothing in $work/out, not even a temporary file.
mk() { mkdir -p "$(dirname "$1")" && echo "x" > "$1"; }
mk "$work/dup1/Read.Me" && mk "$work/dup2/READ.ME"
refused "case-only duplicate" "cannot pack both $work/dup1/Read.Me and $work/dup1/../dup2/READ.ME" \
  "$tool" -o "$work/out/X.EXE" -C "$work/dup1" Read.Me -C ../dup2 READ.ME
refused "exact duplicate" "both are stored as Read.Me" "$tool" -o "$work/out/X.EXE" -C "$work/dup1" . -C "$work/dup1" .
mk "$work/long/documentation1.txt" && mk "$work/long/documentation2.txt"
refused "8.3 duplicate" "both become DOCUMENT.TXT on DOS" "$tool" -o "$work/out/X.EXE" -C "$work/long" .
mk "$work/device/sub/Con.txt"
refused "device name" "\"Con\" is a DOS device name" "$tool" -o "$work/out/X.EXE" -C "$work/device" .
refused "no threads" "-j takes a number of threads from 1 to 256" "$tool" -o "$work/out/X.EXE" -j 0 -C "$work/dup1" .
refused "too many threads" "not \"257\"" "$tool" -o "$work/out/X.EXE" -j 257 -C "$work/dup1" .
mk "$work/forbidden/a+b.txt"
refused "forbidden character" "the character +" "$tool" -o "$work/out/X.EXE" "$work/forbidden"
mk "$work/back/a\\b.txt"
refused "backslash" "a backslash in a name" "$tool" -o "$work/out/X.EXE" -C "$work/back" .
mk "$work/euro/price€.txt"
refused "outside code page 437" "price€.txt cannot be stored: a character code page 437 has no byte for" \
  "$tool" -o "$work/out/X.EXE" -C "$work/euro" .
printf 'line one\nthe € sign\n' > "$work/euro.txt"
refused "comment outside code page 437" "euro.txt line 2" "$tool" -o "$work/out/X.EXE" -z "$work/euro.txt" -C "$tree" .
printf 'not a program' > "$work/NOTES.TXT"
refused "installer" "NOTES.TXT: the installer is neither a DOS program" "$tool" -o "$work/out/X.EXE" -i "$work/NOTES.TXT" -C "$tree" .
refused "volume name" "a three-letter extension" "$tool" -o "$work/out/setup.tar.exe" -v 20k -C "$tree" .

# A UTF-8 comment arrives in code page 437; a password with a letter beyond
# ASCII garbles as kevra, given the same UTF-8 text, ungarbles.
printf 'Gr\303\274\303\237e \302\275 \342\226\221\342\226\222\342\226\223\n\342\225\224\342\225\220\342\225\227\n' > "$work/comment.txt"
"$tool" -q -o "$work/NOTE.EXE" -z "$work/comment.txt" -g 'pässwort' -C "$tree" docs > /dev/null 2> "$work/stderr" ||
  fail "comment: kevra-build: $(cat "$work/stderr")"
mkdir -p "$work/g"
(cd "$work/g" && KEVRA_CONSOLE=raw "$kevra" "$work/NOTE.EXE" -x -y -gpässwort < /dev/null > "$work/console" 2>&1) ||
  fail "password: extraction failed: $(od -c "$work/console" | head)"
printf 'KEVRA Small\r\n\r\nGr\201\341e \253 \260\261\262\r\n\311\315\273\r\n\r\n' > "$work/expected"
head -c "$(wc -c < "$work/expected")" "$work/console" | cmp -s - "$work/expected" ||
  fail "comment: console differs: $(od -c "$work/console" | head -5)"
diff -r "$tree/docs" "$work/g/docs" > /dev/null 2>&1 || fail "password: garbled files did not come back"

# Reproducible: SOURCE_DATE_EPOCH fixes the archive's own stamp, so builds
# seconds apart, on one thread or several, are the same bytes (the output's
# name is stored too, so it is the same name each time); --mtime fixes the
# members' stamps too.
mkdir -p "$work/r1" "$work/r2" "$work/r3"
SOURCE_DATE_EPOCH=1600000000 "$tool" -q -j 1 -o "$work/r1/R.EXE" -C "$tree" . 2> /dev/null
sleep 2
SOURCE_DATE_EPOCH=1600000000 "$tool" -q -j3 -o "$work/r2/R.EXE" -C "$tree" . 2> /dev/null
SOURCE_DATE_EPOCH=1700000000 "$tool" -q -o "$work/r3/R.EXE" -C "$tree" . 2> /dev/null
cmp -s "$work/r1/R.EXE" "$work/r2/R.EXE" || fail "reproducible: two builds differ"
cmp -s "$work/r1/R.EXE" "$work/r3/R.EXE" && fail "reproducible: SOURCE_DATE_EPOCH was not used"
"$tool" -q -o "$work/M.EXE" --mtime @1600000000 -C "$tree" docs 2> /dev/null || fail "--mtime: kevra-build"
mkdir -p "$work/m"
(cd "$work/m" && "$kevra" "$work/M.EXE" -x -y < /dev/null > /dev/null 2>&1)
[ "$(stat -c %Y "$work/m/docs/readme.txt" 2> /dev/null)" = 1600000000 ] || fail "--mtime: member stamp not fixed"

finish "ok: builder paths and names"
