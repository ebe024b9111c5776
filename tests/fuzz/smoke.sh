#!/bin/sh
# A short run of every fuzz target: first each kept regression input
# (tests/fuzz/regressions/<target>/*) once, then SECONDS of fuzzing from the
# seed corpora and those inputs. SECONDS = 0 replays only.
#   sh tests/fuzz/smoke.sh BUILD_DIR [SECONDS]
# A failure leaves its input in BUILD_DIR/fuzz/crashes/ and ends with 1.
set -u
build=$(cd "$1" && pwd)
seconds=${2:-45}
here=$(cd "$(dirname "$0")" && pwd)
fuzz="$build/fuzz"
failed=0
ls "$fuzz"/fuzz_* >/dev/null 2>&1 || { echo "smoke.sh: no fuzz targets in $fuzz (configure with -DKEVRA_FUZZ=ON)" >&2; exit 1; }

for program in "$fuzz"/fuzz_*; do
  [ -x "$program" ] || continue
  target=${program##*/fuzz_}
  regressions="$here/regressions/$target"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! "$program" -runs=0 "$regressions"/* >"$fuzz/replay_$target.log" 2>&1; then
      echo "fuzz_$target: a regression input fails again (log: $fuzz/replay_$target.log)" >&2
      tail -n 30 "$fuzz/replay_$target.log" >&2
      failed=1
      continue
    fi
  fi
  [ "$seconds" -gt 0 ] || continue
  corpus="$fuzz/corpus/$target"
  mkdir -p "$corpus" "$fuzz/crashes"
  mkdir -p "$fuzz/seeds/$target"  # a target may have no seeds of its own
  set -- "$corpus" "$fuzz/seeds/$target"
  [ -d "$regressions" ] && set -- "$@" "$regressions"
  if "$program" -max_total_time="$seconds" -timeout=10 -max_len=16384 -print_final_stats=1 \
      -artifact_prefix="$fuzz/crashes/$target-" "$@" >"$fuzz/smoke_$target.log" 2>&1; then
    echo "fuzz_$target: $(grep -m1 'stat::number_of_executed_units' "$fuzz/smoke_$target.log" | awk '{print $2}') runs, no failure"
  else
    echo "fuzz_$target: FAILED (log: $fuzz/smoke_$target.log); input kept in $fuzz/crashes/," \
      "copy it to tests/fuzz/regressions/$target/ once fixed" >&2
    tail -n 30 "$fuzz/smoke_$target.log" >&2
    failed=1
  fi
done
exit $failed
