#!/usr/bin/env bash
# Runs a case script in the test VM with sway running there on its headless
# and libinput backends (sway-vm-lib.sh), over receivers with a pen made
# through /dev/uhid:
#   sway-vm-run.sh KERNEL_DIR WORK SCRIPT AGENT UHID PEN_SPOT SWAY_FILTER
# KERNEL_DIR is the VM kernel cache (fetch-vm.sh; the modules for the build
# machine's root are added here once, fetch-vm-host-root.sh); AGENT, UHID,
# PEN_SPOT and SWAY_FILTER are the build's kestrin-agent, kestrin-uhid,
# pen-spot and sway-ipc-filter. WORK is made anew and holds the VM's console
# log and what the script leaves there.
# Exit status: the VM's (0 passed, 1 failed); 77 (skipped, with the reason)
# where QEMU, sway or seatd is missing.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/qemu-lib.sh"
kernel=${1:?usage: sway-vm-run.sh KERNEL_DIR WORK SCRIPT AGENT UHID PEN_SPOT SWAY_FILTER}
work=${2:?work folder} script=${3:?script}
agent=${4:?kestrin-agent} uhid=${5:?kestrin-uhid} spot=${6:?pen-spot} filter=${7:?sway-ipc-filter}

vm_need_qemu
vm_need_programs sway sway swaymsg seatd
for program in "$agent" "$uhid" "$spot" "$filter"; do
  [ -x "$program" ] || { echo "sway-vm-run: no program $program (build the native preset)"; exit 1; }
done
agent=$(absolute "$agent") uhid=$(absolute "$uhid") spot=$(absolute "$spot") filter=$(absolute "$filter")
bash "$here/fetch-vm-host-root.sh" "$kernel" > /dev/null || exit 1
kernel=$(cd "$kernel" && pwd)
exec bash "$here/vm-host-root.sh" --timeout "${KESTRIN_VM_TIMEOUT:-300}" \
  --env "KESTRIN_UDEVADM=$kernel/udevadm" --env "KESTRIN_AGENT=$agent" --env "KESTRIN_UHID=$uhid" \
  --env "KESTRIN_PEN_SPOT=$spot" --env "KESTRIN_SWAY_FILTER=$filter" \
  "$kernel" "$work" "$script"
