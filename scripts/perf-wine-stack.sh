#!/usr/bin/env bash
# Sendrel's plug-in to verified configuration through Wine's own HID stack
# (setupapi, hid.dll and its drivers over a kernel receiver made through
# /dev/uhid: from the receiver's creation, which the kernel's hidraw "add"
# follows at once, to its answer to the agent's read-back)
# and through our emulated DLLs (from the arrival message, sent as the system
# sends it, to the agent having verified the receiver), both in the test VM
# (TCG, one virtual CPU) and the same Wine session:
#   scripts/perf-wine-stack.sh [COUNT] [32|64]
# COUNT plug-ins each (default 20); the 64-bit agent by default.
set -u
cd "$(dirname "$0")/.."
count=${1:-20} bits=${2:-64}
preset=windows-x64
[ "$bits" = 32 ] && preset=windows
mkdir -p build
log=build/perf-wine-stack-build.log
{ cmake --preset "$preset" && cmake --build --preset "$preset" &&
  cmake --preset release && cmake --build --preset release --target kestrin-uhid; } >"$log" 2>&1 ||
  { echo "build failed, see $log"; exit 1; }
rm -f "$log"
export KESTRIN_VM_KERNEL=build/release/vm-kernel KESTRIN_UHID=build/release/tests/support/kestrin-uhid KESTRIN_VM_TIMEOUT=900
bash tests/support/wine/wine-vm-run.sh "$bits" "build/$preset/bin" "build/$preset/wine-vm/perf" \
  tests/wine/sendrel/wine_stack_perf.sh "$count" "$PWD/build/$preset/emulated-dlls" |
  grep -E '^(===|  FAIL|  ok|receiver created|arrival message|vm:|SKIP)'
exit "${PIPESTATUS[0]}"
