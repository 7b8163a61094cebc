#!/usr/bin/env bash
# Orvane's figures on the stand-in, from a build without sanitizers
# (build/perf-mac): time from plugging a receiver in to its verified
# configuration (median over N plugs), and resident memory and context
# switches while the agent idles.
#   bash scripts/perf-mac.sh [N] [IDLE-SECONDS]
set -eu
cd "$(dirname "$0")/.."
n=${1:-50}
idle=${2:-3}
build=build/perf-mac
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --target Orvane orvane_perf >/dev/null
if [ -e /dev/shm/sem.KestrinSemaphore ]; then
  echo "perf-mac: the lock KestrinSemaphore exists: an agent runs, or one was killed (remove it with an agent stopped)" >&2
  exit 1
fi
echo "Orvane on the stand-in ($n plugs, $idle idle seconds, Release build without sanitizers):"
"$build/mac/tests/orvane_perf" "$build/mac/Orvane" "$n" "$idle"
