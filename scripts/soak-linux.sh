#!/usr/bin/env bash
# Endurance of the Linux agent, in the test VM with the optimised build:
# CYCLES (default 1,000) plug-in/unplug cycles of one receiver while a second
# stays attached. Prints the agent's resident memory, open descriptors and
# uevent socket state after the tenth and the last cycle; fails when a cycle
# did not end in a verified configuration or when any of them grew.
#   scripts/soak-linux.sh [CYCLES]
set -u
cd "$(dirname "$0")/.."
cycles=${1:-1000}
mkdir -p build
echo "$cycles" > build/soak-cycles
echo "=== kestrin-agent (Linux): $cycles plug-in/unplug cycles ==="
exec bash tests/support/linux-vm/vm-build-and-run.sh tests/linux/vm-soak.sh soak /test/soak-cycles=build/soak-cycles
