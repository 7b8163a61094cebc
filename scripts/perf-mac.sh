#!/usr/bin/env bash
# Orvane's figures on the stand-in, from the release preset's build
# (optimised, no sanitizers; build/release): time from plugging a receiver in
# to its verified configuration (median over N plugs), resident memory and
# context switches while the agent idles; and with --follow-screen the time
# from a display change and from a wake to the last of 1 and of 4 attached
# receivers verified again (medians over R changes), and its idle context
# switches. Fails when an idle agent wakes.
#   bash scripts/perf-mac.sh [N] [IDLE-SECONDS] [R]
set -eu
cd "$(dirname "$0")/.."
n=${1:-50}
idle=${2:-3}
repeats=${3:-20}
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release --target Orvane orvane_perf >/dev/null
if [ -e /dev/shm/sem.KestrinSemaphore ]; then
  echo "perf-mac: the lock KestrinSemaphore exists: an agent runs, or one was killed (remove it with an agent stopped)" >&2
  exit 1
fi
echo "Orvane on the stand-in ($n plugs, $idle idle seconds, $repeats display changes and wakes; Release build without sanitizers):"
"$build/tests/mac/orvane_perf" "$build/mac/Orvane" "$n" "$idle" "$repeats"
