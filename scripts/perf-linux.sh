#!/usr/bin/env bash
# Linux agent figures, measured inside the test VM (TCG, one virtual CPU):
# time from the kernel's hidraw "add" event to the verified configuration
# over 20 plug-ins, and the agent's resident memory and voluntary context
# switches over 10 idle seconds (neither may grow).
set -u
cd "$(dirname "$0")/.."
exec bash tests/support/linux-vm/vm-build-and-run.sh tests/linux/vm-perf.sh perf
