# The agent on sway, a wlroots compositor running headless on the build
# machine (wayland-server.sh), whose socket the VM reaches over virtio-serial:
# the main screen from wl_output and xdg_output, followed as swaymsg changes
# it, and the compositor's end. DISPLAY names a display that only records
# who connects: nothing may, while WAYLAND_DISPLAY is set.
. /test/lib.sh

begin "sway's socket and IPC, and a display that records connections"
require "sway reached" start_wayland sway
require "swaymsg answers" eval 'swaymsg -t get_version > /dev/null'
x-relay --record /tmp/.X11-unix/X5 > /tmp/x-record.out 2>&1 &
require "the recording display" wait_for 10000 test -S /tmp/.X11-unix/X5
export WAYLAND_DISPLAY=wayland-0 DISPLAY=:5

plug a 2b1d 0517
plug b 3a52 4c19

begin "start on a 16:9 output"
check "agent starts" start_agent sw
check "the start-up line names the output" \
  says_line sw.out "kestrin-agent: screen 1920x1080 (Wayland output HEADLESS-1 at 0,0 on wayland-0), aspect ratio 16:9"
check "a configured at 16:9" reports_are a "80 01 02" "80 02 10 09"
check "b configured at 16:9" reports_are b "80 01 02" "80 02 10 09"

# One change through swaymsg, then exactly the reports each receiver gets
# (none: a moment for the agent to act if it were to), and the agent's line.
change() {  # WHAT "SWAYMSG ARGUMENTS" "LINE" ["REPORT"...]
  c_what=$1 c_command=$2 c_line=$3
  shift 3
  begin "$c_what"
  a_from=$(report_count a) b_from=$(report_count b)
  check "swaymsg $c_command" eval "swaymsg $c_command > /tmp/swaymsg.out"
  if [ $# -gt 0 ]; then
    check "a receives the reports" wait_for 10000 eval "[ \$(report_count a) -ge $((a_from + $#)) ]"
    check "b receives the reports" wait_for 10000 eval "[ \$(report_count b) -ge $((b_from + $#)) ]"
  else
    sleep 0.5
  fi
  [ -z "$c_line" ] || check "the agent says so" wait_for 10000 says_line sw.out "$c_line"
  check "a: exactly these" reports_since a "$a_from" "$@"
  check "b: exactly these" reports_since b "$b_from" "$@"
}
change "mode 1280x1024: every receiver at 5:4" "output HEADLESS-1 mode 1280x1024" \
  "kestrin-agent: screen now 1280x1024 (Wayland output HEADLESS-1 at 0,0 on wayland-0), aspect ratio 5:4; configuring the attached receivers again" \
  "80 01 02" "80 02 05 04"
change "transform 90: the pair turns to 4:5" "output HEADLESS-1 transform 90" \
  "kestrin-agent: screen now 1024x1280 (Wayland output HEADLESS-1 at 0,0 on wayland-0), aspect ratio 4:5; configuring the attached receivers again" \
  "80 01 02" "80 02 04 05"
change "scale 1.5 alone (logical size 683x853): nothing is sent" "output HEADLESS-1 scale 1.5" ""
change "a second output, to the right: nothing is sent" "create_output" ""
check "sway shows two outputs" eval 'swaymsg -t get_outputs | grep -c "\"name\": \"HEADLESS-" | grep -qx 2'
change "transform back to normal: 5:4 again, from the first output" "output HEADLESS-1 transform normal" \
  "kestrin-agent: screen now 1280x1024 (Wayland output HEADLESS-1 at 0,0 on wayland-0), aspect ratio 5:4; configuring the attached receivers again" \
  "80 01 02" "80 02 05 04"
change "mode 1600x1280, the same pair: nothing is sent" "output HEADLESS-1 mode 1600x1280" \
  "kestrin-agent: screen now 1600x1280 (Wayland output HEADLESS-1 at 0,0 on wayland-0), aspect ratio 5:4 as before; nothing to send"
check "nothing on stderr" quiet sw
# This VM gives the receivers no input device: said once for each, not
# again at every change of the screen.
check "'nothing to map' once per receiver" status_is "$(grep -c ' has no input device beside it; nothing to map$' /tmp/sw.out)" 2

begin "no X server was contacted"
check "the recording display saw no connection" eval '[ ! -s /tmp/x-record.out ] || { cat /tmp/x-record.out; false; }'

begin "the compositor ends"
swaymsg exit > /dev/null 2>&1
pid=$(cat /tmp/sw.apid)
check "the agent ends" wait_for 10000 eval "! kill -0 $pid 2>/dev/null"
wait "$pid"
check "with status 0" status_is $? 0
check "and one line" \
  says_line sw.out "kestrin-agent: the Wayland compositor on wayland-0 went away (the session ended); stopping"
check "nothing on stderr" quiet sw

unplug a; unplug b
finish
