# What the scripts that boot the test VM share (vm-run.sh, vm-host-root.sh):
# sourced by them.
#
#   vm_clock             sets `machine` (QEMU's -M options) and `append` (the
#                        kernel's command line) for a quick and steady boot
#   vm_result RC LIMIT   turns QEMU's exit status into the script's: 0 when the
#                        VM's script reported success, 1 otherwise (with a
#                        line saying why)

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
