#!/usr/bin/env bash
# The Linux agent at work: boots a stock Debian kernel in a QEMU micro-VM,
# plugs in virtual receivers and shows kestrin-agent configuring them, with
# each receiver's settings before and after.
set -u
cd "$(dirname "$0")/.."
mkdir -p build
echo "=== kestrin-agent (Linux) ==="
{ cmake --preset native && cmake --build --preset native --target kestrin-agent kestrin-uhid; } > build/demo-linux-build.log 2>&1 ||
  { cat build/demo-linux-build.log; exit 1; }
rm -f build/demo-linux-build.log
bash linux/tests/fetch-vm.sh build/native/vm-kernel > /dev/null || exit 1
exec bash linux/tests/vm-run.sh build/native/vm-kernel build/native/linux/demo linux/tests/vm-demo.sh \
  build/native/linux/kestrin-agent build/native/linux/tests/kestrin-uhid
