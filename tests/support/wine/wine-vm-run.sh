#!/usr/bin/env bash
# Runs a script in the test VM with the Windows programs of one build under
# Wine's own HID stack (wine-in-vm.sh), over receivers made through /dev/uhid:
#   wine-vm-run.sh [--no-32bit] BITS BIN WORK SCRIPT [ARGUMENT...]
# BITS is the word size of the programs in BIN (a build's bin folder; its
# Wine prefix for the VM is made once in BIN/../wine-vm by vm-prefix.sh, or
# in BIN/../wine-vm/no-32bit where 32-bit programs do not run).
# The VM's kernel runs 32-bit programs. Where this machine runs none, the
# prefix has no 32-bit half, so the script in the VM runs under the same
# no-32-bit filter as a run with the switch (wine-lib.sh), and Wine there
# meets the world the prefix was made in. --no-32bit (like KESTRIN_NO_32BIT=1)
# takes that path on any machine, the prefix's making included.
# The VM's kernel and modules are fetched once into KESTRIN_VM_KERNEL
# (fetch-vm.sh, fetch-vm-host-root.sh); KESTRIN_UHID names the build
# machine's kestrin-uhid (from a native or release build). WORK is made anew
# and holds the VM's console log and whatever the script leaves there.
# Exit status: the VM's (0 passed, 1 failed), 77 (skipped, with the reason)
# where it cannot run here: no QEMU, no kestrin-uhid, or 32-bit programs on a
# machine that runs none.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-lib.sh"
. "$here/../linux-vm/qemu-lib.sh"
if [ "${1:-}" = --no-32bit ]; then
  export KESTRIN_NO_32BIT=1
  shift
fi
kestrin_enter_no_32bit "$here/wine-vm-run.sh" "$@"
bits=${1:?usage: wine-vm-run.sh [--no-32bit] 32|64 BIN WORK SCRIPT [ARGUMENT...]}
bin=$(cd "${2:?bin folder}" && pwd) || exit 1
work=${3:?work folder} script=${4:?script}
shift 4
kernel=${KESTRIN_VM_KERNEL:?KESTRIN_VM_KERNEL names the VM kernel cache (fetch-vm.sh)}
uhid=${KESTRIN_UHID:?KESTRIN_UHID names kestrin-uhid}

world=()
prefix=$bin/../wine-vm
if ! kestrin_can_run_32bit; then
  if [ "$bits" = 32 ]; then
    echo "SKIP: 32-bit Windows programs cannot run: $KESTRIN_NO_32BIT_REASON"
    exit 77
  fi
  prefix=$prefix/no-32bit
  # In the VM the script enters the filter itself (wine-in-vm.sh), with the
  # tool built here: the VM's root is this machine's, read-only.
  kestrin_no_32bit_tool >/dev/null || exit 1
  world=(--env KESTRIN_NO_32BIT=1)
fi
vm_need_qemu
if [ ! -x "$uhid" ]; then
  echo "SKIP: no kestrin-uhid at $uhid (the native build makes it; scripts/test.sh builds the native preset first)"
  exit 77
fi
for program in Sendrel.exe dbgrun.exe devchange.exe hidprobe.exe; do
  [ -f "$bin/$program" ] || { echo "no $program in $bin"; exit 1; }
done

bash "$here/../linux-vm/fetch-vm.sh" "$kernel" >/dev/null || exit 1
bash "$here/../linux-vm/fetch-vm-host-root.sh" "$kernel" >/dev/null || exit 1
bash "$here/vm-prefix.sh" "$bits" "$prefix" || exit $?

kernel=$(cd "$kernel" && pwd)
exec bash "$here/../linux-vm/vm-host-root.sh" --timeout "${KESTRIN_VM_TIMEOUT:-300}" \
  --env "KESTRIN_WINE_BITS=$bits" --env "KESTRIN_BIN=$bin" \
  --env "KESTRIN_VM_PREFIX=$(cd "$prefix/prefix" && pwd)" ${world[@]+"${world[@]}"} \
  --env "KESTRIN_UHID=$(absolute "$uhid")" \
  --env "KESTRIN_UDEVADM=$kernel/udevadm" \
  "$kernel" "$work" "$script" "$@"
