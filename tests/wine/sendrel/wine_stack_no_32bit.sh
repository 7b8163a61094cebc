# The Wine-stack VM's path where no 32-bit program runs, on a machine of
# either kind (the test sendrel_wine_stack_no_32bit runs it through
# wine-vm-run.sh --no-32bit): the prefix made on the build machine under the
# no-32-bit filter, so without its 32-bit half, and Wine in the VM, whose
# kernel runs 32-bit programs, under the same filter. The 64-bit programs
# must then start in each way the VM's helpers start them (the probe through
# timeout, the agent under dbgrun through exec, devchange), and the check
# that nothing of ours lies between the agent and Wine must not take the
# missing 32-bit half for one of ours.
source "$(dirname "$0")/../../support/wine/wine-in-vm.sh"

begin "no 32-bit program here, and a prefix without its 32-bit half"
no_32bit_here() { ! kestrin_can_run_32bit && echo "  ($KESTRIN_NO_32BIT_REASON)"; }
check "the 32-bit loader does not run in the VM" no_32bit_here
syswow64_empty() { [ -z "$(ls -A "$KESTRIN_VM_PREFIX/drive_c/windows/syswow64")" ]; }
check "the prefix's syswow64 is empty (wineboot's 32-bit half did not run)" syswow64_empty
require "Wine's server starts" wine_vm_start
require "nothing of ours between the agent and Wine" no_ours_loaded

begin "the 64-bit probe and agent over Wine's stack"
plug probe 1234 0001
plug a 2b1d 0517
# Wine's HID bus takes in the receivers attached at its start in one pass:
# the probe (which sends reports of its own, to a receiver of its own) runs
# until it sees its receiver, so the agent finds the other at its start.
require "the probe starts and sees its receiver" probe_sees 'vid_1234&pid_0001'
unplug probe
agent_start one 1
require "the agent started" agent_started one
check "configured at start" within 120 read_back a
check "exact reports, one read-back" eval 'reports_are a "80 01 01" "80 02 aa 60" && has_setting a "read-backs 1"'
check "its message loop answers (devchange)" agent_ready
agent_close
check "WM_CLOSE: exit code 0" status_is "$AGENT_EXIT" 0
unplug a

wine_vm_finish
