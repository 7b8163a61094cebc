#!/usr/bin/env bash
# Runs a script in the test VM with the Windows programs of one build under
# Wine's own HID stack (wine-in-vm.sh), over receivers made through /dev/uhid:
#   wine-vm-run.sh BITS BIN WORK SCRIPT [ARGUMENT...]
# BITS is the word size of the programs in BIN (a build's bin folder; its
# Wine prefix for the VM is made once in BIN/../wine-vm by vm-prefix.sh).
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
bits=${1:?usage: wine-vm-run.sh 32|64 BIN WORK SCRIPT [ARGUMENT...]}
bin=$(cd "${2:?bin folder}" && pwd) || exit 1
work=${3:?work folder} script=${4:?script}
shift 4
kernel=${KESTRIN_VM_KERNEL:?KESTRIN_VM_KERNEL names the VM kernel cache (fetch-vm.sh)}
uhid=${KESTRIN_UHID:?KESTRIN_UHID names kestrin-uhid}

if [ "$bits" = 32 ] && ! kestrin_can_run_32bit; then
  echo "SKIP: 32-bit Windows programs cannot run: $KESTRIN_NO_32BIT_REASON"
  exit 77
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
bash "$here/vm-prefix.sh" "$bits" "$bin/../wine-vm" || exit $?

kernel=$(cd "$kernel" && pwd)
exec bash "$here/../linux-vm/vm-host-root.sh" --timeout "${KESTRIN_VM_TIMEOUT:-300}" \
  --env "KESTRIN_WINE_BITS=$bits" --env "KESTRIN_BIN=$bin" \
  --env "KESTRIN_VM_PREFIX=$(cd "$bin/../wine-vm/prefix" && pwd)" \
  --env "KESTRIN_UHID=$(cd "$(dirname "$uhid")" && pwd)/$(basename "$uhid")" \
  --env "KESTRIN_UDEVADM=$kernel/udevadm" \
  "$kernel" "$work" "$script" "$@"
