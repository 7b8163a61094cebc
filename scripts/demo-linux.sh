#!/usr/bin/env bash
# The Linux agent at work: boots a stock Debian kernel in a QEMU micro-VM,
# plugs in virtual receivers and shows kestrin-agent configuring them, with
# each receiver's settings before and after.
set -u
cd "$(dirname "$0")/.."
echo "=== kestrin-agent (Linux) ==="
exec bash tests/support/linux-vm/vm-build-and-run.sh tests/linux/vm-demo.sh demo
