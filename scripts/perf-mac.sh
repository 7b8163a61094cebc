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
source scripts/mac-release-lib.sh
mac_release_build perf-mac orvane_perf
echo "Orvane on the stand-in ($n plugs, $idle idle seconds, $repeats display changes and wakes; Release build without sanitizers):"
"$build/tests/mac/orvane_perf" "$build/mac/Orvane" "$n" "$idle" "$repeats"
