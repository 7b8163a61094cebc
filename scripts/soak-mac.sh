#!/usr/bin/env bash
# Orvane's endurance on the stand-in, from the release preset's build
# (optimised, no sanitizers; build/release): CYCLES attach/detach cycles of a
# receiver against the real program while a second one stays attached, then
# receivers that never answer. Prints cycles, failures, resident memory and
# descriptors at cycle 10 and at the last cycle, how long a receiver that never
# answers holds the agent, and the stand-in's accounting at exit; fails on any
# failure, a leak, growth of memory beyond KB (default 64) or of descriptors.
#   bash scripts/soak-mac.sh [CYCLES] [KB]
set -eu
cd "$(dirname "$0")/.."
cycles=${1:-1000}
allowance=${2:-64}
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release --target Orvane orvane_soak >/dev/null
if [ -e /dev/shm/sem.KestrinSemaphore ]; then
  echo "soak-mac: the lock KestrinSemaphore exists: an agent runs, or one was killed (remove it with an agent stopped)" >&2
  exit 1
fi
echo "Orvane on the stand-in, $cycles attach/detach cycles (Release build without sanitizers):"
"$build/tests/mac/orvane_soak" "$build/mac/Orvane" "$cycles" --rss-allowance "$allowance"
