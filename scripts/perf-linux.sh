#!/usr/bin/env bash
# Linux agent figures, measured inside the test VM (TCG, one virtual CPU):
# time from the kernel's hidraw "add" event to the verified configuration
# over 20 plug-ins, and the agent's resident memory and voluntary context
# switches over 10 idle seconds (neither may grow).
set -u
cd "$(dirname "$0")/.."
mkdir -p build
{ cmake --preset native && cmake --build --preset native --target kestrin-agent kestrin-uhid; } > build/perf-linux-build.log 2>&1 ||
  { cat build/perf-linux-build.log; exit 1; }
rm -f build/perf-linux-build.log
bash linux/tests/fetch-vm.sh build/native/vm-kernel > /dev/null || exit 1
exec bash linux/tests/vm-run.sh build/native/vm-kernel build/native/linux/perf linux/tests/vm-perf.sh \
  build/native/linux/kestrin-agent build/native/linux/tests/kestrin-uhid
