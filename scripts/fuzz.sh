#!/usr/bin/env bash
# Runs every fuzz target (tests/fuzz) with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS each (default 60), one after another,
# each seeded with its checked-in corpus (tests/fuzz/corpus/TARGET). Builds
# the fuzz preset (build/fuzz) first. Prints the executions per target; fails
# when any target found something (a crash, an over-read, undefined
# behaviour, a leak, a unit running over 10 s, or a broken property), which is
# then kept in build/fuzz/findings.
#
# What a run finds new is kept in build/fuzz/corpus/TARGET, and the next run
# starts from it too. --minimise adds to the checked-in corpus only the inputs
# of that folder that reach a branch the checked-in ones do not (libFuzzer's
# -merge=1 with branches alone, not how often each is taken: that keeps the
# checked-in corpus at tens of files and its replay in the test run short).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#   scripts/fuzz.sh --minimise [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

minimise=0
seconds=60
if [ "${1:-}" = "--minimise" ]; then
  minimise=1
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

echo "=== building the fuzz targets (build/fuzz) ==="
buildLog=$(mktemp)
cmake --workflow --preset fuzz > "$buildLog" 2>&1 || { cat "$buildLog"; rm -f "$buildLog"; exit 1; }
mv "$buildLog" build/fuzz/build.log

bin=build/fuzz/tests/fuzz
mkdir -p build/fuzz/corpus build/fuzz/findings build/fuzz/logs

if [ $minimise -eq 1 ]; then
  for t in "${targets[@]}"; do
    seeds=tests/fuzz/corpus/$t
    grown=build/fuzz/corpus/$t
    mkdir -p "$grown"
    before=$(find "$seeds" -type f | wc -l)
    "$bin/${t}_fuzz" -merge=1 -use_counters=0 "$seeds" "$grown" > "build/fuzz/logs/$t-merge.log" 2>&1
    after=$(find "$seeds" -type f | wc -l)
    printf '%-26s %4d checked-in inputs, %4d after adding what %s reaches beyond them\n' "$t" "$before" "$after" "$grown"
  done
  exit 0
fi

echo "=== $seconds s per target ==="
printf '%-26s %14s %10s %8s %8s  %s\n' target executions exec/s corpus rss-MB result
failed=0
for t in "${targets[@]}"; do
  program=$bin/${t}_fuzz
  [ -x "$program" ] || { echo "$t: no program $program" >&2; failed=1; continue; }
  mkdir -p "build/fuzz/corpus/$t"
  log=build/fuzz/logs/$t.log
  status=0
  "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$t-" \
    "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t" > "$log" 2>&1 || status=$?
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
  result=ok
  if [ $status -ne 0 ]; then
    result="FOUND SOMETHING (status $status): $log"
    failed=1
  fi
  printf '%-26s %14s %10s %8s %8s  %s\n' "$t" "$(stat number_of_executed_units)" "$(stat average_exec_per_sec)" \
    "$(find "build/fuzz/corpus/$t" -type f | wc -l)" "$(stat peak_rss_mb)" "$result"
  if [ $status -ne 0 ]; then
    grep -E "ERROR|runtime error|property broken|Test unit written" "$log" | head -n 5 | sed 's/^/    /'
  fi
done
exit $failed
