#!/usr/bin/env bash
# Builds kestrin-agent and kestrin-uhid in the native tree, fetches the VM's
# kernel once, and runs one case script in the VM (for the demo and the
# measurements; the tests go through ctest):
#   vm-build-and-run.sh CASES_SCRIPT WORK_NAME
set -u
cases=$1 name=$2
cd "$(dirname "$0")/../.."
mkdir -p build
log=build/$name-linux-build.log
{ cmake --preset native && cmake --build --preset native --target kestrin-agent kestrin-uhid; } > "$log" 2>&1 ||
  { cat "$log"; exit 1; }
rm -f "$log"
bash linux/tests/fetch-vm.sh build/native/vm-kernel > /dev/null || exit 1
exec bash linux/tests/vm-run.sh build/native/vm-kernel "build/native/linux/$name" "$cases" \
  build/native/linux/kestrin-agent build/native/linux/tests/kestrin-uhid
