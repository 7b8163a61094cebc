#!/usr/bin/env bash
# The Windows part of the demo, over a HID stack we did not write: the real
# Sendrel.exe in the test VM (the stock Debian kernel under QEMU, TCG) under
# Wine with Wine's own setupapi.dll, hid.dll and HID drivers, no DLL of ours,
# configuring a receiver attached before it starts and one plugged in while
# it runs, both made through the kernel's /dev/uhid. Checks both receivers'
# settings and exits non-zero when a check fails. Called at the end of
# scripts/demo-windows.sh; runs on its own too. Where it cannot run here it
# says why in one line.
set -u
cd "$(dirname "$0")/.."
source tests/support/wine/wine-lib.sh
if kestrin_can_run_32bit; then
  preset=windows bits=32 which=32-bit
else
  preset=windows-x64 bits=64 which="64-bit; the 32-bit agent is not shown: $KESTRIN_NO_32BIT_REASON"
fi
echo
echo "=== Sendrel over Wine's own HID stack and a kernel receiver, in the test VM ($which) ==="
if ! command -v qemu-system-x86_64 >/dev/null; then
  echo "not shown: qemu-system-x86_64 is not installed (scripts/setup.sh installs it)"
  exit 0
fi
mkdir -p build
log=build/windows-vm-demo-build.log
echo "building the $bits-bit programs and the receiver tool, fetching the VM's kernel once..."
{ cmake --preset $preset && cmake --build --preset $preset &&
  cmake --preset release && cmake --build --preset release --target kestrin-uhid; } >"$log" 2>&1 ||
  { echo "build failed, see $log"; exit 1; }
rm -f "$log"
export KESTRIN_VM_KERNEL=build/release/vm-kernel KESTRIN_UHID=build/release/tests/support/kestrin-uhid KESTRIN_VM_TIMEOUT=900
bash tests/support/wine/wine-vm-run.sh $bits build/$preset/bin build/$preset/wine-vm/demo tests/wine/sendrel/wine_stack_demo.sh |
  grep -vE '^(=== [0-9]+ failed check|vm-prefix: the .* is ready)'
status=${PIPESTATUS[0]}
if [ "$status" = 77 ]; then
  exit 0   # the reason is in the line above
fi
if [ "$status" = 0 ]; then
  echo "Demo over Wine's own HID stack: every check passed (start, arrival, exit code)"
else
  echo "Demo over Wine's own HID stack: a check failed (see build/$preset/wine-vm/demo/console.log)"
fi
exit "$status"
