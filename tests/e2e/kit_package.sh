#!/bin/sh
# The installer kit as an author outside this tree uses it: `cmake --install`
# into a prefix, then a project elsewhere with find_package(KevraKit) builds
# a tiny installer from one source, as C and as C++, for the host and for
# DOS. The host one, packed with kevra-build -i, tests every member through
# the service and ends with their count as its exit code. The kit's own
# sources compile as strict C99 and as C++.
#   sh kit_package.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
require_built "$build/kevra" "$build/kevra-build" "$build/src/install/kit/libkevra_installer.a"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { fail "cmake --install: $(tail -5 "$work/install.log")"; finish; }
for f in bin/kevra bin/kevra-build share/man/man1/kevra.1 share/man/man1/kevra-build.1 include/kevra_installer.h; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -n "$(find "$prefix" -path '*/cmake/KevraKit/KevraKitConfig.cmake')" ] || fail "no KevraKitConfig.cmake"

# DOS programs need gcc's -m16; without gcc the author builds host ones only.
dos=OFF
[ -f "$build/dos/kevra_stub.bin" ] && dos=ON
author="$work/author"
mkdir -p "$author"
cat >"$author/tiny.c" <<'SOURCE'
#include <kevra_installer.h>

/* Tests every member; the exit code is how many passed. */
int main(int argc, char** argv) {
    int tested = 0;
    if (argc < 2 || ARJAttach(argv[1]) != 0) return 100;
    for (int code = InitARJ(); code == ARJ_OK; code = TestARJ()) ++tested;
    ARJExit(0);
    return tested;
}
SOURCE
cp "$author/tiny.c" "$author/tiny.cpp"
cat >"$author/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(tiny C CXX)
find_package(KevraKit REQUIRED)
kevra_add_host_installer(tiny tiny.c)
kevra_add_host_installer(tiny-cxx tiny.cpp)
if(TINY_DOS)
  kevra_add_dos_installer(tiny-dos tiny.c)
  kevra_add_dos_installer(tiny-dos-cxx OUTPUT dos/TINYCXX.EXE tiny.cpp)
endif()
PROJECT
(cmake -S "$author" -B "$author/build" -DCMAKE_PREFIX_PATH="$prefix" -DTINY_DOS=$dos &&
  cmake --build "$author/build") >"$work/author.log" 2>&1 ||
  { fail "the author's build: $(tail -20 "$work/author.log")"; finish; }
if [ $dos = ON ]; then
  for exe in TINY-DOS.EXE dos/TINYCXX.EXE; do
    [ "$(head -c 2 "$author/build/$exe" 2>/dev/null)" = MZ ] || fail "$exe is not a DOS program"
  done
fi

mkdir -p "$work/in"
for name in A B C; do echo "member $name" >"$work/in/$name.TXT"; done
for program in tiny tiny-cxx; do
  "$build/kevra-build" -o "$work/$program.EXE" -i "$author/build/$program" "$work/in" >/dev/null ||
    { fail "kevra-build -i $program"; continue; }
  (cd "$work" && TEMP="$work" KEVRA_CONSOLE=raw "$build/kevra" "$program.EXE" </dev/null >"$program.out" 2>&1)
  code=$?
  [ $code = 3 ] || fail "$program: exit code $code, expected 3 members tested: $(cat "$work/$program.out")"
done

# The kit itself, strict C99 and C++.
kit="$source_dir/src/install/kit"
for source in "$kit/kevra_installer_host.c" "$kit/kevra_installer_common.c"; do
  cc -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I"$kit" "$source" 2>"$work/c99.err" ||
    fail "C99: $(cat "$work/c99.err")"
  c++ -x c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$kit" "$source" 2>"$work/cxx.err" ||
    fail "C++: $(cat "$work/cxx.err")"
done
finish
