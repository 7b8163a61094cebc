# The demo, inside the VM: kestrin-agent configuring a receiver attached
# before it starts and one plugged in while it runs, then both again when the
# screen changes (the X server runs on the build machine) and when the
# machine wakes (logind's stand-in on a private system bus).
. /test/lib.sh
start_x > /dev/null 2>&1 || echo "(the X server could not be reached)"
{ start_bus && start_logind; } > /dev/null 2>&1 || echo "(the system bus could not be started)"

# Writes a receiver's starting settings (STATE-LINE...) and shows them.
prepare() {  # NAME STATE-LINE...
  d_name=$1
  shift
  : > /tmp/$d_name.preset
  for line in "$@"; do echo "$line" >> /tmp/$d_name.preset; done
}
agent_lines() { agent_lines_of ag.out "$1"; }

echo
echo "kestrin-agent in a virtual machine (Linux $(uname -r)); pen receivers are plugged in through /dev/uhid"
echo
echo "1. A receiver vid_2b1d&pid_0517 is attached before the agent starts."
prepare a "mode 1" "width 4" "height 3"
settings /tmp/a.preset before:
plug a 2b1d 0517 "mode 1" "width 4" "height 3"
echo "   The agent starts on display :0, whose screen is 1920x1080 (kestrin-agent):"
start_agent ag || echo "   (the agent did not say it was ready)"
agent_lines 0
settings /tmp/a.state after:

echo
echo "2. A receiver vid_3a52&pid_4c19 is plugged in while the agent runs."
prepare b "mode 1" "width 8" "height 5"
settings /tmp/b.preset before:
seen=$(wc -l < /tmp/ag.out)
plug b 3a52 4c19 "mode 1" "width 8" "height 5"
wait_for 10000 says ag.out "$(node b) (vid_3a52&pid_4c19)"
agent_lines "$seen"
settings /tmp/b.state after:

digitizer_16_9() { has_setting $1 "mode 2" && has_setting $1 "width 16" && has_setting $1 "height 9"; }
digitizer_16_9 a && digitizer_16_9 b
both_16_9=$?

echo
echo "3. The screen changes to 1280x1024 while both receivers are attached (RandR, as the display settings do)."
settings /tmp/a.state "receiver 1 before:"
settings /tmp/b.state "receiver 2 before:"
seen=$(wc -l < /tmp/ag.out)
screen_size 1280x1024 || echo "   (the screen did not change)"
wait_for 10000 says ag.out "configured $(node b) (vid_3a52&pid_4c19): digitizer mode, aspect ratio 5:4"
agent_lines "$seen"
settings /tmp/a.state "receiver 1 after: "
settings /tmp/b.state "receiver 2 after: "
echo "   What the receivers report, as a person sees it (kestrin-agent --list):"
kestrin-agent --list 2>&1 | grep -v 'built-in list' | sed 's/^/       | /'

echo
echo "4. The machine wakes from sleep (logind's PrepareForSleep signal)."
seen=$(wc -l < /tmp/ag.out)
wake
wait_for 10000 eval "[ \$(tail -n +\$((seen + 1)) /tmp/ag.out | grep -c configured) -ge 2 ]"
agent_lines "$seen"

echo
echo "5. The agent is stopped (SIGTERM)."
seen=$(wc -l < /tmp/ag.out)
stop_agent ag
echo "   exit status $?"
agent_lines "$seen"
echo
check "receivers 1 and 2 in digitizer mode at 16:9 after steps 1 and 2" status_is $both_16_9 0
digitizer_5_4() { has_setting $1 "mode 2" && has_setting $1 "width 5" && has_setting $1 "height 4"; }
check "receiver 1 in digitizer mode at 5:4 after the screen change" digitizer_5_4 a
check "receiver 2 in digitizer mode at 5:4 after the screen change" digitizer_5_4 b
unplug a
unplug b
finish
