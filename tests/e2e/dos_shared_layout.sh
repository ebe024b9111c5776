#!/bin/sh
# The DOS edition's Loader and module reach the shared records by offsets
# each was compiled with. Every object records its view; the build compares
# them (cmake/check_shared_layout.cmake). Here: the built pair agrees, and an
# object compiled with another view of the records (packed structures) is
# refused, whether it sits in the module or in the Loader.
#   sh dos_shared_layout.sh BUILD_DIR SOURCE_DIR
set -u
. "$2/tests/support/e2e_common.sh"
require_built "$build/dos/loader.layout" "$build/dos/module.layout"
check="$source_dir/cmake/check_shared_layout.cmake"

agrees() {
  cmake -DLOADER="$1" -DMODULE="$2" -P "$check" >"$work/check.out" 2>&1
}

agrees "$build/dos/loader.layout" "$build/dos/module.layout" ||
  fail "the built Loader and module disagree: $(cat "$work/check.out")"

printf '#include "loader/shared_context.h"\n' >"$work/other_view.cpp"
g++ -m16 -ffreestanding -std=c++20 -DKEVRA_DOS16 -fpack-struct=1 -I"$source_dir/src" \
  -c "$work/other_view.cpp" -o "$work/other_view.o" || { fail "could not compile the differing object"; finish; }
objcopy --dump-section .shared_layout="$work/other_view.layout" "$work/other_view.o"
cat "$build/dos/module.layout" "$work/other_view.layout" >"$work/module.layout"
cat "$work/other_view.layout" "$build/dos/loader.layout" >"$work/loader.layout"

if agrees "$build/dos/loader.layout" "$work/module.layout"; then
  fail "a module object with packed shared records was accepted"
fi
grep -q "differs" "$work/check.out" || fail "no reason given: $(cat "$work/check.out")"
if agrees "$work/loader.layout" "$build/dos/module.layout"; then
  fail "a Loader object with packed shared records was accepted"
fi
finish
