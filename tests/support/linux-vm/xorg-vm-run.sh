#!/usr/bin/env bash
# Runs X cases in the test VM on the build machine's root (vm-host-root.sh):
# a real Xorg there (xorg-lib.sh) with the receivers' pens as its input
# devices:
#   xorg-vm-run.sh KERNEL_DIR WORK_DIR CASES_SCRIPT KESTRIN_AGENT KESTRIN_UHID X_SCREEN [ARGUMENT...]
# KERNEL_DIR is the VM's kernel cache (fetch-vm.sh; the host-root modules are
# added once here). The programs are used where they are, on the shared root.
# Exit status: the VM's (0 passed, 1 failed), 77 (skipped, with the reason)
# where QEMU, Xorg, its dummy video driver or xf86-input-libinput is missing.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/qemu-lib.sh"
kernel=${1:?usage: xorg-vm-run.sh KERNEL_DIR WORK_DIR CASES_SCRIPT KESTRIN_AGENT KESTRIN_UHID X_SCREEN [ARGUMENT...]}
work=${2:?work folder} cases=${3:?cases script} agent=${4:?kestrin-agent} uhid=${5:?kestrin-uhid} xscreen=${6:?x-screen}
shift 6

vm_need_qemu
for need in /usr/lib/xorg/Xorg /usr/lib/xorg/modules/drivers/dummy_drv.so /usr/lib/xorg/modules/input/libinput_drv.so; do
  [ -e "$need" ] || { echo "SKIP: no $need (scripts/setup.sh installs Xorg, its dummy driver and xf86-input-libinput)"; exit 77; }
done
bash "$here/fetch-vm-host-root.sh" "$kernel" >/dev/null || exit 1
kernel=$(cd "$kernel" && pwd)
# The sanitizers' settings the test run gives (ctest's preset) go in too.
sanitizers=()
for v in ASAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!v:-}" ] && sanitizers+=(--env "$v=${!v}")
done
exec bash "$here/vm-host-root.sh" --timeout "${KESTRIN_VM_TIMEOUT:-600}" ${sanitizers[@]+"${sanitizers[@]}"} \
  --env "KESTRIN_AGENT=$(absolute "$agent")" --env "KESTRIN_UHID=$(absolute "$uhid")" \
  --env "KESTRIN_X_SCREEN=$(absolute "$xscreen")" --env "KESTRIN_UDEVADM=$kernel/udevadm" \
  "$kernel" "$work" "$cases" "$@"
