# The pen's mapping on a real Xorg, in the test VM on the build machine's root
# (tests/support/linux-vm/xorg-vm-run.sh): two monitors side by side, the
# receiver's pen an X tablet through udev and xf86-input-libinput, and where
# the pen's corners put the X pointer, with the real kestrin-agent.
source "$(dirname "$0")/../support/linux-vm/xorg-lib.sh"

begin "Xorg with two monitors side by side and the receiver's pen"
require "Xorg runs with DUMMY0 at 0,0 and DUMMY1 at 1920,0, no primary" xorg_start
plug r 2b1d 0517
require "the receiver's pen is an event node" eval '[ -n "$(event_nodes r)" ]'
require "X makes the pen's tool device at its first proximity" pen_tool r
x_devices r | sed 's/^/  /'
user_matrix() { x-screen matrix "$(tool_device "$1")" "$2"; }  # NAME OUTPUT|identity, as a user would with xinput

begin "the rig itself, without the agent"
check "unmapped, the pen spans both monitors (its corners are the root window's)" pen_lands r root
user_matrix r DUMMY0
check "with the tool's matrix set to DUMMY0 as xinput does, it lands on DUMMY0" pen_lands r DUMMY0
user_matrix r identity

# From here DUMMY1 is 1280x1024 (5:4), so that the reports show which
# monitor's proportions the receiver was given.
check "DUMMY1 becomes 1280x1024" xorg_layout 1280x1024
mark() { o_from=$(cat /tmp/$1.out 2>/dev/null | wc -l); r_from=$(report_count r); }  # AGENT: lines and reports from here on
# The agent said TEXT since the mark (its mapping is then set).
said() {  # AGENT TEXT
  s_agent=$1 s_text=$2
  wait_for 10000 eval 'tail -n +$((o_from + 1)) /tmp/$s_agent.out | grep -qF -- "$s_text"' ||
    { echo "  the agent said:"; tail -n +$((o_from + 1)) /tmp/$1.out | sed 's/^/    /'; return 1; }
}
mapped_line() { echo "kestrin-agent: $(node "$1") (vid_$2): pen mapped to $3"; }  # NAME ID WHERE

begin "the agent: the pen on the main monitor, the one at 0,0"
mark x
check "agent starts" start_agent x
check "says where the pen is mapped" said x "$(mapped_line r '2b1d&pid_0517' 'DUMMY0, 1920x1080 at 0,0 (the main monitor)')"
check "the pen's corners are DUMMY0's" pen_lands r DUMMY0
check "the receiver gets DUMMY0's proportions" reports_since r "$r_from" "80 01 02" "80 02 10 09"
check "--list names the monitor and that the agent set it" eval 'kestrin-agent --list | grep -qF "$(node r): pen mapped to DUMMY0, 1920x1080 at 0,0 (the X matrix of"'

begin "a primary chosen on the other monitor: the pen follows"
mark x
x-screen primary DUMMY1
check "says so" said x "$(mapped_line r '2b1d&pid_0517' 'DUMMY1, 1280x1024 at 1920,0 (the main monitor)')"
check "the pen's corners are DUMMY1's" pen_lands r DUMMY1
check "the receiver gets DUMMY1's proportions" reports_since r "$r_from" "80 01 02" "80 02 05 04"

begin "the pen's monitor switched off: back on the main one"
mark x
xrandr --output DUMMY1 --off
check "says so" said x "$(mapped_line r '2b1d&pid_0517' 'DUMMY0, 1920x1080 at 0,0 (the main monitor)')"
check "the pen's corners are DUMMY0's" pen_lands r DUMMY0
check "the receiver gets DUMMY0's proportions" reports_since r "$r_from" "80 01 02" "80 02 10 09"
stop_agent x
check "agent stops with status 0" status_is $? 0
check "nothing on stderr" quiet x
check "the layout is back" xorg_layout 1280x1024

