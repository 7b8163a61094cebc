#!/usr/bin/env bash
# The Linux agent at work: boots a stock Debian kernel in a QEMU micro-VM,
# plugs in virtual receivers and shows kestrin-agent configuring them, then
# both again when the screen changes size (an X server on this machine,
# reached over virtio-serial) and when the machine wakes (logind's stand-in on
# a private system bus), with each receiver's settings before and after; then,
# in a second VM run, a Wayland session (sway, headless on this machine): a
# receiver configured at start and again when the output's mode changes; and
# in a third, two monitors on a real Xorg in the VM: where the pen lands
# before the agent maps it (across both), after (on the main one), and with
# --output naming the other.
set -u
cd "$(dirname "$0")/.."
echo "=== kestrin-agent (Linux) ==="
bash tests/support/linux-vm/vm-build-and-run.sh --x-server tests/linux/vm-demo.sh demo \
  x-relay x-screen logind-standin dbus-daemon
x=$?
bash tests/support/linux-vm/vm-build-and-run.sh --sway tests/linux/vm-demo-wayland.sh demo-wayland x-relay sway-command
wayland=$?
bash tests/support/linux-vm/vm-build-and-run.sh --xorg tests/linux/vm-demo-xorg.sh demo-xorg x-screen
xorg=$?
[ $x -eq 0 ] && [ $wayland -eq 0 ] && [ $xorg -eq 0 ]
