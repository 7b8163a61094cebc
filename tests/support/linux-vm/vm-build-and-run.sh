#!/usr/bin/env bash
# Builds kestrin-agent and kestrin-uhid with the release preset (as the
# package ships the agent: optimised, no sanitizers), fetches the VM's kernel
# once, and runs one case script in the VM (for the demo and the
# measurements; the tests go through ctest):
#   vm-build-and-run.sh CASES_SCRIPT WORK_NAME
set -u
cases=$1 name=$2
cd "$(dirname "$0")/../../.."
mkdir -p build
log=build/$name-linux-build.log
{ cmake --preset release && cmake --build --preset release --target kestrin-agent kestrin-uhid; } > "$log" 2>&1 ||
  { cat "$log"; exit 1; }
rm -f "$log"
bash tests/support/linux-vm/fetch-vm.sh build/release/vm-kernel > /dev/null || exit 1
exec bash tests/support/linux-vm/vm-run.sh build/release/vm-kernel "build/release/linux/$name" "$cases" \
  build/release/linux/kestrin-agent build/release/tests/support/kestrin-uhid
