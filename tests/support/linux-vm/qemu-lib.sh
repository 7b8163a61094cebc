# What the scripts that boot the test VM share (vm-run.sh, vm-host-root.sh,
# and wine-vm-run.sh before it prepares anything): sourced by them.
#
#   vm_need_qemu         ends the script with status 77 (skipped), saying why,
#                        where QEMU cannot boot the VM here
#   vm_need_programs DESKTOP PROGRAM...
#                        the same where a PROGRAM is not installed, saying
#                        that the pen is then not tried on DESKTOP
#   vm_clock             sets `machine` (QEMU's -M options) and `append` (the
#                        kernel's command line) for a quick and steady boot
#   vm_boot LIMIT MEMORY KERNEL_DIR WORK [QEMU-ARGUMENT...]
#                        boots KERNEL_DIR/vmlinux with WORK/initrd.gz (with
#                        vm_clock's settings), the console shown and kept in
#                        WORK/console.log, for at most LIMIT seconds; returns
#                        as vm_result
#   vm_result RC LIMIT   turns QEMU's exit status into the script's: 0 when the
#                        VM's script reported success, 1 otherwise (with a
#                        line saying why)
#   absolute PATH        PATH from the root (its folder must exist), for
#                        what the VM is given by path

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

vm_need_qemu() {
  if ! command -v qemu-system-x86_64 >/dev/null; then
    echo "SKIP: qemu-system-x86_64 is not installed, so the tests against a real kernel cannot run"
    exit 77
  fi
  if ! qemu-system-x86_64 -machine help 2>/dev/null | grep -q '^microvm'; then
    echo "SKIP: this qemu-system-x86_64 has no microvm machine"
    exit 77
  fi
}

vm_need_programs() {  # WHAT PROGRAM...
  local what=$1 program
  shift
  for program in "$@"; do
    command -v "$program" > /dev/null && continue
    echo "SKIP: $program is not installed (scripts/setup.sh), so the pen is not tried on $what"
    exit 77
  done
}

# microvm hangs now and then while calibrating the clock unless it is told
# the TSC frequency; the host's is right under TCG. Under TCG on a busy host
# the clock watchdog may also judge the TSC unstable and fall back to
# jiffies (4 ms steps), which would spoil the timings: the TSC is trusted.
vm_clock() {
  local mhz
  mhz=$(awk -F: '/^cpu MHz/ { printf "%d", $2; exit }' /proc/cpuinfo)
  machine=(-M microvm)
  append="console=ttyS0 quiet panic=-1"
  if [ -n "$mhz" ] && [ "$mhz" -gt 0 ]; then
    append="$append tsc_early_khz=$((mhz * 1000)) tsc=reliable"
  else
    machine=(-M pc)
  fi
}

# The VM's /init writes its script's status to port 0xf4; QEMU then exits
# with (status << 1) | 1. `timeout` ends a VM that hangs with 124.
vm_result() {  # RC LIMIT-SECONDS
  local rc=$1 failures
  if [ "$rc" -eq 124 ]; then
    echo "vm: the VM did not finish in $2 s"
    return 1
  fi
  if [ $((rc & 1)) -eq 1 ]; then
    failures=$((rc >> 1))
    [ "$failures" -eq 0 ] && return 0
    echo "vm: the VM's script ended with status $failures (failed checks)"
    return 1
  fi
  echo "vm: QEMU ended without a result from the VM (status $rc)"
  return 1
}

vm_boot() {  # LIMIT MEMORY-MB KERNEL_DIR WORK [QEMU-ARGUMENT...]
  local limit=$1 memory=$2 kernel=$3 work=$4 start rc
  shift 4
  start=$(date +%s%N)
  timeout "$limit" qemu-system-x86_64 -accel tcg "${machine[@]}" -m "$memory" -nographic -no-reboot -nic none \
    -kernel "$kernel/vmlinux" -initrd "$work/initrd.gz" -append "$append" "$@" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 </dev/null 2>&1 |
    grep --line-buffered -v 'PCI: Fatal: No config space access function found' | tee "$work/console.log"
  rc=${PIPESTATUS[0]}
  echo "vm: $(( ($(date +%s%N) - start) / 1000000 )) ms for the whole VM run"
  vm_result "$rc" "$limit"
}
