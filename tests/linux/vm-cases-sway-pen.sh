# The pen on sway, end to end: sway runs in the VM with its headless and
# libinput backends (sway-vm-lib.sh), so that it takes the receivers' pens,
# with two outputs side by side, HEADLESS-1 (1920x1080, at 0,0: the main one)
# and HEADLESS-2 (1280x1024, at 1920,0), and pen-spot shows where the pen
# lands. Run by sway-vm-run.sh.
source "$(dirname "$0")/../support/linux-vm/sway-vm-lib.sh"

# Keeps the logs in the work folder, whatever the outcome.
keep_logs() { cp /tmp/sway.log /tmp/*.out /tmp/*.err /tmp/*.state . 2>/dev/null; }
trap keep_logs EXIT

begin "sway in the VM, two outputs, a receiver's pen"
require "sway and pen-spot up" sway_vm_start
plug a 2b1d 0517
require "sway shows a's pen" sway_shows a

begin "the rig: with no mapping the pen spans both outputs, with one it stays on its output"
pen_to a 32767 32767
check "(max,max) lands at HEADLESS-2's bottom-right corner" within 10 landed_at HEADLESS-2 1279 1023
ID_A=11037:1303:Kestrin_virtual_receiver_2b1d:0517_Stylus
check "swaymsg maps it to HEADLESS-1" eval "swaymsg input $ID_A map_to_output HEADLESS-1 > /dev/null"
check "its corners land on HEADLESS-1" pen_corners a HEADLESS-1
check "sway's reload drops the mapping set at run time" eval 'swaymsg reload > /dev/null'
pen_to a 32767 32767
check "(max,max) on HEADLESS-2 again" within 10 landed_at HEADLESS-2 1279 1023

PREFIX="kestrin-agent: $(node a) (vid_2b1d&pid_0517)"
begin "the agent maps the pen to the main output"
check "agent starts" start_agent m
check "the screen line" says_line m.out \
  "kestrin-agent: screen 1920x1080 (Wayland output HEADLESS-1 at 0,0 on wayland-1), aspect ratio 16:9"
check "the mapping line" says_line m.out "$PREFIX: pen mapped to HEADLESS-1, 1920x1080 at 0,0 (the main monitor)"
check "a configured at 16:9" reports_are a "80 01 02" "80 02 10 09"
check "a's corners land on HEADLESS-1" pen_corners a HEADLESS-1
check "--list names the mapping" eval 'kestrin-agent --list > /tmp/list.out 2> /tmp/list.err'
check "  as set by the agent" says_line list.out \
  "kestrin-agent: $(node a): pen mapped to HEADLESS-1, 1920x1080 at 0,0 (sway's map_to_output, set by kestrin-agent)"

begin "a receiver plugged in while the agent runs"
plug b 3a52 4c19
check "b configured at 16:9" within 20 eval 'reports_are b "80 01 02" "80 02 10 09" > /dev/null'
check "its mapping line" within 10 says_line m.out \
  "kestrin-agent: $(node b) (vid_3a52&pid_4c19): pen mapped to HEADLESS-1, 1920x1080 at 0,0 (the main monitor)"
check "sway shows b's pen" sway_shows b
check "b's corners land on HEADLESS-1" pen_corners b HEADLESS-1

begin "sway reloads its configuration: the agent's mappings are set again"
a_from=$(report_count a)
check "swaymsg reload" eval 'sway_config > /dev/null'
check "a's corners still land on HEADLESS-1" pen_corners a HEADLESS-1
check "b's too" pen_corners b HEADLESS-1
check "a: nothing sent" reports_since a "$a_from"

begin "the user maps the pen in sway's configuration: kept, and its output's proportions sent"
a_from=$(report_count a)
check "the configuration maps a's pen to HEADLESS-2" sway_config "input $ID_A map_to_output HEADLESS-2"
check "a configured at 5:4" within 20 eval 'reports_since a "$a_from" "80 01 02" "80 02 05 04" > /dev/null'
check "the line" within 10 says_line m.out "$PREFIX: pen mapped to HEADLESS-2, 1280x1024 at 1920,0 (the user's own mapping, kept: map_to_output HEADLESS-2 in sway's configuration)"
check "a's corners land on HEADLESS-2" pen_corners a HEADLESS-2
check "b's stay on HEADLESS-1" pen_corners b HEADLESS-1
a_from=$(report_count a)
check "the user's line taken out again" sway_config
check "a back at 16:9" within 20 eval 'reports_since a "$a_from" "80 01 02" "80 02 10 09" > /dev/null'
check "a's corners land on HEADLESS-1" pen_corners a HEADLESS-1
check "nothing on stderr" quiet m
check "the agent stops" stop_agent m
unplug b

begin "--output names the other output"
a_from=$(report_count a)
check "agent starts" start_agent o --output HEADLESS-2
check "the mapping line" says_line o.out "$PREFIX: pen mapped to HEADLESS-2, 1280x1024 at 1920,0 (--output)"
check "a configured at 5:4" reports_since a "$a_from" "80 01 02" "80 02 05 04"
check "a's corners land on HEADLESS-2" pen_corners a HEADLESS-2
check "nothing on stderr" quiet o
check "the agent stops" stop_agent o

# Real sway takes every well-formed map_to_output; sway-ipc-filter answers
# in its place.
filtered_agent() {  # NAME MODE
  sway-ipc-filter "/tmp/filter-$1.sock" "$2" > "/tmp/filter-$1.out" 2>&1 &
  within 10 grep -qx ready "/tmp/filter-$1.out" || return 1
  SWAYSOCK=/tmp/filter-$1.sock start_agent "$1"
}

begin "sway's IPC refuses the command: one line, the receiver configured"
a_from=$(report_count a)
check "agent starts" filtered_agent r refuse-map
check "a configured at 16:9" reports_since a "$a_from" "80 01 02" "80 02 10 09"
check "one line" eval '[ "$(grep -c . /tmp/r.err)" -eq 1 ]'
check "  saying so" says_line r.err "$PREFIX: the pen cannot be mapped to HEADLESS-1 (sway refused it: Input command refused by sway-ipc-filter); the receiver is configured for it all the same"
check "the agent stops" stop_agent r

begin "sway's reply of another shape: one line, the receiver configured"
a_from=$(report_count a)
check "agent starts" filtered_agent s inputs-shape
check "a configured at 16:9" reports_since a "$a_from" "80 01 02" "80 02 10 09"
check "one line" eval '[ "$(grep -c . /tmp/s.err)" -eq 1 ]'
check "  saying so" says_line s.err "$PREFIX: sway's reply to get_inputs is not a list of inputs: { \"inputs\": [ ] }; its mapping is left as it is"
check "the agent stops" stop_agent s

unplug a
finish
