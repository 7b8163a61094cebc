# Inside the test VM (scripts/perf-wine-stack.sh): plug-in to verified
# configuration for the real Sendrel.exe, through Wine's own HID stack over
# a kernel receiver, and through our emulated DLLs, in the same VM and Wine
# session.
#   wine_stack_perf.sh COUNT EMULATED-DLL-FOLDER
source "$(dirname "$0")/../../support/wine/wine-in-vm.sh"
count=$1 emulated=$2

require "Wine's server starts" wine_vm_start

begin "Wine's stack: $count plug-ins of a kernel receiver"
plug first 2b1d 0517
agent_start stack 1
require "the agent started" agent_started stack 300
check "the agent configures the receiver attached at start" within 300 read_back first
# Each plug-in: from the receiver's creation through /dev/uhid (the kernel's
# hidraw "add" follows at once) to its answer to the agent's read-back. The
# first after the start runs code no plug-in has run yet (Wine's plug and
# play, the agent's arrival pass) and is left out.
: >/tmp/stack.ms
for i in $(seq 0 "$count"); do
  KESTRIN_UHID_TIMES=/tmp/times-$i plug "p$i" 2b1d 0003
  within 60 read_back "p$i" || echo "  FAIL plug-in $i not configured"
  unplug "p$i"
  [ "$i" -gt 0 ] && awk '$1 == "created" { c = $2 } $1 == "read-back" && !r { r = $2 } END { printf "%.2f\n", (r - c) / 1e6 }' \
    "/tmp/times-$i" >>/tmp/stack.ms
done
check "$count plug-ins measured" test "$(grep -c . /tmp/stack.ms)" -eq "$count"
echo "receiver created to read-back answered, $count plug-ins: min $(sort -n /tmp/stack.ms | head -1) ms, median $(median </tmp/stack.ms) ms, max $(sort -n /tmp/stack.ms | tail -1) ms"
agent_close
unplug first

begin "our emulated DLLs: $count arrivals of an emulated receiver"
# As the other tests have them: where the system's DLLs are, in the prefix's
# system folder of the agent's word size, loaded in place of Wine's own for the
# agent (Wine's per-program overrides; its own programs keep Wine's).
check "the emulated DLLs in the prefix's system folder" kestrin_emulated_dlls_in "$emulated" "$KESTRIN_WINE_BITS"
export WINEDLLOVERRIDES='winemenubuilder.exe,winedbg.exe=d' KESTRIN_EMULATED_HID=/tmp/emulated
emuhid=$(dirname "$0")/../../support/wine/emuhid/emuhid.sh
pen='hid#vid_2b1d&pid_0517#7&1f2e3d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}'
bash "$emuhid" attach /tmp/emulated "$pen"
agent_start emulated 1
require "the agent started" agent_started emulated 300
check "the agent configures the emulated receiver" within 300 grep -qx 'read-backs 1' "/tmp/emulated/$pen"
devchange arrive-timed "$(bash "$emuhid" path "$pen")" 1 >/dev/null
devchange arrive-timed "$(bash "$emuhid" path "$pen")" "$count" | tr -d '\r' >/tmp/arrivals.us
check "$count arrivals measured" test "$(wc -l </tmp/arrivals.us)" -eq "$count"
echo "arrival message to verified configuration, $count arrivals: min $(sort -n /tmp/arrivals.us | head -1 | awk '{printf "%.2f", $1 / 1000}') ms, median $(awk '{print $1 / 1000}' /tmp/arrivals.us | median) ms, max $(sort -n /tmp/arrivals.us | tail -1 | awk '{printf "%.2f", $1 / 1000}') ms"
check "the emulated receiver verified each time" grep -qx "read-backs $((count + 2))" "/tmp/emulated/$pen"
agent_close

wine_vm_stop
finish