begin "--output names the other monitor"
mark o
check "agent starts" start_agent o --output DUMMY1
check "says so" said o "$(mapped_line r '2b1d&pid_0517' 'DUMMY1, 1280x1024 at 1920,0 (--output)')"
check "the pen's corners are DUMMY1's" pen_lands r DUMMY1
check "the receiver gets DUMMY1's proportions" reports_since r "$r_from" "80 01 02" "80 02 05 04"
check "nothing on stderr" quiet o
mark o
x-screen primary DUMMY1
check "a new main screen: the pen stays on DUMMY1" said o "aspect ratio 5:4; the pen stays on DUMMY1 (--output)"
# The main screen changes again as DUMMY1 goes: not said as the pen staying
# there.
mark o
xrandr --output DUMMY1 --off
check "DUMMY1 gone: the receivers configured again" said o "aspect ratio 16:9; configuring the attached receivers again"
check "the pen back on DUMMY0" said o "$(mapped_line r '2b1d&pid_0517' 'DUMMY0, 1920x1080 at 0,0 (the main monitor)')"
check "the pen's corners are DUMMY0's" pen_lands r DUMMY0
stop_agent o
check "the layout is back" xorg_layout 1280x1024

begin "a matrix the user set is kept, and followed"
# A user who mapped the pen with xinput before the agent ever ran.
rm -f "$HOME/.local/state/kestrin-agent/mappings"
user_matrix r identity
user_matrix r DUMMY1
mark u
check "agent starts" start_agent u
check "says whose mapping it keeps" said u \
  "$(mapped_line r '2b1d&pid_0517' "DUMMY1, 1280x1024 at 1920,0 (the user's own mapping, kept: the X matrix of \"Kestrin virtual receiver 2b1d:0517 Stylus Pen (0)\")")"
check "the pen's corners stay DUMMY1's" pen_lands r DUMMY1
check "the receiver gets DUMMY1's proportions, not the main monitor's" reports_since r "$r_from" "80 01 02" "80 02 05 04"
mark u
user_matrix r DUMMY0
check "the user's new mapping is followed" said u "$(mapped_line r '2b1d&pid_0517' "DUMMY0, 1920x1080 at 0,0 (the user's own mapping, kept")"
check "the pen's corners are DUMMY0's" pen_lands r DUMMY0
check "the receiver gets DUMMY0's proportions" reports_since r "$r_from" "80 01 02" "80 02 10 09"
mark u
user_matrix r identity
check "the mapping taken away: the agent maps it to the main monitor" \
  said u "$(mapped_line r '2b1d&pid_0517' 'DUMMY0, 1920x1080 at 0,0 (the main monitor)')"
check "the pen's corners are DUMMY0's" pen_lands r DUMMY0
check "nothing new to send" reports_since r "$r_from"

begin "a receiver plugged in while the agent runs: its tool device is mapped when X makes it"
mark u
plug s 3a52 4c19
check "the receiver is configured with the main monitor's proportions" wait_for 10000 eval 'reports_since s 0 "80 01 02" "80 02 10 09" >/dev/null'
check "says where its pen is mapped" said u "$(mapped_line s '3a52&pid_4c19' 'DUMMY0, 1920x1080 at 0,0 (the main monitor)')"
check "X makes its tool device at its first proximity" pen_tool s
check "its pen's corners are DUMMY0's" pen_lands s DUMMY0
unplug s
stop_agent u
check "agent stops with status 0" status_is $? 0
check "nothing on stderr" quiet u

begin "--no-map leaves the matrix alone"
# Both monitors 1920x1080 again: RandR keeps the pointer on the monitors, so
# the root window's bottom-right corner is reached only when a monitor
# covers it.
check "DUMMY1 is 1920x1080 again" xorg_layout
user_matrix r identity
mark n
check "agent starts" start_agent n --no-map
check "says so" said n "kestrin-agent: --no-map: the desktop's mapping of the pen is left as it is"
check "the receiver is configured" wait_for 10000 eval 'reports_since r "$r_from" "80 01 02" "80 02 10 09" >/dev/null'
check "the pen still spans both monitors" pen_lands r root
stop_agent n
check "nothing on stderr" quiet n

unplug r
xorg_stop
finish
