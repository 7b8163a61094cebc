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
source scripts/mac-release-lib.sh
mac_release_build soak-mac orvane_soak
echo "Orvane on the stand-in, $cycles attach/detach cycles (Release build without sanitizers):"
"$build/tests/mac/orvane_soak" "$build/mac/Orvane" "$cycles" --rss-allowance "$allowance"
