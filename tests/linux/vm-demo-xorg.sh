# The demo's X part, in the test VM on the build machine's root
# (xorg-vm-run.sh): two monitors side by side on a real Xorg, the receiver's
# pen an X tablet through udev; where the pen's corners put the pointer
# before the agent runs (across both monitors), once it has mapped the pen to
# the main monitor, and with --output naming the other one.
source "$(dirname "$0")/../support/linux-vm/xorg-lib.sh"

# Where the pen at (X, Y) of its writing area puts the pointer.
pointer_for() {  # NAME X Y
  pen_send "$1" "$2" "$3" out
  pen_send "$1" "$2" "$3" hover
  sleep 0.5
  x-screen pointer
}
corners() {  # NAME
  printf '   the pen at its top-left corner (0,0)         puts the pointer at %s\n' "$(pointer_for "$1" 0 0)"
  printf '   the pen at its bottom-right corner (max,max) puts the pointer at %s\n' "$(pointer_for "$1" $PEN_MAX $PEN_MAX)"
  pen_send "$1" $PEN_MAX $PEN_MAX out
}

echo
echo "kestrin-agent on X with two monitors (Linux $(uname -r), a real Xorg in the VM)"
xorg_start >/tmp/xorg-start.log 2>&1 || { cat /tmp/xorg-start.log; echo "(Xorg did not start)"; exit 1; }
xrandr --query | grep -w connected | sed 's/^/   | /'
plug r 2b1d 0517 "mode 1" "width 4" "height 3"
pen_tool r >/dev/null || echo "   (X made no device of the pen)"

echo
echo "1. Before the agent runs, X stretches the pen over both monitors (3840x1080):"
corners r
settings /tmp/r.state "receiver:"
both_before=0
[ "$(pointer_for r $PEN_MAX $PEN_MAX)" = "3839 1079" ] || both_before=1
pen_send r $PEN_MAX $PEN_MAX out

echo
echo "2. The agent starts: it maps the pen to the main monitor (DUMMY0, at 0,0) and gives the receiver its proportions:"
start_agent ag || echo "   (the agent did not say it was ready)"
agent_lines_of ag.out 0
corners r
settings /tmp/r.state "receiver:"
check "the pen on DUMMY0 only" pen_lands r DUMMY0 >/dev/null
stop_agent ag

echo
echo "3. The agent again with --output DUMMY1, the monitor on the right:"
start_agent ag2 --output DUMMY1 || echo "   (the agent did not say it was ready)"
agent_lines_of ag2.out 0
corners r
echo "   What kestrin-agent --list says:"
kestrin-agent --list 2>&1 | grep -v 'built-in list' | sed 's/^/       | /'
check "the pen on DUMMY1 only" pen_lands r DUMMY1 >/dev/null
stop_agent ag2
echo
check "before the agent, the pen spanned both monitors" status_is $both_before 0
check "the receiver in digitizer mode at 16:9" eval 'has_setting r "mode 2" && has_setting r "width 16" && has_setting r "height 9"'
unplug r
xorg_stop
finish
